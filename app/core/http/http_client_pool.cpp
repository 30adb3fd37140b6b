// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/http/http_client_pool.h"

#include "core/async/future.h"
#include "core/http/http_client.h"
#include "core/http/http_errors.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace dadav {

namespace {

const QString kPoolClosed = QStringLiteral("The download was stopped");

} // namespace

struct HttpClientPool::Lane {
    QThread thread;
    // Lives on `thread`: what is posted to it runs there.
    QObject context;
    // The lane's thread only.
    std::unique_ptr<HttpClient> client;
    std::map<quint64, CancelToken> running;
    bool closing = false;
    bool closed = false;
    // The pool's thread only.
    int busy = 0;

    // Posted, so that the client never goes while a reply it owns is still on the stack.
    void closeWhenIdle() {
        if (closed || !running.empty())
            return;
        closed = true;
        QMetaObject::invokeMethod(
            &context,
            [this] {
                client.reset();
                thread.quit();
            },
            Qt::QueuedConnection);
    }
};

struct HttpClientPool::State {
    // On the pool's thread: answers come back through it.
    QObject home;
    std::vector<std::unique_ptr<Lane>> lanes;

    struct Pending {
        Lane* lane = nullptr;
        CancelToken caller;
        int listening = 0;
        Completer<HttpResponse> done;
    };
    std::map<quint64, Pending> pending;
    quint64 next = 1;

    void answered(quint64 id, std::optional<HttpResponse> response, const std::exception_ptr& failure) {
        const auto it = pending.find(id);
        if (it == pending.end())
            return;
        Pending answer = std::move(it->second);
        pending.erase(it);
        answer.caller.unlisten(answer.listening);
        --answer.lane->busy;
        if (failure)
            answer.done.fail(failure);
        else
            answer.done.complete(std::move(*response));
    }
};

QCoro::Task<void> HttpClientPool::exchange(Lane* lane, State* state, quint64 id, HttpRequest request) {
    if (!lane->client)
        lane->client = std::make_unique<HttpClient>();
    lane->running.emplace(id, request.cancel);
    std::optional<HttpResponse> response;
    std::exception_ptr failure;
    try {
        response = co_await lane->client->send(std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    lane->running.erase(id);
    QMetaObject::invokeMethod(
        &state->home,
        [state, id, response = std::move(response), failure]() mutable {
            state->answered(id, std::move(response), failure);
        },
        Qt::QueuedConnection);
    if (lane->closing)
        lane->closeWhenIdle();
}

HttpClientPool::HttpClientPool(int threads)
    : m_state(std::make_unique<State>()) {
    for (int i = 0; i < std::max(1, threads); ++i) {
        auto lane = std::make_unique<Lane>();
        lane->thread.setObjectName(QStringLiteral("dadav-http"));
        lane->context.moveToThread(&lane->thread);
        lane->thread.start();
        m_state->lanes.push_back(std::move(lane));
    }
}

HttpClientPool::~HttpClientPool() {
    for (const auto& each : m_state->lanes) {
        Lane* lane = each.get();
        QMetaObject::invokeMethod(
            &lane->context,
            [lane] {
                lane->closing = true;
                // A copy: a cancelled exchange may end, and leave the map, inside its cancel.
                const auto running = lane->running;
                for (const auto& [id, token] : running)
                    CancelToken(token).cancel(kPoolClosed);
                lane->closeWhenIdle();
            },
            Qt::QueuedConnection);
    }
    for (const auto& lane : m_state->lanes)
        lane->thread.wait();
    // Answers still on their way home are dropped with the pool; their callers hear of the close.
    auto pending = std::exchange(m_state->pending, {});
    for (auto& [id, each] : pending) {
        each.caller.unlisten(each.listening);
        each.done.fail(std::make_exception_ptr(HttpCancelledException(kPoolClosed)));
    }
}

QCoro::Task<HttpResponse> HttpClientPool::send(HttpRequest request) {
    State* state = m_state.get();
    Lane* lane = std::min_element(state->lanes.begin(), state->lanes.end(), [](const auto& a, const auto& b) {
                     return a->busy < b->busy;
                 })->get();
    ++lane->busy;
    const quint64 id = state->next++;
    State::Pending& pending = state->pending[id];
    pending.lane = lane;
    pending.caller = request.cancel;
    // The lane's own token for the exchange: only the lane's thread reads or cancels it.
    CancelToken remote;
    request.cancel = remote;
    pending.listening = pending.caller.listen([context = QPointer<QObject>(&lane->context),
                                               remote](const QString& reason) {
        if (context)
            QMetaObject::invokeMethod(
                context.data(), [remote, reason]() mutable { remote.cancel(reason); }, Qt::QueuedConnection);
    });
    const SharedFuture<HttpResponse> answer = pending.done.future();
    QMetaObject::invokeMethod(
        &lane->context,
        [lane, state, id, request = std::move(request)]() mutable {
            (void)exchange(lane, state, id, std::move(request));
        },
        Qt::QueuedConnection);
    // Nothing of the pool is touched past this point: it may be gone when the answer comes.
    co_return co_await answer;
}

} // namespace dadav
