// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/method_channel.h"

#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace dadav::engine {
namespace {

using test::drainEvents;

TEST(MethodChannel, DeliversCallsAndRepliesOnlyFromTheEventLoop) {
    MessengerLink link;
    MethodChannel hostSide(link.host(), QStringLiteral("app.dadav/test"));
    MethodChannel appSide(link.app(), QStringLiteral("app.dadav/test"));
    std::optional<MethodCall> received;
    hostSide.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        received = call;
        result->success(EncodableValue(std::int32_t{1}));
    });
    std::optional<MethodResponse> response;
    appSide.invokeMethod(QStringLiteral("ping"), EncodableValue(true),
                         [&](const MethodResponse& r) { response = r; });

    EXPECT_FALSE(received) << "a call must not be delivered inside invokeMethod";
    drainEvents();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->method, QStringLiteral("ping"));
    EXPECT_EQ(received->arguments, EncodableValue(true));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->kind, MethodResponse::Kind::Success);
    EXPECT_TRUE(response->value.is<std::int32_t>()) << "an integer reply must not turn into a bool";
}

TEST(MethodChannel, AnswersEveryCallExactlyOnce) {
    MessengerLink link;
    MethodChannel hostSide(link.host(), QStringLiteral("c"));
    MethodChannel appSide(link.app(), QStringLiteral("c"));
    std::unique_ptr<MethodResult> kept;
    hostSide.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        if (call.method == QLatin1String("twice")) {
            result->success(EncodableValue(QStringLiteral("first")));
            result->error(QStringLiteral("late"), QStringLiteral("ignored"));
        } else if (call.method == QLatin1String("dropped")) {
            // Dropped without an answer.
        } else {
            kept = std::move(result);
        }
    });
    std::vector<std::pair<QString, MethodResponse>> responses;
    auto collect = [&](const char* name) {
        appSide.invokeMethod(QString::fromLatin1(name), {}, [&, name](const MethodResponse& r) {
            responses.emplace_back(QString::fromLatin1(name), r);
        });
    };
    collect("twice");
    collect("dropped");
    collect("kept");
    drainEvents();
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].second.kind, MethodResponse::Kind::Success);
    EXPECT_EQ(responses[1].first, QStringLiteral("dropped"));
    EXPECT_EQ(responses[1].second.kind, MethodResponse::Kind::NotImplemented);

    // A reply given later, from another thread, still arrives once on the loop.
    ASSERT_TRUE(kept);
    std::thread([&] { kept->error(QStringLiteral("code"), QStringLiteral("message")); }).join();
    kept.reset();
    drainEvents();
    ASSERT_EQ(responses.size(), 3u);
    EXPECT_EQ(responses[2].second.kind, MethodResponse::Kind::Error);
    EXPECT_EQ(responses[2].second.errorCode, QStringLiteral("code"));
}

TEST(MethodChannel, AChannelWithoutAHandlerAnswersNotImplemented) {
    MessengerLink link;
    MethodChannel appSide(link.app(), QStringLiteral("app.dadav/vazez_live"));
    std::optional<MethodResponse> response;
    appSide.invokeMethod(QStringLiteral("isActive"), {}, [&](const MethodResponse& r) { response = r; });
    drainEvents();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->kind, MethodResponse::Kind::NotImplemented);
}

TEST(MethodChannel, HandlersOnBothEndsOfOneChannelStayApart) {
    MessengerLink link;
    MethodChannel hostSide(link.host(), QStringLiteral("app.dadav/desktop_window"));
    MethodChannel appSide(link.app(), QStringLiteral("app.dadav/desktop_window"));
    QStringList seen;
    hostSide.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        seen << QStringLiteral("host:") + call.method;
        result->success();
    });
    appSide.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        seen << QStringLiteral("app:") + call.method;
        result->success();
    });
    appSide.invokeMethod(QStringLiteral("activate"));
    hostSide.invokeMethod(QStringLiteral("vazezShortcut"));
    drainEvents();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("host:activate"), QStringLiteral("app:vazezShortcut")}));
}

TEST(MethodChannel, ClosingTheLinkDropsQueuedWorkAndLaterReplies) {
    auto link = std::make_unique<MessengerLink>();
    MethodChannel hostSide(link->host(), QStringLiteral("c"));
    MethodChannel appSide(link->app(), QStringLiteral("c"));
    std::unique_ptr<MethodResult> kept;
    hostSide.setMethodCallHandler(
        [&](const MethodCall&, std::unique_ptr<MethodResult> result) { kept = std::move(result); });
    int responses = 0;
    appSide.invokeMethod(QStringLiteral("a"), {}, [&](const MethodResponse&) { ++responses; });
    drainEvents();
    ASSERT_TRUE(kept);
    appSide.invokeMethod(QStringLiteral("b"), {}, [&](const MethodResponse&) { ++responses; });
    link->close();
    kept->success();
    appSide.invokeMethod(QStringLiteral("c"), {}, [&](const MethodResponse&) { ++responses; });
    drainEvents();
    EXPECT_EQ(responses, 0);
}

TEST(MethodChannel, UndecodableCallsAndRepliesAreAnsweredNotCrashed) {
    MessengerLink link;
    MethodChannel hostSide(link.host(), QStringLiteral("c"));
    bool called = false;
    hostSide.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult>) { called = true; });
    std::optional<QByteArray> reply;
    link.app().send(QStringLiteral("c"), QByteArray::fromHex("ff"), [&](const QByteArray& r) { reply = r; });
    link.host().setMessageHandler(QStringLiteral("d"),
                                  [](const QByteArray&, BinaryReply r) { r(QByteArray::fromHex("07")); });
    MethodChannel appD(link.app(), QStringLiteral("d"));
    std::optional<MethodResponse> response;
    appD.invokeMethod(QStringLiteral("x"), {}, [&](const MethodResponse& r) { response = r; });
    drainEvents();
    EXPECT_FALSE(called);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->isEmpty());
    ASSERT_TRUE(response);
    EXPECT_EQ(response->kind, MethodResponse::Kind::Error);
    EXPECT_EQ(response->errorCode, QStringLiteral("invalid_reply"));
}

} // namespace
} // namespace dadav::engine
