// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/devstack_members.h"

#include "core/api/api_providers.h"
#include "core/backend/auth_client.h"
#include "core/backend/session_providers.h"
#include "core/http/http_client.h"
#include "core/http/http_request.h"
#include "testing/run_task.h"

#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <stdexcept>

namespace dadav::test {

namespace {

// Signs test members in on a local backend and steers that backend through its "/__dev" endpoints
// and a direct database connection. A sign-in asks for an emailed code, reads it back from the
// code mailbox and verifies it; the fault, AI and row-cap calls then post with the access token of
// that session, so they need a signed-in client. Failed preconditions are reported twice, as a
// gtest failure and as a std::runtime_error that stops the caller. The settings come from
// environment variables, and an unset one reads as a null string.
QString environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? QString::fromUtf8(value) : QString();
}

} // namespace

DevstackMembers::DevstackMembers() {
    m_config.url = QUrl(environment("DADAV_BACKEND_URL"));
    m_config.anonKey = environment("DADAV_ANON_KEY");
}

const char* DevstackMembers::missingText() {
    return "DADAV_BACKEND_URL and DADAV_ANON_KEY are not set: run this through scripts/test, "
           "or `bash scripts/devstack up` and `set -a; . .devstack/env; set +a` first";
}

// The check raises inside the database, so a missing member comes back as a failed statement:
// queryAsSuperuser records the test failure with the hint and throws, and the catch turns that
// into false. An unset DADAV_DEVSTACK_PG ends in false the same way.
bool DevstackMembers::demoMembersPresent() {
    try {
        runAsSuperuser("do $$ begin if (select count(*) from auth.users where email in ('ava@example.com', "
                       "'ben@example.com')) < 2 then raise exception 'the local backend holds no demo data: "
                       "start it with scripts/devstack up --seed'; end if; end $$");
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

QString DevstackMembers::newEmail(const char* who) {
    return QStringLiteral("%1-%2@example.com")
        .arg(QString::fromUtf8(who), QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
}

std::shared_ptr<ApiClient> DevstackMembers::api(const std::shared_ptr<BackendClient>& member) {
    return apiClientSignedInOn(qEnvironmentVariable("DADAV_API_BASE"), member);
}

std::shared_ptr<BackendClient> DevstackMembers::signIn(const char* who) {
    return signInAs(newEmail(who));
}

std::shared_ptr<BackendClient> DevstackMembers::signInAs(const QString& email) {
    if (!available()) {
        ADD_FAILURE() << missingText();
        throw std::runtime_error("no local backend");
    }
    // The unique_ptr keeps the store's address fixed when later sign-ins grow the vector, so the
    // reference the client holds stays valid.
    m_stores.push_back(std::make_unique<InMemorySessionStore>());
    auto client = std::make_shared<BackendClient>(m_config, *m_stores.back());
    runTask(client->auth().initialize());
    signInOn(*client, email);
    return client;
}

void DevstackMembers::signInOn(BackendClient& client, const QString& email) {
    // This must come first: it makes the backend send the code that latestCode reads next.
    runTask(client.auth().signInWithEmailOtp(email));
    const QString code = latestCode(client, QStringLiteral("email"), email);
    const AuthSession session = runTask(client.auth().verifyEmailOtp(email, code));
    // Comparing the ids catches a client that still holds the member signed in before.
    if (session.accessToken.isEmpty() || !client.auth().currentUser() ||
        client.auth().currentUser()->id != session.user.id) {
        ADD_FAILURE() << "the sign-in did not complete";
        throw std::runtime_error("sign-in incomplete");
    }
}

namespace {

HttpRequest mailboxRequest(BackendClient& client, const QString& path, const QString& kind,
                           const QString& contact) {
    HttpRequest request;
    // The leading slash of `path` replaces any path in the configured URL, keeping its scheme and
    // host.
    QUrl url = client.config().url.resolved(QUrl(path));
    QUrlQuery query;
    query.addQueryItem(kind, contact);
    url.setQuery(query);
    request.url = url;
    return request;
}

} // namespace

QString DevstackMembers::latestCode(BackendClient& client, const QString& kind, const QString& contact) {
    const Json answer = runTask(
        client.http().sendForJson(mailboxRequest(client, QStringLiteral("/__dev/otp"), kind, contact)));
    const QString code = QString::fromStdString(answer.at("code").get<std::string>());
    if (code.isEmpty()) {
        ADD_FAILURE() << "the local backend gave no code";
        throw std::runtime_error("no code");
    }
    return code;
}

void DevstackMembers::expireCode(BackendClient& client, const QString& kind, const QString& contact) {
    HttpRequest request = mailboxRequest(client, QStringLiteral("/__dev/otp/expire"), kind, contact);
    request.method = "POST";
    (void)runTask(client.http().sendForJson(std::move(request)));
}

// The post goes to the backend's URL even when the fault is for a web API path. runTask waits for
// the answer, so the fault is in place before the test sends its next request.
void DevstackMembers::armFault(BackendClient& member, Json fault) {
    const auto session = member.auth().currentSession();
    if (!session) {
        ADD_FAILURE() << "a fault needs a signed-in member";
        throw std::runtime_error("signed out");
    }
    HttpRequest arm =
        HttpRequest::post(m_config.url.resolved(QUrl(QStringLiteral("/__dev/fault"))), std::move(fault));
    arm.headers.set("Authorization", "Bearer " + session->accessToken.toUtf8());
    (void)runTask(member.http().sendForJson(std::move(arm)));
}

void DevstackMembers::failNext(BackendClient& member, const QByteArray& method, const QString& path,
                               int status) {
    armFault(member,
             Json{{"method", method.toStdString()}, {"path", path.toStdString()}, {"status", status}});
}

void DevstackMembers::loseNextAnswer(BackendClient& member, const QByteArray& method, const QString& path) {
    armFault(member, Json{{"method", method.toStdString()}, {"path", path.toStdString()}, {"close", true}});
}

void DevstackMembers::shapeNextAiReply(BackendClient& member, const Json& control) {
    const auto session = member.auth().currentSession();
    if (!session) {
        ADD_FAILURE() << "shapeNextAiReply needs a signed-in member";
        throw std::runtime_error("signed out");
    }
    HttpRequest arm = HttpRequest::post(m_config.url.resolved(QUrl(QStringLiteral("/__dev/ai"))), control);
    arm.headers.set("Authorization", "Bearer " + session->accessToken.toUtf8());
    (void)runTask(member.http().sendForJson(std::move(arm)));
}

void DevstackMembers::capRows(BackendClient& member, int rows) {
    const auto session = member.auth().currentSession();
    if (!session) {
        ADD_FAILURE() << "capRows needs a signed-in member";
        throw std::runtime_error("signed out");
    }
    HttpRequest arm = HttpRequest::post(m_config.url.resolved(QUrl(QStringLiteral("/__dev/max-rows"))),
                                        Json{{"rows", rows}});
    arm.headers.set("Authorization", "Bearer " + session->accessToken.toUtf8());
    (void)runTask(member.http().sendForJson(std::move(arm)));
}

void DevstackMembers::runAsSuperuser(const QByteArray& sql, const QList<QByteArray>& params) {
    (void)queryAsSuperuser(sql, params);
}

// Opens a connection for this one call and closes it before returning, so a temporary table or a
// SET does not last until the next call.
QList<QStringList> DevstackMembers::queryAsSuperuser(const QByteArray& sql, const QList<QByteArray>& params) {
    const QByteArray conninfo = qgetenv("DADAV_DEVSTACK_PG");
    if (conninfo.isEmpty()) {
        ADD_FAILURE() << "DADAV_DEVSTACK_PG is not set; " << missingText();
        throw std::runtime_error("no database");
    }
    PGconn* conn = PQconnectdb(conninfo.constData());
    // The pointers borrow from `params`, which outlives the statement. constData() is never null,
    // so a parameter cannot be SQL NULL here; an empty one arrives as ''.
    std::vector<const char*> values;
    values.reserve(static_cast<std::size_t>(params.size()));
    for (const QByteArray& param : params)
        values.push_back(param.constData());
    // Without parameters the text may hold several statements (a small schema of test equipment).
    PGresult* result = PQstatus(conn) != CONNECTION_OK ? nullptr
                       : values.empty()                ? PQexec(conn, sql.constData())
                                        : PQexecParams(conn, sql.constData(), static_cast<int>(values.size()),
                                                       nullptr, values.data(), nullptr, nullptr, 0);
    // A failed connection leaves `result` null and counts as a fatal error, so it takes the same
    // failure path as a bad statement.
    const ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    // Copied now, because the message belongs to the connection that PQfinish frees below.
    const std::string error = PQerrorMessage(conn);
    QList<QStringList> rows;
    // A command that returns no rows leaves the list empty. Of several statements, PQexec hands
    // back only the last result.
    if (status == PGRES_TUPLES_OK) {
        for (int r = 0; r < PQntuples(result); ++r) {
            QStringList row;
            for (int c = 0; c < PQnfields(result); ++c)
                row.append(PQgetisnull(result, r, c) ? QString()
                                                     : QString::fromUtf8(PQgetvalue(result, r, c)));
            rows.append(row);
        }
    }
    // Both calls also run after a failed connection: PQclear accepts null, and libpq wants
    // PQfinish even then.
    PQclear(result);
    PQfinish(conn);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        ADD_FAILURE() << "superuser statement failed: " << error;
        throw std::runtime_error("statement failed");
    }
    return rows;
}

void DevstackMembers::setCredits(BackendClient& member, std::optional<double> credits,
                                 std::optional<double> allowance) {
    const std::optional<QString> id = signedInUserId(member);
    if (!id) {
        ADD_FAILURE() << "setCredits needs a signed-in member";
        throw std::runtime_error("signed out");
    }
    // Seventeen significant digits carry a double exactly: 0.1 is sent as 0.10000000000000001.
    // None becomes empty text, which nullif in the statement turns into SQL NULL.
    const auto number = [](std::optional<double> value) {
        return value ? QByteArray::number(*value, 'g', 17) : QByteArray();
    };
    // Both columns are written each time, so giving only one value clears the other.
    runAsSuperuser("update public.profiles set credit_balance = nullif($2, '')::numeric, "
                   "allowance_balance = nullif($3, '')::numeric where id = $1::uuid",
                   {id->toUtf8(), number(credits), number(allowance)});
}

} // namespace dadav::test
