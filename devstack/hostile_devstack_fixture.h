// SPDX-License-Identifier: GPL-3.0-or-later
// The hostile tests' fixture: members signed in on a running local backend (scripts/devstack up),
// raw requests to it, and the database as staff tools see it.
#pragma once

#include "core/json/json.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <string>

namespace dadav::test::hostile {

using namespace std::chrono_literals;

// A status of 0 means that no HTTP status was received: the attribute is then an invalid QVariant,
// whose toInt() is 0, so a refused connection fails a status check instead of passing for an
// answer.
struct Answer {
    int status = 0;
    QByteArray body;

    // Gives an empty string for a body that parseJson rejects, for JSON that is not an object, and
    // for a code that is absent or not a string, so a test can compare the result without looking
    // at the body first.
    [[nodiscard]] std::string code() const {
        try {
            const Json j = parseJson(body);
            return j.is_object() && j.contains("code") && j["code"].is_string() ? j["code"].get<std::string>()
                                                                                : "";
        } catch (const dadav::JsonFormatError&) {
            return "";
        }
    }
};

struct Member {
    std::string id;
    QByteArray token;
    std::string refreshToken;
};

class HostileDevstackTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so a missing variable
    // shows as this one message rather than as a row of failed requests.
    void SetUp() override {
        m_backend = qEnvironmentVariable("DADAV_BACKEND_URL");
        m_anonKey = qEnvironmentVariable("DADAV_ANON_KEY").toUtf8();
        ASSERT_FALSE(m_backend.isEmpty() || m_anonKey.isEmpty())
            << "DADAV_BACKEND_URL and DADAV_ANON_KEY must be set: run `scripts/devstack up` and source "
               ".devstack/env (scripts/test does both)";
    }

    // Starts the request and runs the event loop until the reply finishes or 20 seconds pass. The
    // body is read for error statuses too, since Qt keeps it readable when the reply reports an
    // error.
    Answer raw(const QByteArray& method, const QString& path, const QByteArray& body,
               const QList<QPair<QByteArray, QByteArray>>& headers) {
        QNetworkRequest request{QUrl(m_backend + path)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        // These are set after the JSON content type, so a caller's own Content-Type replaces it,
        // as the image uploads need.
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        QNetworkReply* reply = m_network.sendCustomRequest(request, method, body);
        processEventsUntil([reply] { return reply->isFinished(); }, 20s);
        Answer out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return out;
    }

    // A null body sends no bytes, while Json::object() sends {}. Without a token there is no
    // Authorization header, and the request goes out under the public key.
    Answer call(const QByteArray& method, const QString& path, const Json& body = Json(),
                const QByteArray& token = {}, QList<QPair<QByteArray, QByteArray>> headers = {}) {
        headers.append({"apikey", m_anonKey});
        if (!token.isEmpty())
            headers.append({"Authorization", "Bearer " + token});
        return raw(method, path, body.is_null() ? QByteArray() : dumpJson(body), headers);
    }

    // Writes `request` on a connection of its own and reads until the connection ends.
    QByteArray exchange(const QByteArray& request) {
        const QUrl url(m_backend);
        QTcpSocket socket;
        // The address must name its port: QUrl::port() gives -1 without one, which would turn into
        // 65535 here.
        socket.connectToHost(url.host(), quint16(url.port()));
        if (!processEventsUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10s))
            return {};
        socket.write(request);
        QByteArray answer;
        // If the server keeps the connection open after its answer, this waits the full 20 seconds
        // and then returns what has arrived.
        processEventsUntil(
            [&] {
                answer += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            20s);
        return answer + socket.readAll();
    }

    // Asks for a one-time code, reads it back from the backend's development route and trades it
    // for a session. The random address makes a new account on each call, so tests do not meet in
    // one another's rows.
    Member signIn() {
        const std::string email =
            "hostile-" + QUuid::createUuid().toString(QUuid::Id128).toStdString() + "@example.com";
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // compiles only in a void function.
        EXPECT_EQ(call("POST", QStringLiteral("/auth/v1/otp"), Json{{"email", email}}).status, 200);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("email"), QString::fromStdString(email));
        const Answer code =
            raw("GET", QStringLiteral("/__dev/otp?") + query.toString(QUrl::FullyEncoded), {}, {});
        const Answer session = call(
            "POST", QStringLiteral("/auth/v1/verify"),
            Json{{"type", "email"}, {"email", email}, {"token", parseJson(code.body).value("code", "")}});
        EXPECT_EQ(session.status, 200) << session.body.toStdString();
        const Json j = parseJson(session.body);
        return {j["user"]["id"].get<std::string>(),
                QByteArray::fromStdString(j["access_token"].get<std::string>()),
                j["refresh_token"].get<std::string>()};
    }

    // One row, inserted and answered as an object.
    Json insert(const Member& member, const char* table, const Json& row) {
        const Answer answer =
            call("POST", QStringLiteral("/rest/v1/%1?select=*").arg(QLatin1String(table)), row, member.token,
                 {{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}});
        EXPECT_EQ(answer.status, 201) << table << ": " << answer.body.toStdString();
        return answer.status == 201 ? parseJson(answer.body) : Json::object();
    }

    bool stillAnswers() { return raw("GET", QStringLiteral("/__dev/health"), {}, {}).status == 200; }

    // A web-API call as `member`.
    Answer api(const QByteArray& method, const QString& path, const Json& body, const Member& member) {
        return call(method, path, body, member.token);
    }

    static std::string messageOf(const Answer& answer) {
        try {
            const Json j = parseJson(answer.body);
            return j.is_object() && j.contains("message") && j["message"].is_string()
                       ? j["message"].get<std::string>()
                       : "";
        } catch (const dadav::JsonFormatError&) {
            return "";
        }
    }

    QString m_backend;
    QByteArray m_anonKey;
    QNetworkAccessManager m_network;
};

} // namespace dadav::test::hostile
