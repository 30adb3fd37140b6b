// SPDX-License-Identifier: GPL-3.0-or-later
// Drives a running local backend (scripts/devstack up) over HTTP and websockets, as a client would.
#include "core/json/json.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using dadav::dumpJson;
using dadav::Json;
using dadav::parseJson;
using dadav::test::processEventsUntil;

namespace {

using namespace std::chrono_literals;

QString env(const char* name) {
    return qEnvironmentVariable(name);
}

struct Reply {
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    [[nodiscard]] Json json() const { return body.isEmpty() ? Json() : parseJson(body); }
    [[nodiscard]] QByteArray header(const QByteArray& name) const {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                return value;
            }
        }
        return {};
    }
    [[nodiscard]] std::string code() const {
        const Json j = json();
        return j.is_object() && j.contains("code") && j["code"].is_string() ? j["code"].get<std::string>()
                                                                            : "";
    }
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

class DevstackTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_backend = env("DADAV_BACKEND_URL");
        m_anonKey = env("DADAV_ANON_KEY").toUtf8();
        m_apiBase = env("DADAV_API_BASE");
        ASSERT_FALSE(m_backend.isEmpty() || m_anonKey.isEmpty() || m_apiBase.isEmpty())
            << "DADAV_BACKEND_URL, DADAV_ANON_KEY and DADAV_API_BASE must be set: run `scripts/devstack up` "
               "and source .devstack/env (scripts/test does both)";
    }

    Reply call(const QByteArray& method, const QString& url, const QByteArray& body = {},
               const Headers& headers = {}) {
        QNetworkRequest request{QUrl(url)};
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        for (const auto& [name, value] : headers) {
            request.setRawHeader(name, value);
        }
        QNetworkReply* reply = m_network.sendCustomRequest(request, method, body);
        processEventsUntil([reply] { return reply->isFinished(); }, 10s);
        Reply out;
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        out.headers = reply->rawHeaderPairs();
        reply->deleteLater();
        return out;
    }

    // A call to the backend with the API key and, when given, a member's access token.
    Reply backend(const QByteArray& method, const QString& path, const Json& body = Json(),
                  const QByteArray& token = {}, Headers headers = {}) {
        headers.append(qMakePair(QByteArray("apikey"), QByteArray(m_anonKey)));
        if (!token.isEmpty()) {
            headers.append(qMakePair(QByteArray("Authorization"), QByteArray("Bearer " + token)));
        }
        return call(method, m_backend + path, body.is_null() ? QByteArray() : dumpJson(body), headers);
    }

    Reply api(const QByteArray& method, const QString& path, const Json& body, const QByteArray& token,
              Headers headers = {}) {
        if (!token.isEmpty()) {
            headers.append(qMakePair(QByteArray("Authorization"), QByteArray("Bearer " + token)));
        }
        return call(method, m_apiBase + path, body.is_null() ? QByteArray() : dumpJson(body), headers);
    }

    static QString uniqueEmail() {
        return QStringLiteral("member-") + QUuid::createUuid().toString(QUuid::Id128) +
               QStringLiteral("@example.com");
    }

    QString latestCode(const QString& key, const QString& contact) {
        QUrlQuery query;
        query.addQueryItem(key, contact);
        const Reply reply =
            call("GET", m_backend + QStringLiteral("/__dev/otp?") + query.toString(QUrl::FullyEncoded));
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return QString::fromStdString(reply.json().value("code", std::string()));
    }

    struct Member {
        QString id;
        QByteArray token;
        QString refreshToken;
    };

    Member signIn(const QString& email = uniqueEmail()) {
        EXPECT_EQ(
            backend("POST", QStringLiteral("/auth/v1/otp"), Json{{"email", email.toStdString()}}).status,
            200);
        const QString code = latestCode(QStringLiteral("email"), email);
        const Reply session =
            backend("POST", QStringLiteral("/auth/v1/verify"),
                    Json{{"type", "email"}, {"email", email.toStdString()}, {"token", code.toStdString()}});
        EXPECT_EQ(session.status, 200) << session.body.toStdString();
        const Json j = session.json();
        return {QString::fromStdString(j["user"]["id"].get<std::string>()),
                QByteArray::fromStdString(j["access_token"].get<std::string>()),
                QString::fromStdString(j["refresh_token"].get<std::string>())};
    }

    Json insertKnife(const Member& member, Json row) {
        const Reply reply =
            backend("POST", QStringLiteral("/rest/v1/knives?select=*"), row, member.token,
                    {{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}});
        EXPECT_EQ(reply.status, 201) << reply.body.toStdString();
        return reply.json();
    }

    QString m_backend;
    QByteArray m_anonKey;
    QString m_apiBase;
    QNetworkAccessManager m_network;
};

TEST_F(DevstackTest, SignsInByEmailCodeOnceAndRefusesAWrongCode) {
    const QString email = uniqueEmail();
    ASSERT_EQ(backend("POST", QStringLiteral("/auth/v1/otp"), Json{{"email", email.toStdString()}}).status,
              200);
    const QString code = latestCode(QStringLiteral("email"), email);
    ASSERT_EQ(code.size(), 6);

    const QString wrong = code == u"000000" ? QStringLiteral("000001") : QStringLiteral("000000");
    const Reply refused =
        backend("POST", QStringLiteral("/auth/v1/verify"),
                Json{{"type", "email"}, {"email", email.toStdString()}, {"token", wrong.toStdString()}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.json().value("error_code", std::string()), "otp_expired");

    const Json verify{
        {"type", "email"}, {"email", email.toUpper().toStdString()}, {"token", code.toStdString()}};
    const Reply session = backend("POST", QStringLiteral("/auth/v1/verify"), verify);
    ASSERT_EQ(session.status, 200) << session.body.toStdString();
    const Json j = session.json();
    EXPECT_EQ(j["token_type"], "bearer");
    EXPECT_EQ(j["user"]["email"], email.toLower().toStdString());

    // The token's claims are the hosted service's: sub, role, aud, exp, email, phone, user_metadata.
    const QList<QByteArray> parts =
        QByteArray::fromStdString(j["access_token"].get<std::string>()).split('.');
    ASSERT_EQ(parts.size(), 3);
    const Json claims = parseJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding));
    EXPECT_EQ(claims["sub"], j["user"]["id"]);
    EXPECT_EQ(claims["role"], "authenticated");
    EXPECT_EQ(claims["aud"], "authenticated");
    EXPECT_TRUE(claims["exp"].is_number());
    EXPECT_TRUE(claims.contains("phone") && claims.contains("user_metadata"));

    EXPECT_EQ(backend("POST", QStringLiteral("/auth/v1/verify"), verify).status, 403) << "a code works once";

    const QByteArray token = QByteArray::fromStdString(j["access_token"].get<std::string>());
    const Reply user = backend("GET", QStringLiteral("/auth/v1/user"), Json(), token);
    EXPECT_EQ(user.status, 200);
    EXPECT_EQ(user.json()["id"], j["user"]["id"]);
}

TEST_F(DevstackTest, AnExpiredCodeAndTooManySendsGetTheHostedRefusals) {
    const QString email = uniqueEmail();
    const Json send{{"email", email.toStdString()}};
    ASSERT_EQ(backend("POST", QStringLiteral("/auth/v1/otp"), send).status, 200);
    const QString code = latestCode(QStringLiteral("email"), email);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("email"), email);
    ASSERT_EQ(
        call("POST", m_backend + QStringLiteral("/__dev/otp/expire?") + query.toString(QUrl::FullyEncoded))
            .status,
        200);
    const Reply expired =
        backend("POST", QStringLiteral("/auth/v1/verify"),
                Json{{"type", "email"}, {"email", email.toStdString()}, {"token", code.toStdString()}});
    EXPECT_EQ(expired.status, 403);
    EXPECT_EQ(expired.json().value("error_code", std::string()), "otp_expired");
    EXPECT_EQ(expired.json().value("msg", std::string()), "Token has expired or is invalid");

    // Four more sends fit in the minute; the sixth is refused as the hosted service refuses it.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(backend("POST", QStringLiteral("/auth/v1/otp"), send).status, 200) << i;
    const Reply limited = backend("POST", QStringLiteral("/auth/v1/otp"), send);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.json().value("error_code", std::string()), "over_email_send_rate_limit");
    EXPECT_TRUE(QString::fromStdString(limited.json().value("msg", std::string()))
                    .startsWith(u"For security purposes, you can only request this after "));
    // Another address is not held back.
    EXPECT_EQ(
        backend("POST", QStringLiteral("/auth/v1/otp"), Json{{"email", uniqueEmail().toStdString()}}).status,
        200);
}

TEST_F(DevstackTest, PhoneCodeRefreshRotationUserUpdateAndLogout) {
    const QString phone =
        QStringLiteral("+1555") + QString::number(1000000 + QRandomGenerator::global()->bounded(8999999));
    ASSERT_EQ(backend("POST", QStringLiteral("/auth/v1/otp"), Json{{"phone", phone.toStdString()}}).status,
              200);
    const QString code = latestCode(QStringLiteral("phone"), phone);
    const Reply session =
        backend("POST", QStringLiteral("/auth/v1/verify"),
                Json{{"type", "sms"}, {"phone", phone.toStdString()}, {"token", code.toStdString()}});
    ASSERT_EQ(session.status, 200) << session.body.toStdString();
    const std::string firstRefresh = session.json()["refresh_token"];

    const Reply refreshed = backend("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                                    Json{{"refresh_token", firstRefresh}});
    ASSERT_EQ(refreshed.status, 200);
    const QByteArray token = QByteArray::fromStdString(refreshed.json()["access_token"].get<std::string>());
    const Reply reused = backend("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                                 Json{{"refresh_token", firstRefresh}});
    EXPECT_EQ(reused.status, 400) << "a rotated refresh token is spent";

    const Reply updated = backend("PUT", QStringLiteral("/auth/v1/user"),
                                  Json{{"data", {{"preferred_home", "community"}}}}, token);
    ASSERT_EQ(updated.status, 200);
    EXPECT_EQ(updated.json()["user_metadata"]["preferred_home"], "community");

    EXPECT_EQ(backend("POST", QStringLiteral("/auth/v1/logout?scope=global"), Json(), token).status, 204);
    EXPECT_EQ(backend("GET", QStringLiteral("/auth/v1/user"), Json(), token).status, 403);
    const std::string laterRefresh = refreshed.json()["refresh_token"];
    EXPECT_EQ(backend("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                      Json{{"refresh_token", laterRefresh}})
                  .status,
              400);
}

TEST_F(DevstackTest, PkceLinkGivesACodeThatOnlyTheVerifierExchanges) {
    const QString email = uniqueEmail();
    const QByteArray verifier =
        QUuid::createUuid().toByteArray(QUuid::Id128) + QUuid::createUuid().toByteArray(QUuid::Id128);
    const QByteArray challenge =
        QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    ASSERT_EQ(backend("POST", QStringLiteral("/auth/v1/otp"),
                      Json{{"email", email.toStdString()},
                           {"code_challenge", challenge.toStdString()},
                           {"code_challenge_method", "s256"}})
                  .status,
              200);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), latestCode(QStringLiteral("email"), email));
    query.addQueryItem(QStringLiteral("type"), QStringLiteral("magiclink"));
    query.addQueryItem(QStringLiteral("email"), email);
    query.addQueryItem(QStringLiteral("redirect_to"), QStringLiteral("dadav://login-callback"));
    const Reply link =
        call("GET", m_backend + QStringLiteral("/auth/v1/verify?") + query.toString(QUrl::FullyEncoded));
    ASSERT_EQ(link.status, 303) << link.body.toStdString();
    const QUrl location(QString::fromUtf8(link.header("location")));
    EXPECT_EQ(location.scheme(), u"dadav");
    const QString authCode = QUrlQuery(location).queryItemValue(QStringLiteral("code"));
    ASSERT_FALSE(authCode.isEmpty());

    const Reply wrong =
        backend("POST", QStringLiteral("/auth/v1/token?grant_type=pkce"),
                Json{{"auth_code", authCode.toStdString()}, {"code_verifier", "not-the-verifier"}});
    EXPECT_EQ(wrong.status, 403);
    const Reply exchanged =
        backend("POST", QStringLiteral("/auth/v1/token?grant_type=pkce"),
                Json{{"auth_code", authCode.toStdString()}, {"code_verifier", verifier.toStdString()}});
    ASSERT_EQ(exchanged.status, 200) << exchanged.body.toStdString();
    EXPECT_EQ(exchanged.json()["user"]["email"], email.toLower().toStdString());
}

TEST_F(DevstackTest, AMembersRowsAreInvisibleToAnotherAndTheirWritesAreRefused) {
    const Member a = signIn();
    const Member b = signIn();
    const Json knife = insertKnife(a, Json{{"brand", "Benchmade"}, {"model", "Bugout"}, {"notes", "mine"}});
    const std::string id = knife["id"];
    EXPECT_EQ(knife["user_id"], a.id.toStdString()) << "the owner defaults to the caller";

    const QString byId = QStringLiteral("/rest/v1/knives?id=eq.") + QString::fromStdString(id);
    EXPECT_EQ(backend("GET", byId, Json(), a.token).json().size(), 1u);
    EXPECT_EQ(backend("GET", byId, Json(), b.token).json(), Json::array());

    const Reply patch =
        backend("PATCH", byId, Json{{"notes", "b was here"}}, b.token,
                {{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}});
    EXPECT_EQ(patch.status, 406);
    EXPECT_EQ(patch.code(), "PGRST116");
    const Reply removed = backend("DELETE", byId, Json(), b.token, {{"Prefer", "return=representation"}});
    EXPECT_EQ(removed.json(), Json::array());
    const Reply planted = backend("POST", QStringLiteral("/rest/v1/knives"),
                                  Json{{"user_id", a.id.toStdString()}, {"brand", "Planted"}}, b.token);
    EXPECT_EQ(planted.status, 403);
    EXPECT_EQ(planted.code(), "42501");

    const Reply after = backend("GET", byId + QStringLiteral("&select=notes"), Json(), a.token);
    EXPECT_EQ(after.json(), Json::parse(R"([{"notes":"mine"}])"));
}

TEST_F(DevstackTest, DuplicateLabelNamesClashPerMemberWhateverTheirCase) {
    const Member a = signIn();
    const Member b = signIn();
    ASSERT_EQ(backend("POST", QStringLiteral("/rest/v1/labels"), Json{{"name", "Grail"}}, a.token).status,
              201);
    const Reply clash = backend("POST", QStringLiteral("/rest/v1/labels"), Json{{"name", "grail"}}, a.token);
    EXPECT_EQ(clash.status, 409);
    EXPECT_EQ(clash.code(), "23505");
    for (const char* key : {"code", "details", "hint", "message"}) {
        EXPECT_TRUE(clash.json().contains(key)) << key;
    }
    EXPECT_EQ(backend("POST", QStringLiteral("/rest/v1/labels"), Json{{"name", "GRAIL"}}, b.token).status,
              201)
        << "another member's labels do not clash";
}

TEST_F(DevstackTest, RefusalsCarryTheHostedStatusAndCode) {
    const Member a = signIn();
    struct Case {
        const char* what;
        QByteArray method;
        QString path;
        Json body;
        bool signedIn;
        int status;
        std::string code;
    };
    const QList<Case> cases = {
        {"single object of no row", "GET",
         QStringLiteral("/rest/v1/knives?id=eq.00000000-0000-0000-0000-000000000000"), Json(), true, 406,
         "PGRST116"},
        {"unknown column in a write", "POST", QStringLiteral("/rest/v1/knives"), Json{{"no_such_column", 1}},
         true, 400, "PGRST204"},
        {"bulk insert whose objects have different keys", "POST", QStringLiteral("/rest/v1/knives"),
         Json::array({{{"brand", "Opinel"}}, {{"model", "No. 8"}}}), true, 400, "PGRST102"},
        {"check constraint", "POST", QStringLiteral("/rest/v1/knives"), Json{{"quantity", 0}}, true, 400,
         "23514"},
        {"anonymous read of a member table", "GET", QStringLiteral("/rest/v1/knives"), Json(), false, 401,
         "42501"},
        {"unknown table", "GET", QStringLiteral("/rest/v1/no_such_table"), Json(), true, 404, "PGRST205"},
        {"unknown column in a filter", "GET", QStringLiteral("/rest/v1/knives?nope=eq.1"), Json(), true, 400,
         "42703"},
        {"unknown relation", "GET", QStringLiteral("/rest/v1/knives?select=*,nothing(*)"), Json(), true, 400,
         "PGRST200"},
        {"update without a filter", "PATCH", QStringLiteral("/rest/v1/knives"), Json{{"notes", "x"}}, true,
         400, "21000"},
    };
    for (const Case& c : cases) {
        Headers headers;
        if (c.status == 406) {
            headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/vnd.pgrst.object+json")));
        }
        const Reply reply = backend(c.method, c.path, c.body, c.signedIn ? a.token : QByteArray(), headers);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body.toStdString();
        EXPECT_EQ(reply.code(), c.code) << c.what;
    }
    EXPECT_EQ(call("GET", m_backend + QStringLiteral("/rest/v1/knives")).status, 401) << "no API key";
}

TEST_F(DevstackTest, AnOpenLoanRefusesChangesOfItsItemWithTheLoanConflictCode) {
    const Member a = signIn();
    const Member b = signIn();
    const std::string id = insertKnife(a, Json{{"brand", "Spyderco"}})["id"];
    const QString byId = QStringLiteral("/rest/v1/knives?id=eq.") + QString::fromStdString(id);
    const Headers representation = {{"Prefer", "return=representation"}};

    EXPECT_EQ(backend("POST", QStringLiteral("/rest/v1/loans"), Json{{"knife_id", id}}, b.token).code(),
              "42501")
        << "a loan names only the member's own item";
    const Reply opened = backend("POST", QStringLiteral("/rest/v1/loans?select=id,status"),
                                 Json{{"knife_id", id}}, a.token, representation);
    ASSERT_EQ(opened.status, 201) << opened.body.toStdString();
    EXPECT_EQ(opened.json()[0]["status"], "open");
    const QString loan = QStringLiteral("/rest/v1/loans?id=eq.") +
                         QString::fromStdString(opened.json()[0]["id"].get<std::string>());

    const Reply refused = backend("PATCH", byId, Json{{"notes", "lent out"}, {"sold_at", "2026-03-01"}},
                                  a.token, representation);
    EXPECT_EQ(refused.code(), "40001") << refused.body.toStdString();
    EXPECT_TRUE(QString::fromStdString(refused.json().value("message", std::string()))
                    .startsWith(QStringLiteral("loan_conflict:")));
    EXPECT_EQ(backend("PATCH", loan, Json{{"status", "lost"}}, a.token).code(), "23514");
    // Edits that leave the sale, listing, owner and quantity as they are go through.
    const Reply edited =
        backend("PATCH", byId, Json{{"notes", "lent out"}, {"ask_price", nullptr}}, a.token, representation);
    EXPECT_EQ(edited.status, 200) << edited.body.toStdString();

    ASSERT_EQ(backend("PATCH", loan, Json{{"status", "closed"}}, a.token).status, 204);
    const Reply changed = backend("PATCH", byId, Json{{"notes", "back home"}}, a.token, representation);
    EXPECT_EQ(changed.status, 200) << changed.body.toStdString();
    EXPECT_EQ(changed.json()[0]["notes"], "back home");
}

TEST_F(DevstackTest, QueryLanguageSelectsEmbedsFiltersOrdersAndCounts) {
    const Member a = signIn();
    const Json label =
        backend("POST", QStringLiteral("/rest/v1/labels?select=id,name,color"),
                Json{{"name", "Fixed"}, {"color", "rose"}}, a.token,
                {{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}})
            .json();
    const std::string k1 = insertKnife(a, Json{{"brand", "Alpha"},
                                               {"model", "One"},
                                               {"tags", {"edc"}},
                                               {"current_value", 120.5},
                                               {"is_favorite", true}})["id"];
    const std::string k2 =
        insertKnife(a, Json{{"brand", "Beta%"}, {"model", "Two"}, {"current_value", nullptr}})["id"];
    const std::string k3 = insertKnife(
        a, Json{{"brand", "gamma"}, {"model", "Three"}, {"is_archived", true}, {"current_value", 40}})["id"];
    for (int i = 0; i < 2; ++i) {
        const Reply link =
            backend("POST", QStringLiteral("/rest/v1/knife_labels?on_conflict=knife_id,label_id"),
                    Json{{"knife_id", k1}, {"label_id", label["id"]}, {"user_id", a.id.toStdString()}},
                    a.token, {{"Prefer", "resolution=ignore-duplicates,return=minimal"}});
        EXPECT_EQ(link.status, 201) << "assigning twice is not an error";
    }

    const Reply list = backend(
        "GET",
        QStringLiteral("/rest/v1/knives?select=id,title:model,knife_labels(labels(id,name,color))"
                       "&is_archived=eq.false&sold_at=is.null&order=is_favorite.desc,updated_at.desc"),
        Json(), a.token);
    ASSERT_EQ(list.status, 200) << list.body.toStdString();
    const Json rows = list.json();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["id"], k1);
    EXPECT_EQ(rows[0]["title"], "One");
    EXPECT_EQ(rows[0]["knife_labels"], Json::parse(R"([{"labels":{"id":)" + label["id"].dump() +
                                                   R"(,"name":"Fixed","color":"rose"}}])"));
    EXPECT_EQ(rows[1]["knife_labels"], Json::array());

    struct Case {
        QString query;
        std::vector<std::string> ids;
    };
    const QList<Case> cases = {
        {QStringLiteral("brand=ilike.alpha"), {k1}},
        {QStringLiteral("brand=like.Beta\\%25"), {k2}},
        {QStringLiteral("brand=in.(Alpha,gamma)&order=brand.asc"), {k1, k3}},
        {QStringLiteral("brand=neq.Alpha&order=brand.asc"), {k2, k3}},
        {QStringLiteral("current_value=gte.100"), {k1}},
        {QStringLiteral("current_value=lt.100"), {k3}},
        {QStringLiteral("current_value=is.null"), {k2}},
        {QStringLiteral("tags=cs.%7Bedc%7D"), {k1}},
        {QStringLiteral("or=(brand.eq.Alpha,model.eq.Three)&order=brand.asc"), {k1, k3}},
        {QStringLiteral("not.or=(brand.eq.Alpha,model.eq.Three)"), {k2}},
        {QStringLiteral("is_archived=not.is.false"), {k3}},
        {QStringLiteral("order=current_value.desc.nullsfirst"), {k2, k1, k3}},
        {QStringLiteral("order=current_value.desc.nullslast&limit=2&offset=1"), {k3, k2}},
        {QStringLiteral("select=id,knife_labels!inner(label_id)"), {k1}},
    };
    for (const Case& c : cases) {
        QString path = QStringLiteral("/rest/v1/knives?") + c.query;
        if (!c.query.contains(QStringLiteral("select="))) {
            path += QStringLiteral("&select=id");
        }
        const Reply reply = backend("GET", path, Json(), a.token);
        ASSERT_EQ(reply.status, 200) << c.query.toStdString() << ": " << reply.body.toStdString();
        std::vector<std::string> ids;
        for (const Json& row : reply.json()) {
            ids.push_back(row["id"]);
        }
        if (!c.query.contains(QStringLiteral("order="))) {
            std::sort(ids.begin(), ids.end());
        }
        std::vector<std::string> expected = c.ids;
        if (!c.query.contains(QStringLiteral("order="))) {
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(ids, expected) << c.query.toStdString();
    }

    const Reply counted = backend("GET", QStringLiteral("/rest/v1/knives?select=id&order=brand.asc"), Json(),
                                  a.token, {{"Prefer", "count=exact"}, {"Range", "1-1"}});
    EXPECT_EQ(counted.header("content-range"), "1-1/3");
    EXPECT_EQ(counted.json().size(), 1u);

    const Reply summary = backend("GET",
                                  QStringLiteral("/rest/v1/portfolio_summary?select=active_count,total_value"
                                                 "&user_id=eq.") +
                                      a.id,
                                  Json(), a.token, {{"Accept", "application/vnd.pgrst.object+json"}});
    EXPECT_EQ(summary.json(), Json::parse(R"({"active_count":2,"total_value":120.5})"));
}

TEST_F(DevstackTest, UpsertsMergeOrKeepAndUpdatesMoveTheVersion) {
    const Member a = signIn();
    const Json row{{"user_id", a.id.toStdString()},
                   {"carry_date", "2026-03-05"},
                   {"item_ids", {"x", "y"}},
                   {"is_public", false}};
    const Headers merge{{"Prefer", "resolution=merge-duplicates,return=representation"}};
    const QString path = QStringLiteral("/rest/v1/daily_carry?on_conflict=user_id,carry_date");
    ASSERT_EQ(backend("POST", path, row, a.token, merge).status, 201);
    const Reply shared =
        backend("POST", path,
                Json{{"user_id", a.id.toStdString()}, {"carry_date", "2026-03-05"}, {"is_public", true}},
                a.token, merge);
    ASSERT_EQ(shared.status, 201) << shared.body.toStdString();
    EXPECT_EQ(shared.json()[0]["item_ids"], Json::parse(R"(["x","y"])")) << "columns not sent are kept";
    EXPECT_EQ(shared.json()[0]["is_public"], true);
    EXPECT_EQ(backend("GET", QStringLiteral("/rest/v1/daily_carry?select=carry_date"), Json(), a.token)
                  .json()
                  .size(),
              1u);

    const Json knife = insertKnife(a, Json{{"brand", "Versioned"}});
    const QString guarded =
        QStringLiteral("/rest/v1/knives?select=updated_at&id=eq.") + QString::fromStdString(knife["id"]) +
        QStringLiteral("&updated_at=eq.") +
        QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(knife["updated_at"])));
    const Headers single{{"Prefer", "return=representation"},
                         {"Accept", "application/vnd.pgrst.object+json"}};
    const Reply first = backend("PATCH", guarded, Json{{"notes", "one"}}, a.token, single);
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    EXPECT_NE(first.json()["updated_at"], knife["updated_at"]);
    EXPECT_EQ(backend("PATCH", guarded, Json{{"notes", "two"}}, a.token, single).code(), "PGRST116")
        << "a write guarded by a stale version matches no row";
}

TEST_F(DevstackTest, ABatchWithDifferentKeysNeedsItsColumnsAndTakesDefaultsOnlyWhenAsked) {
    const Member a = signIn();
    const std::string owner = a.id.toStdString();
    const Json batch =
        Json::array({{{"user_id", owner}, {"brand", "Full"}, {"blade_steel", "M390"}, {"notes", nullptr}},
                     {{"user_id", owner}, {"brand", "Ragged"}}});
    const Headers representation{{"Prefer", "return=representation"}};
    const QString listed =
        QStringLiteral("/rest/v1/knives?columns=user_id,brand,blade_steel,notes&select=brand,"
                       "blade_steel,notes,quantity");

    const Reply unlisted = backend("POST", QStringLiteral("/rest/v1/knives"), batch, a.token, representation);
    EXPECT_EQ(unlisted.status, 400);
    EXPECT_EQ(unlisted.code(), "PGRST102");
    EXPECT_EQ(unlisted.json().value("message", ""), "All object keys must match");

    // Listed columns without missing=default fill the gaps with nulls, which the steel's NOT NULL refuses.
    EXPECT_EQ(backend("POST", listed, batch, a.token, representation).code(), "23502");

    const Reply filled =
        backend("POST", listed, batch, a.token, {{"Prefer", "return=representation,missing=default"}});
    ASSERT_EQ(filled.status, 201) << filled.body.toStdString();
    EXPECT_EQ(filled.json(), Json::parse(R"([{"brand":"Full","blade_steel":"M390","notes":null,"quantity":1},
                                             {"brand":"Ragged","blade_steel":"","notes":null,"quantity":1}])"))
        << "rows in the batch's order; a missing column takes its default, a sent null stays null";
}

TEST_F(DevstackTest, StorageKeepsMembersFilesToThemselves) {
    const Member a = signIn();
    const Member b = signIn();
    const QString object =
        QStringLiteral("/storage/v1/object/private-media/") + a.id + QStringLiteral("/notes/a.txt");
    auto upload = [&](const QByteArray& token, const QString& path, const QByteArray& bytes,
                      Headers headers = {}) {
        headers.append(qMakePair(QByteArray("apikey"), QByteArray(m_anonKey)));
        headers.append(qMakePair(QByteArray("Authorization"), QByteArray("Bearer " + token)));
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain")));
        return call("POST", m_backend + path, bytes, headers);
    };
    ASSERT_EQ(upload(a.token, object, "first").status, 200);
    EXPECT_EQ(upload(a.token, object, "second").status, 409) << "no overwrite unless asked";
    EXPECT_EQ(upload(a.token, object, "third", {{"x-upsert", "true"}}).status, 200);

    const Reply download = backend("GET", object, Json(), a.token);
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, "third");
    EXPECT_EQ(download.header("content-type"), "text/plain");

    EXPECT_EQ(backend("GET", object, Json(), b.token).status, 404)
        << "another member's private file is not there";
    EXPECT_EQ(call("GET", m_backend + QStringLiteral("/storage/v1/object/public/private-media/") + a.id +
                              QStringLiteral("/notes/a.txt"))
                  .status,
              400);
    EXPECT_EQ(upload(b.token, object, "b's").status, 403);
    EXPECT_EQ(
        upload(a.token,
               QStringLiteral("/storage/v1/object/private-media/") + a.id + QStringLiteral("/bad%5Cname"),
               "x")
            .status,
        400);

    const Reply signature = backend("POST",
                                    QStringLiteral("/storage/v1/object/sign/private-media/") + a.id +
                                        QStringLiteral("/notes/a.txt"),
                                    Json{{"expiresIn", 60}}, a.token);
    ASSERT_EQ(signature.status, 200);
    const Reply signedDownload = call("GET", m_backend + QStringLiteral("/storage/v1") +
                                                 QString::fromStdString(signature.json()["signedURL"]));
    EXPECT_EQ(signedDownload.body, "third");

    const Reply listing =
        backend("POST", QStringLiteral("/storage/v1/object/list/private-media"),
                Json{{"prefix", QString(a.id + QStringLiteral("/notes")).toStdString()}}, a.token);
    ASSERT_EQ(listing.json().size(), 1u);
    EXPECT_EQ(listing.json()[0]["name"], "a.txt");

    const Reply removed =
        backend("DELETE", QStringLiteral("/storage/v1/object/private-media"),
                Json{{"prefixes", {QString(a.id + QStringLiteral("/notes/a.txt")).toStdString()}}}, b.token);
    EXPECT_EQ(removed.json(), Json::array()) << "another member removes nothing";
    EXPECT_EQ(backend("GET", object, Json(), a.token).status, 200);
}

TEST_F(DevstackTest, ABroadcastReachesTheSecondSocketOnTheChannel) {
    const QString url = QString(m_backend).replace(QStringLiteral("http://"), QStringLiteral("ws://")) +
                        QStringLiteral("/realtime/v1/websocket?vsn=1.0.0&apikey=") +
                        QString::fromLatin1(m_anonKey);
    QWebSocket sender;
    QWebSocket receiver;
    QList<Json> senderGot;
    QList<Json> receiverGot;
    QObject::connect(&sender, &QWebSocket::textMessageReceived,
                     [&](const QString& text) { senderGot.append(parseJson(text.toUtf8())); });
    QObject::connect(&receiver, &QWebSocket::textMessageReceived,
                     [&](const QString& text) { receiverGot.append(parseJson(text.toUtf8())); });
    sender.open(QUrl(url));
    receiver.open(QUrl(url));
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return sender.state() == QAbstractSocket::ConnectedState &&
                   receiver.state() == QAbstractSocket::ConnectedState;
        },
        5s));
    const QString topic = QStringLiteral("realtime:room-") + QUuid::createUuid().toString(QUuid::Id128);
    auto join = [&](QWebSocket& socket) {
        socket.sendTextMessage(QString::fromUtf8(
            dumpJson(Json{{"topic", topic.toStdString()},
                          {"event", "phx_join"},
                          {"payload", {{"config", {{"broadcast", {{"self", false}, {"ack", true}}}}}}},
                          {"ref", "1"},
                          {"join_ref", "1"}})));
    };
    join(sender);
    join(receiver);
    ASSERT_TRUE(processEventsUntil([&] { return !senderGot.isEmpty() && !receiverGot.isEmpty(); }, 5s));
    EXPECT_EQ(receiverGot[0]["event"], "phx_reply");
    EXPECT_EQ(receiverGot[0]["payload"]["status"], "ok");

    sender.sendTextMessage(QString::fromUtf8(dumpJson(
        Json{{"topic", "phoenix"}, {"event", "heartbeat"}, {"payload", Json::object()}, {"ref", "2"}})));
    const Json wave{{"type", "broadcast"}, {"event", "wave"}, {"payload", {{"hello", "there"}}}};
    sender.sendTextMessage(QString::fromUtf8(dumpJson(Json{{"topic", topic.toStdString()},
                                                           {"event", "broadcast"},
                                                           {"payload", wave},
                                                           {"ref", "3"},
                                                           {"join_ref", "1"}})));
    ASSERT_TRUE(processEventsUntil([&] { return receiverGot.size() >= 2 && senderGot.size() >= 3; }, 5s));
    EXPECT_EQ(receiverGot[1]["event"], "broadcast");
    EXPECT_EQ(receiverGot[1]["payload"], wave);
    EXPECT_EQ(senderGot[1]["ref"], "2") << "the heartbeat is answered";
    EXPECT_EQ(senderGot[2]["ref"], "3") << "the broadcast is acknowledged, not echoed";
    EXPECT_EQ(senderGot[2]["event"], "phx_reply");
}

TEST_F(DevstackTest, WebApiChecksTheBearerAndAnswersItsPaths) {
    const Member a = signIn();
    const Member b = signIn();
    const Reply anonymous = api("GET", QStringLiteral("/api/vault/value-status"), Json(), {});
    EXPECT_EQ(anonymous.status, 401);
    EXPECT_EQ(anonymous.json().value("error", std::string()), "unauthorized");
    EXPECT_TRUE(anonymous.json().contains("message"));
    EXPECT_EQ(api("GET", QStringLiteral("/api/vault/value-status"), Json(), m_anonKey).status, 401)
        << "the anonymous key is not a member";

    EXPECT_EQ(api("POST", QStringLiteral("/api/app/seen"), Json{{"platform", "windows"}}, a.token).json(),
              Json::parse(R"({"ok":true})"));
    EXPECT_EQ(
        api("PATCH", QStringLiteral("/api/settings/notifications"), Json{{"notif_email", "yes"}}, a.token)
            .status,
        400);
    EXPECT_EQ(
        api("PATCH", QStringLiteral("/api/settings/notifications"), Json{{"notif_email", false}}, a.token)
            .status,
        200);
    EXPECT_EQ(backend("GET", QStringLiteral("/rest/v1/profiles?select=notif_email"), Json(), a.token).json(),
              Json::parse(R"([{"notif_email":false}])"));

    const std::string id = insertKnife(a, Json{{"brand", "Shared"},
                                               {"model", "Piece"},
                                               {"msrp", 200},
                                               {"purchase_price", 150},
                                               {"notes", "private"}})["id"];
    EXPECT_EQ(api("GET", QStringLiteral("/api/vault/value-status"), Json(), a.token).json()["unvalued"], 1);
    EXPECT_EQ(api("POST", QStringLiteral("/api/vault/value-remaining"), Json(), a.token).status, 200);
    EXPECT_EQ(api("GET", QStringLiteral("/api/vault/value-status"), Json(), a.token).json()["unvalued"], 0);

    EXPECT_EQ(api("POST",
                  QStringLiteral("/api/knives/") + QString::fromStdString(id) + QStringLiteral("/share"),
                  Json(), b.token)
                  .status,
              404)
        << "only the owner shares an item";
    const Reply share =
        api("POST", QStringLiteral("/api/knives/") + QString::fromStdString(id) + QStringLiteral("/share"),
            Json(), a.token);
    ASSERT_EQ(share.status, 200);
    const QUrl shareUrl(QString::fromStdString(share.json()["url"]));
    EXPECT_EQ(shareUrl.scheme(), u"https");
    const std::string token = shareUrl.path().section(u'/', -1).toStdString();

    const Reply shared =
        backend("POST", QStringLiteral("/rest/v1/rpc/get_shared_knife"), Json{{"p_token", token}}, b.token);
    ASSERT_EQ(shared.json().size(), 1u);
    EXPECT_EQ(shared.json()[0]["brand"], "Shared");
    EXPECT_FALSE(shared.json()[0].contains("notes")) << "share-safe fields only";
    EXPECT_FALSE(shared.json()[0].contains("purchase_price"));

    const Reply copy = api("POST", QStringLiteral("/api/knives/add-shared"), Json{{"token", token}}, b.token);
    ASSERT_EQ(copy.status, 200) << copy.body.toStdString();
    const Reply copied = backend("GET",
                                 QStringLiteral("/rest/v1/knives?select=brand,notes,user_id&id=eq.") +
                                     QString::fromStdString(copy.json()["id"]),
                                 Json(), b.token);
    EXPECT_EQ(copied.json(),
              Json::parse(R"([{"brand":"Shared","notes":null,"user_id":")" + b.id.toStdString() + "\"}]"));
    EXPECT_EQ(api("POST", QStringLiteral("/api/knives/add-shared"), Json{{"token", "nope"}}, b.token).status,
              404);
}

TEST_F(DevstackTest, NotificationChannelsChangeOnlyTheCallersRowAndRefuseBadBodies) {
    const Member a = signIn();
    const Member b = signIn();
    const QString path = QStringLiteral("/api/settings/notifications");
    EXPECT_EQ(api("PATCH", path, Json{{"notif_email", false}}, {}).status, 401) << "members only";
    EXPECT_EQ(api("GET", path, Json(), a.token).status, 405);
    for (const char* body : {R"([false])", R"({})", R"({"notif_email":null})", R"({"notif_email":0})"}) {
        SCOPED_TRACE(body);
        const Reply refused = api("PATCH", path, parseJson(std::string_view(body)), a.token);
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.json().value("error", std::string()), "invalid_request");
    }
    const Reply accepted = api("PATCH", path, Json{{"notif_email", false}}, a.token);
    EXPECT_EQ(accepted.json(), Json::parse(R"({"ok":true,"notif_email":false})"));

    const QString rowOf = QStringLiteral("/rest/v1/profiles?select=notif_email&id=eq.");
    EXPECT_EQ(backend("GET", rowOf + a.id, Json(), a.token).json(),
              Json::parse(R"([{"notif_email":false}])"));
    EXPECT_EQ(backend("GET", rowOf + b.id, Json(), b.token).json(), Json::parse(R"([{"notif_email":true}])"))
        << "another member's row keeps its choice";
    EXPECT_EQ(api("PATCH", path, Json{{"notif_email", true}}, a.token).status, 200);
    EXPECT_EQ(backend("GET", rowOf + a.id, Json(), a.token).json(), Json::parse(R"([{"notif_email":true}])"));
}

TEST_F(DevstackTest, AnArmedFaultAnswersThatTokensNextMatchingRequestOnce) {
    const Member a = signIn();
    const Member b = signIn();
    const QString path = QStringLiteral("/api/settings/notifications");
    const Json fault{{"method", "PATCH"}, {"path", path.toStdString()}, {"status", 500}};
    EXPECT_EQ(backend("POST", QStringLiteral("/__dev/fault"), fault).status, 400)
        << "a member's token is needed";
    EXPECT_EQ(backend("POST", QStringLiteral("/__dev/fault"),
                      Json{{"method", "PATCH"}, {"path", "/x"}, {"status", 200}}, a.token)
                  .status,
              400)
        << "only failures are injected";
    ASSERT_EQ(backend("POST", QStringLiteral("/__dev/fault"), fault, a.token).status, 200);

    EXPECT_EQ(api("PATCH", path, Json{{"notif_email", false}}, b.token).status, 200)
        << "another member's call";
    const Reply failed = api("PATCH", path, Json{{"notif_email", false}}, a.token);
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.json().value("error", std::string()), "injected_fault");
    const QString rowOf = QStringLiteral("/rest/v1/profiles?select=notif_email&id=eq.");
    EXPECT_EQ(backend("GET", rowOf + a.id, Json(), a.token).json(), Json::parse(R"([{"notif_email":true}])"))
        << "the faulted call changed nothing";
    EXPECT_EQ(api("PATCH", path, Json{{"notif_email", false}}, a.token).status, 200) << "once only";
}

TEST_F(DevstackTest, MediaPathServesOwnImagesWithARevalidatingTag) {
    const Member a = signIn();
    const Member b = signIn();
    const QString path = a.id + QStringLiteral("/photo.png");
    const Reply stored =
        call("POST", m_backend + QStringLiteral("/storage/v1/object/private-media/") + path,
             QByteArray("\x89PNG fake", 9),
             {{"apikey", m_anonKey}, {"Authorization", "Bearer " + a.token}, {"Content-Type", "image/png"}});
    ASSERT_EQ(stored.status, 200);
    const QString media =
        QStringLiteral("/api/media?path=") + QString::fromUtf8(QUrl::toPercentEncoding(path));
    const Reply first = api("GET", media, Json(), a.token, {{"Accept", "image/*"}});
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.header("x-dadav-media-owner"), a.id.toUtf8());
    EXPECT_TRUE(first.header("etag").startsWith("\"dadav-media-v1-"));
    const Reply again =
        api("GET", media, Json(), a.token,
            {{"X-DADAV-Media-Cache", "revalidate-v1"}, {"If-None-Match", first.header("etag")}});
    EXPECT_EQ(again.status, 304);
    const Reply other = api("GET", media, Json(), b.token);
    EXPECT_EQ(other.status, 404);
    EXPECT_EQ(other.json().value("error", std::string()), "image_unavailable");
}

} // namespace
