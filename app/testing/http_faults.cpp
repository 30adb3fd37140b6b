// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/http_faults.h"

#include "core/http/http_client.h"
#include "core/http/http_errors.h"

namespace dadav::test {

struct HttpFaults::State {
    bool failAll = false;
    QByteArray loseMethod;
    QString losePath;
    QStringList sent;
};

HttpFaults::HttpFaults(HttpClient& http)
    : m_state(std::make_shared<State>()) {
    // The client may outlive this object (a shared client of the local backend), so the
    // interceptor holds the state weakly.
    std::weak_ptr<State> weak = m_state;
    http.addInterceptor(HttpInterceptor{
        .onRequest =
            [weak](HttpRequest& request) {
                const auto state = weak.lock();
                if (!state)
                    return;
                if (state->failAll)
                    throw HttpSocketException(1, QStringLiteral("Connection refused (injected)"));
                QString sent = QString::fromLatin1(request.method) + u' ' + request.url.path();
                if (request.url.hasQuery())
                    sent += u'?' + request.url.query(QUrl::FullyDecoded);
                state->sent << sent;
            },
        .onResponse =
            [weak](const HttpRequest& request, HttpResponse&) {
                const auto state = weak.lock();
                if (!state || state->loseMethod.isEmpty())
                    return;
                if (request.method == state->loseMethod && request.url.path().endsWith(state->losePath)) {
                    state->loseMethod.clear();
                    throw HttpSocketException(2,
                                              QStringLiteral("Remote host closed the connection (injected)"));
                }
            },
    });
}

HttpFaults::~HttpFaults() = default;

void HttpFaults::failRequests(bool fail) {
    m_state->failAll = fail;
}

void HttpFaults::loseNextAnswer(const QByteArray& method, const QString& path) {
    m_state->loseMethod = method;
    m_state->losePath = path;
}

const QStringList& HttpFaults::sentRequests() const {
    return m_state->sent;
}

void HttpFaults::clearSentRequests() {
    m_state->sent.clear();
}

int HttpFaults::sentCount(const QString& prefix) const {
    int count = 0;
    for (const QString& request : m_state->sent)
        count += request.startsWith(prefix) ? 1 : 0;
    return count;
}

} // namespace dadav::test
