// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/run_task.h"
#include "testing/scripted_http_server.h"

#include "core/async/future.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

namespace dadav::test {
namespace {

using namespace std::chrono_literals;

QCoro::Task<std::pair<int, QByteArray>> post(QNetworkAccessManager& nam, QUrl url, QByteArray body) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    request.setRawHeader("apikey", "anon");
    std::unique_ptr<QNetworkReply> reply(co_await nam.post(request, body));
    co_return std::pair{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

TEST(ScriptedHttpServer, AnswersAsScriptedAndRecordsTheRequest) {
    ScriptedHttpServer server;
    server.on("POST", QStringLiteral("/rest/v1/knives"), ScriptedResponse::json(201, R"([{"id":"k1"}])"));
    server.onceThen("POST", QStringLiteral("/rest/v1/knives"), ScriptedResponse::json(503, "{}"));
    QNetworkAccessManager nam;
    QUrl url = server.url();
    url.setPath(QStringLiteral("/rest/v1/knives"));
    url.setQuery(QStringLiteral("select=*&name=eq.a%2Cb"));

    EXPECT_EQ(runTask(post(nam, url, R"({"name":"a"})")).first, 503);
    const auto [status, body] = runTask(post(nam, url, R"({"name":"a"})"));
    EXPECT_EQ(status, 201);
    EXPECT_EQ(body, R"([{"id":"k1"}])");
    ASSERT_EQ(server.requests().size(), 2);
    const auto& r = server.last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, QStringLiteral("/rest/v1/knives"));
    EXPECT_EQ(r.query, QStringLiteral("select=*&name=eq.a%2Cb"));
    EXPECT_EQ(r.header("APIKEY"), "anon");
    EXPECT_EQ(r.body, R"({"name":"a"})");

    url.setPath(QStringLiteral("/elsewhere"));
    EXPECT_EQ(runTask(post(nam, url, {})).first, 404);
}

TEST(RunTask, GivesUpAfterItsLimitAndRethrowsErrors) {
    Completer<void> never;
    auto forever = [](SharedFuture<void> f) -> QCoro::Task<void> { co_await f; }(never.future());
    EXPECT_THROW(runTask(std::move(forever), 50ms), TaskDidNotFinish);
    auto failing = []() -> QCoro::Task<int> {
        throw std::logic_error("bad");
        co_return 0;
    }();
    EXPECT_THROW((void)runTask(std::move(failing)), std::logic_error);
    never.complete(); // lets the abandoned coroutine finish and free itself
    drainEvents();
}

} // namespace
} // namespace dadav::test
