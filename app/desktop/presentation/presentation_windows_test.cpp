// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/presentation/presentation_windows.h"

#include "core/errors/errors.h"
#include "desktop/channels/host_channels.h"
#include "desktop/presentation/presentation_arguments.h"
#include "engine/binary_messenger.h"
#include "testing/run_task.h"
#include "testing/scripted_host_channel.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace std::chrono_literals;

// Exercises the open and close requests against a scripted host at the other end of a messenger
// link, so that both what is sent and how answers come back can be checked. The usual order is to
// script an answer, run the coroutine to its end with runTask, and then read the recorded calls or
// the exception. One test holds the answer back instead, to look at the task while it is
// suspended.
const QString kPresentationChannel = QStringLiteral("app.dadav/presentation_windows");
// Both tokens are valid, with 21 characters each, and they differ, so a request that swapped the
// two fields would not compare equal.
const QString kToken = QStringLiteral("show_token-0123456789");
const QString kAudience = QStringLiteral("AUDIENCE-token_abcdef");

class PresentationWindowsTest : public ::testing::Test {
protected:
    // Runs the task to its end and lets its exception through, which the try blocks below rely on.
    void open(const QString& kind, const QString& token, const QString& title,
              std::optional<QString> audience) {
        test::runTask(openDesktopPresentationWindow(link.app(), kind, token, title, std::move(audience)));
    }

    // Spells the expected map out by hand instead of taking it from the code under test, so a
    // renamed key or a missing entry shows as a difference.
    static engine::EncodableValue request(const QString& kind, const QString& token, const QString& title,
                                          const QString& audience) {
        return engine::EncodableMap{
            {QStringLiteral("kind"), kind},
            {QStringLiteral("token"), token},
            {QStringLiteral("title"), title},
            {QStringLiteral("audienceToken"), audience},
        };
    }

    // The link has to be declared before the host channel: members are initialised in this order,
    // and the channel is built from the link's host end.
    engine::MessengerLink link;
    test::ScriptedHostChannel host{link.host(), kPresentationChannel};
};

TEST_F(PresentationWindowsTest, AnInvalidRequestFailsBeforeAnythingIsSent) {
    // A success is scripted on purpose: a request that slipped past the checks would then complete
    // and reach ADD_FAILURE, not end in some error of the host.
    host.answerValue(QStringLiteral("open"), engine::EncodableValue());
    struct Case {
        const char* name;
        QString kind;
        QString token;
        QString title;
        std::optional<QString> audience;
    };
    // A title that passes, so that the cases about the kind and the tokens have only one reason to
    // fail.
    const QString title = QStringLiteral("Tier board · Friday show");
    // Each case breaks one rule and keeps the other texts valid. Several sit one step past a
    // limit: 15 characters for a token, 121 units for a title, and 61 emoji, which take two UTF-16
    // units each and so count 122. The audience token of 16 spaces is long enough, so only its
    // characters can be refused.
    const Case cases[] = {
        {"unknown kind", QStringLiteral("studio"), kToken, title, std::nullopt},
        {"kind in another case", QStringLiteral("Wheel"), kToken, title, std::nullopt},
        {"no kind", QString(), kToken, title, std::nullopt},
        {"short token", QStringLiteral("tiers"), QString(15, u'a'), title, std::nullopt},
        {"token with a dot", QStringLiteral("tiers"), QStringLiteral("show.token-0123456789"), title,
         std::nullopt},
        {"bad audience token", QStringLiteral("tiers"), kToken, title, QStringLiteral("short")},
        {"audience token of spaces", QStringLiteral("tiers"), kToken, title, QString(16, u' ')},
        {"empty title", QStringLiteral("tiers"), kToken, QString(), std::nullopt},
        {"title of spaces", QStringLiteral("tiers"), kToken, QStringLiteral("   "), std::nullopt},
        {"title of 121 units", QStringLiteral("tiers"), kToken, QString(121, u'T'), std::nullopt},
        {"title of 61 emoji", QStringLiteral("tiers"), kToken, QStringLiteral("\U0001F52A").repeated(61),
         std::nullopt},
        {"title with a tab", QStringLiteral("tiers"), kToken, QStringLiteral("Tier\tboard"), std::nullopt},
        {"title with a line break", QStringLiteral("tiers"), kToken, QStringLiteral("Tier board\n"),
         std::nullopt},
        {"title with DEL", QStringLiteral("tiers"), kToken, QStringLiteral("Tier board\x7f"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            open(c.kind, c.token, c.title, c.audience);
            // ADD_FAILURE records the failure without leaving the test, so the remaining cases
            // still run.
            ADD_FAILURE() << "an invalid request was taken";
        } catch (const ArgumentError& error) {
            EXPECT_STREQ(error.what(), "Invalid desktop presentation request.");
        }
    }
    // Checked once after the loop, because the channel's record covers all the cases.
    EXPECT_TRUE(host.calls().empty()) << "an invalid request reached the host";
}

TEST_F(PresentationWindowsTest, AValidRequestSendsFourTextsAndWaitsForTheHost) {
    // No answer goes out until release, which leaves the task suspended in callHost.
    host.hold(QStringLiteral("open"));
    bool opened = false;
    auto opening = [&]() -> QCoro::Task<void> {
        co_await openDesktopPresentationWindow(link.app(), QStringLiteral("tiers"), kToken,
                                               QStringLiteral("  Tier board  "), kAudience);
        opened = true;
    }();
    // First the request has to arrive at the host. The remaining events are then drained, so that
    // a task which did not wait for the answer would have had its chance to finish before opened
    // is read.
    ASSERT_TRUE(test::processEventsUntil([&] { return host.held(QStringLiteral("open")) == 1; }, 2s));
    test::drainEvents();
    EXPECT_FALSE(opened) << "done before the host answered";
    ASSERT_TRUE(host.release(QStringLiteral("open"), engine::MethodResponse::success({})));
    test::runTask(std::move(opening));
    EXPECT_TRUE(opened);

    // Fatal on a mismatch, since the next lines index the first call.
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].method, QStringLiteral("open"));
    // The title goes as it was given; the host trims nothing either.
    EXPECT_EQ(host.calls()[0].arguments,
              request(QStringLiteral("tiers"), kToken, QStringLiteral("  Tier board  "), kAudience));
}

TEST_F(PresentationWindowsTest, EveryKindOpensAndAnAbsentAudienceTokenGoesAsAnEmptyText) {
    host.answerValue(QStringLiteral("open"), engine::EncodableValue());
    const QString longest = QStringLiteral("\U0001F52A").repeated(60); // 120 UTF-16 units
    for (const QString& kind : kPresentationKinds)
        open(kind, kToken, longest, std::nullopt);
    // The upper limits are still accepted: 256 characters for a token and 120 units for a title.
    // Here the audience token is an empty text, not an absent one, and has to give the same
    // request.
    open(QStringLiteral("carry"), QString(256, u'z'), QString(120, u'T'), QString());

    // One call for each kind plus the one above. The loop relies on the calls being recorded in
    // the order in which they were sent.
    ASSERT_EQ(host.calls().size(), size_t(kPresentationKinds.size()) + 1);
    for (qsizetype i = 0; i < kPresentationKinds.size(); ++i)
        EXPECT_EQ(host.calls()[size_t(i)].arguments,
                  request(kPresentationKinds[i], kToken, longest, QString()));
    EXPECT_EQ(host.calls().back().arguments,
              request(QStringLiteral("carry"), QString(256, u'z'), QString(120, u'T'), QString()));
}

TEST_F(PresentationWindowsTest, TheHostsRefusalsArePassedOn) {
    struct Case {
        engine::MethodResponse response;
        HostCallError::Kind kind;
        QString code;
    };
    // The host's error codes have to come through unchanged. The last response carries no code, so
    // the error is expected to supply not_implemented itself and to differ in its kind as well.
    const Case cases[] = {
        {engine::MethodResponse::error(QStringLiteral("open_failed"),
                                       QStringLiteral("The presentation engine could not start.")),
         HostCallError::Kind::Error, QStringLiteral("open_failed")},
        {engine::MethodResponse::error(
             QStringLiteral("update_pending"),
             QStringLiteral("Finish or cancel the update before opening another view.")),
         HostCallError::Kind::Error, QStringLiteral("update_pending")},
        {engine::MethodResponse::error(QStringLiteral("window_unavailable"),
                                       QStringLiteral("Presentation windows are closing.")),
         HostCallError::Kind::Error, QStringLiteral("window_unavailable")},
        {engine::MethodResponse::notImplemented(), HostCallError::Kind::NotImplemented,
         QStringLiteral("not_implemented")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        // All cases share one host, so the answer is scripted anew before each open.
        host.answer(QStringLiteral("open"), c.response);
        try {
            open(QStringLiteral("versus"), kToken, QStringLiteral("This or That"), std::nullopt);
            ADD_FAILURE() << "a refused open passed as done";
        } catch (const HostCallError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.code(), c.code);
        }
    }
}

TEST_F(PresentationWindowsTest, ClosingAllAsksTheHostOnceAndPassesItsRefusalOn) {
    host.answerValue(QStringLiteral("closeAll"), engine::EncodableValue());
    test::runTask(closeAllDesktopPresentationWindows(link.app()));
    // Counted here, before the second close further down adds another call.
    EXPECT_EQ(host.count(QStringLiteral("closeAll")), 1);
    // The empty argument of closeAll reaches the host as a null value, not as an empty map.
    EXPECT_TRUE(host.calls().front().arguments.isNull());

    // From here the same method answers with an error, and a close that swallowed it would run
    // into ADD_FAILURE.
    host.answerError(QStringLiteral("closeAll"), QStringLiteral("window_unavailable"),
                     QStringLiteral("The studio window is closing."));
    try {
        test::runTask(closeAllDesktopPresentationWindows(link.app()));
        ADD_FAILURE() << "a refused close passed as done";
    } catch (const HostCallError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("window_unavailable"));
    }
}

} // namespace
} // namespace dadav
