// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace dadav {
class HttpClient;
}

namespace dadav::test {

// Faults injected into one HTTP client's traffic (a backend client's `http()`, scripted or of the
// local backend), and the record of what it sent. Installed as an interceptor on construction; the
// interceptor does nothing once this object is gone.
class HttpFaults final {
public:
    explicit HttpFaults(HttpClient& http);
    ~HttpFaults();
    HttpFaults(const HttpFaults&) = delete;
    HttpFaults& operator=(const HttpFaults&) = delete;

    // Every request fails with a socket error before it is sent (and is not recorded as sent).
    void failRequests(bool fail);
    // The next request whose method matches and whose path ends with `path` (e.g. "POST",
    // "/rest/v1/knives") reaches the server, but its answer is lost (a socket error instead).
    void loseNextAnswer(const QByteArray& method, const QString& path);
    // Every request sent since the last clear, as "METHOD /path?query" with the query decoded.
    [[nodiscard]] const QStringList& sentRequests() const;
    void clearSentRequests();
    // How many of them start with `prefix` (e.g. "GET /rest/v1/knives").
    [[nodiscard]] int sentCount(const QString& prefix) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace dadav::test
