// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/close/desktop_close_handler.h"

#include "core/async/future.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace dadav;
using namespace dadav::engine;
using namespace std::chrono_literals;

namespace {

class DesktopCloseHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerDesktopCloseHandler(link.app(), [this] { return registry.requestExit(); });
    }

    // Sends the host's question; the answer arrives later on the event loop.
    std::shared_ptr<std::optional<MethodResponse>> ask(const QString& method = QStringLiteral("requestClose"),
                                                       const EncodableValue& arguments = {}) {
        auto answer = std::make_shared<std::optional<MethodResponse>>();
        MethodChannel(link.host(), kDesktopCloseChannel)
            .invokeMethod(method, arguments,
                          [answer](const MethodResponse& response) { *answer = response; });
        return answer;
    }

    static std::optional<bool> answered(const std::shared_ptr<std::optional<MethodResponse>>& answer) {
        EXPECT_TRUE(dadav::test::processEventsUntil([&] { return answer->has_value(); }, 2s));
        if (!answer->has_value() || (*answer)->kind != MethodResponse::Kind::Success)
            return std::nullopt;
        const bool* value = (*answer)->value.get<bool>();
        return value ? std::optional<bool>(*value) : std::nullopt;
    }

    MessengerLink link;
    CloseVetoRegistry registry;
};

} // namespace

TEST_F(DesktopCloseHandlerTest, ClosesWhenNoScreenVetoes) {
    EXPECT_EQ(answered(ask()), true);
    // A second question after the first finished is answered again.
    EXPECT_EQ(answered(ask()), true);
}

TEST_F(DesktopCloseHandlerTest, RefusesAQuestionWithArguments) {
    EXPECT_EQ(answered(ask(QStringLiteral("requestClose"), EncodableValue(true))), false);
    EXPECT_EQ(answered(ask(QStringLiteral("requestClose"), EncodableValue(EncodableMap{}))), false);
}

TEST_F(DesktopCloseHandlerTest, OtherMethodsAreNotImplemented) {
    for (const char* method : {"close", "RequestClose", "requestclose", ""}) {
        SCOPED_TRACE(method);
        auto answer = ask(QString::fromLatin1(method));
        ASSERT_TRUE(dadav::test::processEventsUntil([&] { return answer->has_value(); }, 2s));
        EXPECT_EQ((*answer)->kind, MethodResponse::Kind::NotImplemented);
    }
}

TEST_F(DesktopCloseHandlerTest, QuestionsAnsweredFalseAtOnceDoNotAskTheScreens) {
    int asked = 0;
    Completer<bool> member;
    const auto veto = registry.add([&]() -> QCoro::Task<bool> {
        ++asked;
        co_return co_await member.future();
    });
    EXPECT_EQ(answered(ask(QStringLiteral("requestClose"), EncodableValue(QStringLiteral("now")))), false);
    EXPECT_EQ(asked, 0);
    auto first = ask();
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return asked == 1; }, 2s));
    EXPECT_EQ(answered(ask()), false);
    EXPECT_EQ(answered(ask(QStringLiteral("requestClose"), EncodableValue(false))), false);
    EXPECT_EQ(asked, 1);
    member.complete(false);
    EXPECT_EQ(answered(first), false);
}

TEST_F(DesktopCloseHandlerTest, AScreenThatRefusesKeepsTheAppOpenUntilItGoes) {
    int asked = 0;
    {
        const auto veto = registry.add([&]() -> QCoro::Task<bool> {
            ++asked;
            co_return false;
        });
        EXPECT_EQ(answered(ask()), false);
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(registry.size(), 0);
    EXPECT_EQ(answered(ask()), true);
}

TEST_F(DesktopCloseHandlerTest, ScreensAreAskedInOrderAndTheFirstRefusalStops) {
    QStringList asked;
    const auto first = registry.add([&]() -> QCoro::Task<bool> {
        asked.append(QStringLiteral("first"));
        co_return true;
    });
    const auto second = registry.add([&]() -> QCoro::Task<bool> {
        asked.append(QStringLiteral("second"));
        co_return false;
    });
    const auto third = registry.add([&]() -> QCoro::Task<bool> {
        asked.append(QStringLiteral("third"));
        co_return true;
    });
    EXPECT_EQ(answered(ask()), false);
    EXPECT_EQ(asked, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

TEST_F(DesktopCloseHandlerTest, AnEarlierQuestionStillRunningMakesTheNextOneFalse) {
    Completer<bool> member;
    const auto veto = registry.add([&]() -> QCoro::Task<bool> { co_return co_await member.future(); });
    auto first = ask();
    dadav::test::drainEvents();
    EXPECT_FALSE(first->has_value());
    EXPECT_EQ(answered(ask()), false);
    member.complete(true);
    EXPECT_EQ(answered(first), true);
}

TEST_F(DesktopCloseHandlerTest, AFailingExitRequestAnswersFalseAndDoesNotBlockTheNext) {
    bool fail = true;
    const auto veto = registry.add([&]() -> QCoro::Task<bool> {
        if (fail)
            throw std::runtime_error("dialog failed");
        co_return true;
    });
    EXPECT_EQ(answered(ask()), false);
    fail = false;
    EXPECT_EQ(answered(ask()), true);
}
