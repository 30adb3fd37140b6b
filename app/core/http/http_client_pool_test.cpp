// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/http/http_client_pool.h"

#include "core/http/http_client.h"
#include "core/http/http_errors.h"
#include "testing/run_task.h"
#include "testing/scripted_http_server.h"

#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using dadav::test::runTask;
using dadav::test::ScriptedHttpServer;
using dadav::test::ScriptedResponse;

namespace dadav {
namespace {

// The thread is read after the co_await, so it is the one the coroutine was resumed on, which is
// where the pool handed the answer back. The pool is held by reference and must be alive when the
// call starts.
QCoro::Task<std::pair<QByteArray, QThread*>> bodyAndThread(HttpClientPool& pool, HttpRequest request) {
    const HttpResponse response = co_await pool.send(std::move(request));
    co_return std::pair{response.body, QThread::currentThread()};
}

TEST(HttpClientPoolTest, EachAnswerReachesItsOwnCallerOnTheCallersThread) {
    ScriptedHttpServer server;
    constexpr int kRequests = 20;
    for (int i = 0; i < kRequests; ++i)
        server.on("GET", u"/photo/%1"_s.arg(i), ScriptedResponse::text(200, QByteArray::number(i)));
    // Twenty calls share three threads. No answer comes home while the loop below is still
    // sending, so the busy counts just rise and the least-busy choice deals out 7, 7 and 6.
    HttpClientPool pool(3);
    std::vector<QCoro::Task<std::pair<QByteArray, QThread*>>> calls;
    for (int i = 0; i < kRequests; ++i) {
        QUrl url = server.url();
        url.setPath(u"/photo/%1"_s.arg(i));
        // A QCoro task starts running when it is made, so all the requests are under way before
        // the first is awaited.
        calls.push_back(bodyAndThread(pool, HttpRequest::get(url)));
    }
    for (int i = 0; i < kRequests; ++i) {
        // Waits in sending order, whatever order the answers arrive in; an answer that came early
        // stays in its task until its turn.
        const auto [body, thread] = runTask(std::move(calls[size_t(i)]));
        EXPECT_EQ(body, QByteArray::number(i));
        EXPECT_EQ(thread, QThread::currentThread());
    }
    EXPECT_EQ(server.requests().size(), kRequests);
}

// A request that went through a configured client's `outgoing` is sent by the pool's plain clients
// as that client would send it, and fails by that client's status rule.
TEST(HttpClientPoolTest, AnOutgoingRequestCarriesItsClientsRules) {
    ScriptedHttpServer server;
    server.on("GET", u"/base/items"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    server.on("GET", u"/base/gone"_s, ScriptedResponse::text(404, "gone"));
    HttpClientOptions options;
    options.baseUrl = server.url();
    options.baseUrl.setPath(u"/base/"_s);
    options.defaultHeaders.set("Accept", "application/json");
    options.defaultHeaders.set("X-Client", "desk");
    HttpClient client(options);
    client.addInterceptor({.onRequest = [](HttpRequest& r) { r.headers.set("Authorization", "Bearer t"); }});
    HttpClientPool pool(2);

    HttpRequest items = HttpRequest::get(QUrl(u"/items?a=1"_s));
    items.headers.set("x-client", "own"); // the request's own header stands over the default
    // `outgoing` runs here, on the test's thread, before the pool sees the request. The pool's
    // clients have no base address, so the address must be absolute by then.
    const HttpResponse answer = runTask(pool.send(client.outgoing(std::move(items))));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json(), Json::parse(R"({"ok":true})"));
    const auto& sent = server.last();
    EXPECT_EQ(sent.path, u"/base/items"_s);
    EXPECT_EQ(sent.query, u"a=1"_s);
    EXPECT_EQ(sent.header("Accept"), "application/json");
    EXPECT_EQ(sent.header("X-Client"), "own");
    EXPECT_EQ(sent.header("Authorization"), "Bearer t");

    try {
        runTask(pool.send(client.outgoing(HttpRequest::get(QUrl(u"/gone"_s)))));
        FAIL() << "no exception";
    } catch (const HttpStatusException& e) {
        // The failure is caught on the lane's thread, carried home as an exception_ptr and
        // rethrown with its type kept, so the status can still be read.
        EXPECT_EQ(e.status(), 404);
    }
}

TEST(HttpClientPoolTest, TheCallersCancelAndThePoolsCloseStopRunningExchanges) {
    ScriptedHttpServer server;
    server.on("GET", u"/slow"_s, ScriptedResponse{200, {}, "late", 5s});
    QUrl slow = server.url();
    slow.setPath(u"/slow"_s);

    HttpClientPool pool(1);
    HttpRequest request = HttpRequest::get(slow);
    // Taken before the request is moved away; the copy cancels the same exchange.
    CancelToken token = request.cancel;
    QTimer::singleShot(50ms, [token]() mutable { token.cancel(u"screen closed"_s); });
    try {
        // The limit of 3 s is shorter than the server's delay of 5 s, so waiting for the late
        // answer cannot pass for a cancellation.
        runTask(pool.send(std::move(request)), 3s);
        FAIL() << "no exception";
    } catch (const HttpCancelledException& e) {
        // The reason crosses threads: the listener on the caller's token posts it to the lane,
        // which cancels its own token with the same text.
        EXPECT_EQ(e.reason(), u"screen closed"_s);
    }

    HttpRequest early = HttpRequest::get(slow);
    early.cancel.cancel(u"before"_s);
    EXPECT_THROW(runTask(pool.send(std::move(early)), 3s), HttpCancelledException);

    // Closed with an exchange running: it fails at once, it does not wait out the server.
    server.clearRequests();
    // The recorded requests were cleared first, or those of the earlier pool could meet the wait
    // for exactly one below.
    auto closing = std::make_unique<HttpClientPool>(2);
    auto running = closing->send(HttpRequest::get(slow));
    // Makes sure the exchange has reached the server, so that the close meets a running request
    // and not one still queued for its lane.
    ASSERT_TRUE(test::processEventsUntil([&] { return server.requests().size() == 1; }, 3s));
    closing.reset();
    // The task outlives its pool: the destructor has already failed its future, and the coroutine
    // touches nothing of the pool when it resumes.
    EXPECT_THROW(runTask(std::move(running), 1s), HttpCancelledException);
}

} // namespace
} // namespace dadav
