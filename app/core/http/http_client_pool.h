// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/http/http_request.h"
#include "core/http/http_response.h"

#include <QCoroTask>

#include <memory>

namespace dadav {

// HTTP exchanges on threads of their own, for many requests whose set-up and answers would
// otherwise hold the caller's thread (a report's thousand photos). Each thread has one plain client
// of its own: no base address, no default headers, no interceptors. A request is sent as it stands,
// so a request that needs a client's rules goes through that client's `outgoing` first.
class HttpClientPool final {
public:
    explicit HttpClientPool(int threads);
    // Cancels the exchanges still running and waits for the threads; an exchange not yet answered
    // fails with HttpCancelledException.
    ~HttpClientPool();
    HttpClientPool(const HttpClientPool&) = delete;
    HttpClientPool& operator=(const HttpClientPool&) = delete;

    // Sent on the least busy thread. The answer, or the failure of HttpClient::send, is handed back
    // on the thread that made the pool; the request's cancel token is honoured from there.
    [[nodiscard]] QCoro::Task<HttpResponse> send(HttpRequest request);

private:
    struct Lane;
    struct State;
    // On the lane's thread, from the request's arrival there to its answer's posting home.
    static QCoro::Task<void> exchange(Lane* lane, State* state, quint64 id, HttpRequest request);
    std::unique_ptr<State> m_state;
};

} // namespace dadav
