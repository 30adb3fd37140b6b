// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/capture/desktop_capture.h"

#include "core/errors/errors.h"
#include "desktop/channels/host_channels.h"
#include "engine/binary_messenger.h"
#include "testing/fake_clipboard_image.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_host_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace dadav {
namespace {

using namespace std::chrono_literals;
using engine::EncodableValue;
using engine::MethodResponse;

// Runs the screen capture and the hot-key registration against a scripted host, a clock moved by
// hand and a fake clipboard, so no real clipping tool is needed. A task is launched with start,
// which collects its end in a shared Outcome; meanwhile the test releases held host answers, runs
// the event loop and advances the clock to push the task on. The host records the calls it gets,
// and the assertions read their order and arguments back. The code under test keeps process-wide
// state: a capture left unfinished would make later ones return none at once, and a handler left
// behind would reach into a finished test.
const QString kHidden = QStringLiteral("setCaptureHidden");
const QString kStart = QStringLiteral("startCapture");
const QString kStatus = QStringLiteral("captureStatus");
const QString kEnable = QStringLiteral("setVazezShortcutEnabled");

EncodableValue text(const char* value) {
    return EncodableValue(QString::fromLatin1(value));
}

template <typename T>
struct Outcome {
    // Set last, once value or error is in place, so a test that sees it may read either.
    bool done = false;
    // For a capture this is an optional within an optional: the outer one is empty after a
    // failure, the inner one when the capture ended without an image.
    std::optional<T> value;
    std::exception_ptr error;
};

// Holds the outcome by shared pointer in its own frame, so it can still write there if the test
// has already let go. No exception leaves it; each ends up in `error`.
template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

// QCoro tasks run at once up to their first suspension, so a task that never has to wait is
// already done when this returns. Dropping the returned task does not cancel it.
template <typename T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
    auto out = std::make_shared<Outcome<T>>();
    (void)drive(std::move(task), out);
    return out;
}

// The prefix tells the kinds of failure apart: a FormatError gives its bare sentence, a
// HostCallError "host:" and its code. Comparing with a bare sentence therefore checks the type
// too.
template <typename T>
QString failureOf(const Outcome<T>& outcome) {
    if (!outcome.error)
        return QStringLiteral("<no failure>");
    try {
        std::rethrow_exception(outcome.error);
    } catch (const FormatError& error) {
        return QString::fromStdString(error.what());
    } catch (const HostCallError& error) {
        return QStringLiteral("host:") + error.code();
    } catch (const std::exception& error) {
        return QStringLiteral("other:") + QString::fromStdString(error.what());
    }
}

class DesktopCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.answerValue(kHidden, EncodableValue());
        host.answerValue(kStart, EncodableValue());
        // Status polls stay open until a test releases them, which lets it decide what happens
        // between two polls; hiding and starting are answered at once.
        host.hold(kStatus);
        clipboard.setImage(QByteArray("png bytes"));
    }

    // The enable call is scripted anew because a test may have left it on hold. Its timeout runs
    // on the manual clock, which nothing moves here, so a held call would never end.
    void TearDown() override {
        // The hot-key slot is the process's: leave it empty for the next test.
        host.answerValue(kEnable, EncodableValue(true));
        (void)test::runTask(setDesktopVazezShortcutHandler(link.app(), clock, {}));
    }

    std::shared_ptr<Outcome<std::optional<QByteArray>>> capture(bool hide = true) {
        return start(captureDesktopRegion(link.app(), clock, clipboard, hide));
    }

    // Answers the capture's status polls in order (the last answer repeats), moving the clock by one
    // poll interval after each, until the capture ends. Gives the number of polls answered.
    template <typename T>
    int answerPolls(const Outcome<T>& outcome, const std::vector<EncodableValue>& answers) {
        // `answers` must not be empty, as the index is capped at its size minus one.
        int polls = 0;
        while (!outcome.done) {
            // The 2 s are real time and only guard against a hang; the capture's own limits run on
            // the manual clock.
            const bool asked =
                test::processEventsUntil([&] { return outcome.done || host.held(kStatus) > 0; }, 2s);
            if (!asked) {
                ADD_FAILURE() << "the capture neither polled nor ended after poll " << polls;
                return polls;
            }
            if (outcome.done)
                break;
            const auto& answer = answers[std::min<std::size_t>(polls, answers.size() - 1)];
            ++polls;
            // Counted before the answer goes out, so that a new sleep can be told from others
            // already pending on the clock, such as a registration's timeout.
            const std::size_t sleeping = clock.pendingSleeps();
            host.release(kStatus, MethodResponse::success(answer));
            (void)test::processEventsUntil([&] { return outcome.done || clock.pendingSleeps() > sleeping; },
                                           2s);
            // The clock moves only after the capture has gone to sleep. Moved earlier, the step
            // would be lost to that sleep and the capture would wait on.
            if (!outcome.done)
                clock.advance(kCapturePollInterval);
        }
        return polls;
    }

    [[nodiscard]] std::vector<bool> hiddenCalls() const {
        // Covers the whole test so far, not just the last capture. An argument that is not a bool
        // is listed as false.
        std::vector<bool> flags;
        for (const auto& call : host.calls())
            if (call.method == kHidden)
                flags.push_back(call.arguments.get<bool>() && *call.arguments.get<bool>());
        return flags;
    }

    // The host presses the hot key; gives its answer.
    std::optional<MethodResponse> press(const QString& method = QStringLiteral("vazezShortcut")) {
        // Shared with the callback, which could still run after a wait that gave up.
        auto answer = std::make_shared<std::optional<MethodResponse>>();
        engine::MethodChannel(link.host(), kDesktopWindowChannel)
            .invokeMethod(method, {}, [answer](const MethodResponse& response) { *answer = response; });
        EXPECT_TRUE(test::processEventsUntil([&] { return answer->has_value(); }, 2s));
        return *answer;
    }

    // Declared before `host`, which is built on one of its ends, and so also destroyed after it.
    engine::MessengerLink link;
    test::ScriptedHostChannel host{link.host(), kDesktopWindowChannel};
    test::ManualClock clock;
    test::FakeClipboardImage clipboard;
};

TEST_F(DesktopCaptureTest, FollowsTheToolToItsEnd) {
    // Poll n comes after n - 1 waits of 200 ms, so the 76th is at 75 x 200 = 15,000 ms. It already
    // reports "selecting", and the limit is only checked on a poll that does not see the tool.
    std::vector<EncodableValue> slowTool(75, text("waiting"));
    slowTool.push_back(text("selecting"));
    slowTool.push_back(text("captured"));
    struct Case {
        const char* name;
        std::vector<EncodableValue> statuses;
        int polls;
        bool image;
    };
    // `polls` shows where the miss rule strikes. After "selecting", the first other answer brings
    // the misses to 1 and the second to 2, which ends the capture: three polls. An unknown string
    // and a value that is no string both count as misses, while "selecting" sets the count back to
    // 0.
    const std::vector<Case> cases{
        {"captured", {text("waiting"), text("selecting"), text("captured")}, 3, true},
        // Escape in the tool: seen, then two answers without it.
        {"cancelled", {text("selecting"), text("waiting"), text("waiting")}, 3, false},
        {"any other answer is a miss", {text("selecting"), text("closed"), EncodableValue(true)}, 3, false},
        {"one miss between selections",
         {text("selecting"), text("waiting"), text("selecting"), text("waiting"), text("selecting"),
          text("captured")},
         6,
         true},
        // Slow to appear, but seen at its 76th poll, at 15 s.
        {"the tool shows at its last poll", slowTool, 77, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Host and clipboard keep counting across the cases, so each case is measured from its own
        // start.
        const int readsBefore = clipboard.reads();
        const std::size_t callsBefore = host.calls().size();
        auto outcome = capture();
        EXPECT_EQ(answerPolls(*outcome, c.statuses), c.polls);
        ASSERT_TRUE(outcome->done);
        ASSERT_FALSE(outcome->error) << failureOf(*outcome).toStdString();
        EXPECT_EQ(outcome->value->has_value(), c.image);
        if (c.image) {
            EXPECT_EQ(**outcome->value, QByteArray("png bytes"));
        }
        // A cancelled capture must not touch the clipboard, which may hold an older image.
        EXPECT_EQ(clipboard.reads() - readsBefore, c.image ? 1 : 0);
        // Hidden first, started, polled, restored last.
        const auto& calls = host.calls();
        // Guards the indexing below.
        ASSERT_GT(calls.size(), callsBefore + 2);
        EXPECT_EQ(calls[callsBefore].method, kHidden);
        EXPECT_EQ(calls[callsBefore + 1].method, kStart);
        EXPECT_EQ(calls.back().method, kHidden);
        EXPECT_EQ(calls.back().arguments, EncodableValue(false));
    }
    // One hide and one restore for each of the five cases, cancelled ones included.
    EXPECT_EQ(hiddenCalls(),
              (std::vector<bool>{true, false, true, false, true, false, true, false, true, false}));
}

TEST_F(DesktopCaptureTest, TheCountedLimitsEndACaptureWithTheWindowRestored) {
    // Never seen: the 76th poll is at 15 s of counted waits.
    auto never = capture();
    // The limit is checked before the sleep, so the capture fails on this very poll and not one
    // interval later.
    EXPECT_EQ(answerPolls(*never, {text("waiting")}), 76);
    EXPECT_EQ(failureOf(*never), capture_text::kToolDidNotOpen);
    EXPECT_EQ(hiddenCalls(), (std::vector<bool>{true, false}));

    // A selection left open: the 601st poll is at 120 s.
    auto open = capture();
    // 600 waits of 200 ms make 120,000 ms. The 15 s limit does not apply, since the tool was seen
    // at the first poll.
    EXPECT_EQ(answerPolls(*open, {text("selecting")}), 601);
    EXPECT_EQ(failureOf(*open), capture_text::kTimedOut);

    // Seen once, then missing: the miss rule ends it as a cancel, not the 15 s limit.
    auto seen = capture();
    std::vector<EncodableValue> late(80, text("waiting"));
    // Index 74 is the 75th poll, at 14.8 s. The 76th, at 15 s, is the first miss and the 77th the
    // second, so the capture ends as a cancel although the tool limit has passed.
    late[74] = text("selecting");
    EXPECT_EQ(answerPolls(*seen, late), 77);
    EXPECT_FALSE(seen->error);
    EXPECT_EQ(*seen->value, std::nullopt);
    EXPECT_EQ(hiddenCalls(), (std::vector<bool>{true, false, true, false, true, false}));
    EXPECT_EQ(clipboard.reads(), 0);
}

TEST_F(DesktopCaptureTest, TheSizeLimitHoldsAtItsExactEdge) {
    // Exactly 33,554,432 bytes still pass, because only a larger size is refused; one byte more
    // fails below.
    clipboard.setImage(QByteArray(kMaxDesktopCaptureBytes, 'p'));
    auto edge = capture();
    answerPolls(*edge, {text("captured")});
    ASSERT_FALSE(edge->error) << failureOf(*edge).toStdString();
    EXPECT_EQ((*edge->value)->size(), kMaxDesktopCaptureBytes);

    clipboard.setImage(QByteArray(kMaxDesktopCaptureBytes + 1, 'p'));
    auto over = capture();
    answerPolls(*over, {text("captured")});
    // The size is checked before the window is restored, so the refusal must still be followed by
    // the restoring call.
    EXPECT_EQ(failureOf(*over), capture_text::kTooLarge);
    EXPECT_EQ(hiddenCalls(), (std::vector<bool>{true, false, true, false}));

    // Captured, but nothing readable on the clipboard: no image, no message.
    clipboard.setImage(std::nullopt);
    // With hiding off no window call is made, so the count below stays at the four of the two
    // captures before.
    auto empty = capture(false);
    answerPolls(*empty, {text("captured")});
    ASSERT_FALSE(empty->error);
    EXPECT_EQ(*empty->value, std::nullopt);
    EXPECT_EQ(hiddenCalls().size(), 4u); // left alone when not hidden
}

TEST_F(DesktopCaptureTest, HostRefusalsBecomeTheMembersSentences) {
    struct Case {
        const char* name;
        MethodResponse start;
        QString failure;
    };
    // The host's own message goes to the member unchanged and an empty one is replaced by the
    // general sentence. The error code plays no part: "window_unavailable" is treated like
    // "launch_failed".
    const std::vector<Case> cases{
        {"not implemented", MethodResponse::notImplemented(), capture_text::kUnavailable},
        {"error with a message",
         MethodResponse::error(QStringLiteral("launch_failed"),
                               QStringLiteral("Windows screen clipping could not start (code 2).")),
         QStringLiteral("Windows screen clipping could not start (code 2).")},
        {"error without a message", MethodResponse::error(QStringLiteral("launch_failed"), QString()),
         capture_text::kCouldNotStart},
        {"closing",
         MethodResponse::error(QStringLiteral("window_unavailable"),
                               QStringLiteral("The studio window is closing.")),
         QStringLiteral("The studio window is closing.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.answer(kStart, c.start);
        auto outcome = capture();
        // No polls to answer here: a refused start ends the capture before the first one, as the
        // count after the loop confirms.
        ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done; }, 2s));
        EXPECT_EQ(failureOf(*outcome), c.failure);
        EXPECT_EQ(hiddenCalls().back(), false); // restored
    }
    EXPECT_EQ(host.count(kStatus), 0);

    // A failing status poll passes unchanged.
    host.answerValue(kStart, EncodableValue());
    host.answerError(kStatus, QStringLiteral("window_unavailable"),
                     QStringLiteral("The studio window is closing."));
    auto polled = capture();
    ASSERT_TRUE(test::processEventsUntil([&] { return polled->done; }, 2s));
    // The prefix shows that the failure is still a HostCallError, whereas the same code from the
    // start call above became a sentence.
    EXPECT_EQ(failureOf(*polled), QStringLiteral("host:window_unavailable"));
    EXPECT_EQ(hiddenCalls().back(), false);
}

TEST_F(DesktopCaptureTest, WithoutTheWindowChannelTheMemberReadsThatCaptureIsUnavailable) {
    engine::MessengerLink bare; // no host handler at all
    // The refusal comes from a different call each time: with hiding it is the hide call, without
    // it the start call. Both must lead to the same sentence. The second round also needs the
    // first to have cleared the running flag.
    for (const bool hide : {true, false}) {
        SCOPED_TRACE(hide);
        auto outcome = start(captureDesktopRegion(bare.app(), clock, clipboard, hide));
        ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done; }, 2s));
        EXPECT_EQ(failureOf(*outcome), capture_text::kUnavailable);
    }
}

TEST_F(DesktopCaptureTest, AFailedRestoreReplacesTheCapture) {
    // Held, so that hiding can succeed and restoring fail within one capture.
    host.hold(kHidden);
    auto outcome = capture();
    ASSERT_TRUE(test::processEventsUntil([&] { return host.held(kHidden) == 1; }, 2s));
    host.release(kHidden, MethodResponse::success({}));
    ASSERT_TRUE(test::processEventsUntil([&] { return host.held(kStatus) == 1; }, 2s));
    host.release(kStatus, MethodResponse::success(text("captured")));
    ASSERT_TRUE(test::processEventsUntil([&] { return host.held(kHidden) == 1; }, 2s));
    // The image is already captured, yet the caller gets nothing until the host has answered the
    // restoring call.
    EXPECT_FALSE(outcome->done);
    host.release(kHidden, MethodResponse::error(QStringLiteral("window_unavailable"),
                                                QStringLiteral("The studio window is closing.")));
    ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done; }, 2s));
    EXPECT_EQ(failureOf(*outcome), QStringLiteral("host:window_unavailable"));
    // The image was read and then dropped in favour of the restore failure.
    EXPECT_EQ(clipboard.reads(), 1);

    // A failed restore after a failure replaces that failure too; the flag is cleared either way.
    host.answerError(kHidden, QStringLiteral("window_unavailable"),
                     QStringLiteral("The studio window is closing."));
    // Here the hide call fails, and restoring is tried all the same and fails too.
    auto failed = capture();
    ASSERT_TRUE(test::processEventsUntil([&] { return failed->done; }, 2s));
    EXPECT_EQ(failureOf(*failed), QStringLiteral("host:window_unavailable"));
    EXPECT_EQ(host.count(kStart), 1); // hiding failed: the tool was not started

    host.answerValue(kHidden, EncodableValue());
    auto next = capture();
    answerPolls(*next, {text("captured")});
    // An image proves that the flag was cleared: with it still set, the capture would have given
    // none.
    EXPECT_EQ(**next->value, QByteArray("png bytes"));
}

TEST_F(DesktopCaptureTest, OneCaptureAtATimeAndNoHotKeyDuringIt) {
    host.answerValue(kEnable, EncodableValue(true));
    int presses = 0;
    ASSERT_TRUE(test::runTask(setDesktopVazezShortcutHandler(link.app(), clock, [&] { ++presses; })));

    auto first = capture();
    ASSERT_TRUE(test::processEventsUntil([&] { return host.held(kStatus) == 1; }, 2s));
    auto second = capture();
    // The running flag is tested before the first wait, so the second capture ends inside start
    // without the event loop.
    ASSERT_TRUE(second->done); // at once, without asking the host
    EXPECT_EQ(*second->value, std::nullopt);
    EXPECT_EQ(host.count(kStart), 1);

    const auto answer = press();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, MethodResponse::Kind::Success);
    // The host gets its answer, but the handler is skipped while the capture runs.
    EXPECT_EQ(presses, 0);

    answerPolls(*first, {text("captured")});
    EXPECT_EQ(**first->value, QByteArray("png bytes"));
    (void)press();
    // The press made during the capture was dropped and not kept for later: only this last one
    // counts.
    EXPECT_EQ(presses, 1);
}

TEST_F(DesktopCaptureTest, TheHotKeyRunsTheLastHandlerAndEveryCallIsAnsweredWithNoValue) {
    host.answerValue(kEnable, EncodableValue(true));
    QStringList pressed;
    ASSERT_TRUE(test::runTask(
        setDesktopVazezShortcutHandler(link.app(), clock, [&] { pressed << QStringLiteral("first"); })));
    ASSERT_TRUE(test::runTask(
        setDesktopVazezShortcutHandler(link.app(), clock, [&] { pressed << QStringLiteral("second"); })));
    // The method name is compared exactly, so the capitalised spelling and the unknown method are
    // answered but run nothing.
    for (const QString& method :
         {QStringLiteral("vazezShortcut"), QStringLiteral("VazezShortcut"), QStringLiteral("activate")}) {
        SCOPED_TRACE(method.toStdString());
        const auto answer = press(method);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, MethodResponse::Kind::Success);
        EXPECT_TRUE(answer->value.isNull());
    }
    // One entry from three calls: the second registration replaced the first handler instead of
    // adding to it.
    EXPECT_EQ(pressed, QStringList{QStringLiteral("second")});

    // None: the host is told to unregister, and presses do nothing.
    EXPECT_TRUE(test::runTask(setDesktopVazezShortcutHandler(link.app(), clock, {})));
    // An empty handler is sent as false. The result is still true, as it says that the host
    // confirmed the request, not that a key is active.
    EXPECT_EQ(host.calls().back().arguments, EncodableValue(false));
    const auto answer = press();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, MethodResponse::Kind::Success);
    EXPECT_EQ(pressed.size(), 1);
    // Only calls from the app to the host are recorded here; the presses travel the other way and
    // do not show up.
    std::vector<EncodableValue> asked;
    for (const auto& call : host.calls())
        asked.push_back(call.arguments);
    EXPECT_EQ(asked, (std::vector<EncodableValue>{EncodableValue(true), EncodableValue(true),
                                                  EncodableValue(false)}));
}

TEST_F(DesktopCaptureTest, ARegistrationTheHostDoesNotConfirmDropsTheHandler) {
    struct Case {
        const char* name;
        MethodResponse answer;
    };
    // Only a bool that is true counts as confirmed. The number 1 is not converted, and a failed
    // call is caught and gives the same false.
    const std::vector<Case> cases{
        {"false", MethodResponse::success(EncodableValue(false))},
        {"not a bool", MethodResponse::success(EncodableValue(1))},
        {"no value", MethodResponse::success({})},
        {"refused", MethodResponse::error(QStringLiteral("invalid_arguments"),
                                          QStringLiteral("Expected a shortcut enabled flag."))},
        {"not implemented", MethodResponse::notImplemented()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.answer(kEnable, c.answer);
        int presses = 0;
        EXPECT_FALSE(test::runTask(setDesktopVazezShortcutHandler(link.app(), clock, [&] { ++presses; })));
        (void)press();
        // The handler was in place while the host was being asked, so this shows that it was taken
        // out again.
        EXPECT_EQ(presses, 0);
    }
}

TEST_F(DesktopCaptureTest, RegistrationsAreBoundedAtTwoSeconds) {
    // Never answered in time, so that only the timeout can end the registration.
    host.hold(kEnable);
    int presses = 0;
    auto outcome = start(setDesktopVazezShortcutHandler(link.app(), clock, [&] { ++presses; }));
    ASSERT_TRUE(test::processEventsUntil([&] { return host.held(kEnable) == 1; }, 2s));
    // While the host is still answering, a press reaches the new handler.
    (void)press();
    EXPECT_EQ(presses, 1);

    clock.advance(1999ms);
    // Gives a timeout that fired too early the chance to show before the check; one more
    // millisecond then reaches the 2,000.
    test::drainEvents();
    EXPECT_FALSE(outcome->done);
    clock.advance(1ms);
    ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done; }, 2s));
    EXPECT_EQ(outcome->value, false);
    (void)press();
    // Still 1: the timeout removed the handler that had taken the press before.
    EXPECT_EQ(presses, 1);

    // The late answer changes nothing.
    host.release(kEnable, MethodResponse::success(EncodableValue(true)));
    test::drainEvents();
    (void)press();
    // The confirmation comes after the call has given up, so it must not bring the handler back.
    EXPECT_EQ(presses, 1);
}

TEST_F(DesktopCaptureTest, RegistrationsAreOrderedByGeneration) {
    host.hold(kEnable);
    QStringList pressed;
    // Each call takes the next generation number before it waits. The older call therefore finds a
    // higher number when it fails and leaves the slot alone.
    auto older =
        start(setDesktopVazezShortcutHandler(link.app(), clock, [&] { pressed << QStringLiteral("older"); }));
    auto newer =
        start(setDesktopVazezShortcutHandler(link.app(), clock, [&] { pressed << QStringLiteral("newer"); }));
    ASSERT_TRUE(test::processEventsUntil([&] { return host.held(kEnable) == 2; }, 2s));

    // The older one fails while the newer is still open: the newer handler stays.
    host.release(kEnable, MethodResponse::error(QStringLiteral("window_unavailable"), QString()));
    // Held calls are answered in the order they came in, so the error went to the older
    // registration.
    ASSERT_TRUE(test::processEventsUntil([&] { return older->done; }, 2s));
    EXPECT_EQ(older->value, false);
    (void)press();
    EXPECT_EQ(pressed, QStringList{QStringLiteral("newer")});

    host.release(kEnable, MethodResponse::success(EncodableValue(true)));
    ASSERT_TRUE(test::processEventsUntil([&] { return newer->done; }, 2s));
    EXPECT_EQ(newer->value, true);

    // The older one times out after the newer succeeded: still the newer.
    auto slow =
        start(setDesktopVazezShortcutHandler(link.app(), clock, [&] { pressed << QStringLiteral("slow"); }));
    ASSERT_TRUE(test::processEventsUntil([&] { return host.held(kEnable) == 1; }, 2s));
    // Applies to calls made from now on; the slow one stays held, so the latest registration can
    // finish before it.
    host.answerValue(kEnable, EncodableValue(true));
    auto latest = start(
        setDesktopVazezShortcutHandler(link.app(), clock, [&] { pressed << QStringLiteral("latest"); }));
    ASSERT_TRUE(test::processEventsUntil([&] { return latest->done; }, 2s));
    EXPECT_EQ(latest->value, true);
    // The latest call has already finished, so this step only times out the slow one.
    clock.advance(kVazezShortcutLimit);
    ASSERT_TRUE(test::processEventsUntil([&] { return slow->done; }, 2s));
    EXPECT_EQ(slow->value, false);
    (void)press();
    // One entry for each press: neither the older nor the slow handler ever ran.
    EXPECT_EQ(pressed, (QStringList{QStringLiteral("newer"), QStringLiteral("latest")}));
}

} // namespace
} // namespace dadav
