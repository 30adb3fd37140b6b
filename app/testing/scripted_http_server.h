// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace dadav::test {

struct RecordedRequest {
    QByteArray method; // "GET", "POST", ...
    QString path;      // decoded path, "/rest/v1/knives"
    QString query;     // the query as received, percent-encoded, without "?"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Case-insensitive header lookup; empty when absent.
    [[nodiscard]] QByteArray header(const QByteArray& name) const;
    [[nodiscard]] bool hasHeader(const QByteArray& name) const;
    // The query with its percent-encoding undone, for comparing with readable text.
    [[nodiscard]] QString decodedQuery() const;
    // The body as JSON; throws JsonFormatError when it is not.
    [[nodiscard]] Json jsonBody() const;
};

struct ScriptedResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Answer only after this much real time (for time-out and cancellation tests).
    std::chrono::milliseconds delay{0};
    // Close the connection without any answer.
    bool dropConnection = false;

    [[nodiscard]] static ScriptedResponse json(int status, QByteArray body);
    [[nodiscard]] static ScriptedResponse text(int status, QByteArray body);
};

// A loopback HTTP server that answers each method and path as the test scripted it and records
// every request. Unscripted requests are answered 404 with {"error":"not_scripted"} and recorded too.
class ScriptedHttpServer final : public QAbstractHttpServer {
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    ScriptedHttpServer();

    [[nodiscard]] QUrl url() const; // "http://127.0.0.1:<port>"
    [[nodiscard]] quint16 port() const { return m_port; }

    // The same answer every time.
    void on(const QByteArray& method, const QString& path, ScriptedResponse response);
    // An answer computed from the request.
    void on(const QByteArray& method, const QString& path, Handler handler);
    // Answers used once each, in order, before the standing answer of the same method and path.
    void onceThen(const QByteArray& method, const QString& path, ScriptedResponse response);

    // The next request of the method and path is carried out as scripted (a computed answer runs),
    // and then its connection closes without the answer; later ones are answered. An answer lost
    // after the server acted, as the local backend's one-shot "close" fault does: a transport that
    // sent the request again would be answered.
    void loseNextAnswer(const QByteArray& method, const QString& path) { ++m_lose[{method, path}]; }

    // While false, every request is taken and recorded, and its connection is closed without an
    // answer: a backend that stopped answering.
    void setAnswering(bool answering) { m_answering = answering; }
    // The test is over, and what its computed answers read may have gone with it: from here they are
    // 503 {"error":"test_over"}. The same-every-time answers stay.
    void endScripts() { m_scriptsEnded = true; }

    [[nodiscard]] const QList<RecordedRequest>& requests() const { return m_requests; }
    [[nodiscard]] QList<RecordedRequest> requestsTo(const QString& path) const;
    [[nodiscard]] const RecordedRequest& last() const;
    void clearRequests() { m_requests.clear(); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    using Route = std::pair<QByteArray, QString>;
    struct Script {
        Handler answer;
        bool computed = false;
    };
    std::map<Route, Script> m_handlers;
    std::map<Route, QList<ScriptedResponse>> m_once;
    std::map<Route, int> m_lose;
    QList<RecordedRequest> m_requests;
    quint16 m_port = 0;
    bool m_answering = true;
    bool m_scriptsEnded = false;
};

} // namespace dadav::test
