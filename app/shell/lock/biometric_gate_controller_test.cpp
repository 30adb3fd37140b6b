// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lock/biometric_gate_controller.h"

#include "shell/lock/biometric_lock.h"
#include "shell/lock/biometric_lock_test_support.h"
#include "testing/log_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace dadav {
namespace {

using test::drainEvents;
using test::FakeLocalAuthentication;
using test::LockWindow;
using test::runTask;
using enum HapticFeedback;

// Drives the lock controller without widgets, through fakes for the platform prompt, the haptics
// and the preferences. Each test makes a LockWindow and then a Gate on its container; that order
// matters, since the container must outlive the controller. A prompt stays open until the test
// answers or fails it, after which the tests compare the state, the number of prompts and the
// haptics played. The controller sits in a unique_ptr so that a test can destroy it in mid-prompt.
// The last two tests leave it aside and check the preference notifier and the service.
struct Gate {
    explicit Gate(LockWindow& window)
        : controller(std::make_unique<BiometricGateController>(*window.container)) {}

    [[nodiscard]] const BiometricGateState& state() const { return controller->state(); }
    // Starts, then the app goes to the background and comes back.
    void startAwayAndBack() {
        // Used where no prompt may open: with the lock off or nobody signed in, each of these
        // calls returns early.
        controller->start();
        controller->lifecycleChanged(AppLifecycle::Paused);
        controller->lifecycleChanged(AppLifecycle::Resumed);
    }

    std::unique_ptr<BiometricGateController> controller;
};

TEST(BiometricGateController, AStartWithTheLockOnAsksAndASuccessUnlocks) {
    LockWindow window(/*lockOn=*/true);
    Gate gate(window);
    EXPECT_TRUE(gate.state().locked());
    // Locked from construction on, but the prompt waits for start().
    EXPECT_EQ(window.platform->promptCount(), 0);

    gate.controller->start();
    // Checked without draining events: authenticate() runs up to the open prompt within start()
    // itself.
    EXPECT_TRUE(gate.state().authenticating);
    EXPECT_TRUE(gate.state().locked());
    ASSERT_EQ(window.platform->reasons(), QStringList{kUnlockReason});

    window.answer(true);
    EXPECT_FALSE(gate.state().locked());
    EXPECT_FALSE(gate.state().authenticating);
    // Only the confirmation is felt; the selection click belongs to the "Unlock" button, which was
    // not used.
    EXPECT_EQ(window.haptics->feedbacks(), std::vector{HeavyImpact});
}

// Whatever ends a prompt without a confirmation leaves the lock screen up, out of its prompting
// state, so that "Unlock" asks again.
TEST(BiometricGateController, EveryOtherEndOfThePromptStaysLockedAndReadyToAskAgain) {
    // Each function ends the open prompt and returns a bool, which the loop asserts so that a case
    // that ended nothing cannot pass.
    const std::vector<std::pair<const char*, std::function<bool(FakeLocalAuthentication&)>>> outcomes = {
        {"refused", [](FakeLocalAuthentication& p) { return p.answer(false); }},
        {"platform error", [](FakeLocalAuthentication& p) { return p.failWithPlatformError(); }},
        {"other error", [](FakeLocalAuthentication& p) { return p.failWithOtherError(); }},
    };
    for (const auto& [name, end] : outcomes) {
        SCOPED_TRACE(name);
        test::LogCapture log(QStringLiteral("dadav.lock"));
        LockWindow window(true);
        Gate gate(window);
        gate.controller->start();
        ASSERT_TRUE(end(*window.platform));
        // The outcomes call the fake directly, so the loop has to be drained here before the state
        // is read.
        drainEvents();
        EXPECT_TRUE(gate.state().locked());
        EXPECT_FALSE(gate.state().authenticating);
        EXPECT_TRUE(window.haptics->feedbacks().empty());
        // Only an error that is not the platform's own is worth a line in the log.
        EXPECT_EQ(log.lines().size(), std::string_view(name) == "other error" ? 1 : 0);

        gate.controller->unlockPressed();
        // Counts open prompts, not all prompts so far: the ended one is gone and the press has
        // opened a new one.
        EXPECT_EQ(window.platform->openPrompts(), 1);
        window.answer(true);
        EXPECT_FALSE(gate.state().locked());
    }
}

TEST(BiometricGateController, PressingUnlockTwiceOpensOnePrompt) {
    LockWindow window(true);
    Gate gate(window);
    gate.controller->unlockPressed();
    gate.controller->unlockPressed();
    // Three requests, one prompt: the second press stops before its haptic and start() stops
    // inside authenticate(), which leaves a single SelectionClick.
    gate.controller->start();
    EXPECT_EQ(window.platform->promptCount(), 1);
    EXPECT_EQ(window.haptics->feedbacks(), std::vector{SelectionClick});
}

TEST(BiometricGateController, GoingToTheBackgroundLocksAndComingBackAsks) {
    LockWindow window(true);
    Gate gate(window);
    gate.controller->start();
    window.answer(true);
    ASSERT_FALSE(gate.state().locked());

    // Back without having left: nothing to ask.
    gate.controller->lifecycleChanged(AppLifecycle::Resumed);
    // Still the one prompt from start(): unlocked is true, so the resume asks nothing.
    EXPECT_EQ(window.platform->promptCount(), 1);

    gate.controller->lifecycleChanged(AppLifecycle::Paused);
    EXPECT_TRUE(gate.state().locked());
    // The pause locks without asking; the second prompt comes with the resume below.
    EXPECT_EQ(window.platform->promptCount(), 1);
    gate.controller->lifecycleChanged(AppLifecycle::Resumed);
    EXPECT_EQ(window.platform->promptCount(), 2);
    window.answer(false);
    EXPECT_TRUE(gate.state().locked());
    EXPECT_FALSE(gate.state().authenticating);
}

TEST(BiometricGateController, SigningInUnlocksAndNobodySignedInIsNeverLocked) {
    LockWindow window(true, /*signedIn=*/false);
    Gate gate(window);
    gate.startAwayAndBack();
    EXPECT_FALSE(gate.state().locked());
    EXPECT_EQ(window.platform->promptCount(), 0);

    // A member who has just signed in is not asked; nor after signing out and in again.
    window.setSignedIn(true);
    // Signing in sets unlocked together with signedIn, so the page is not covered even for a
    // moment.
    EXPECT_FALSE(gate.state().locked());
    window.setSignedIn(false);
    // Signing out clears unlocked, yet locked() also needs a signed-in member, so nothing is
    // covered.
    EXPECT_FALSE(gate.state().locked());
    window.setSignedIn(true);
    EXPECT_FALSE(gate.state().locked());
    EXPECT_EQ(window.platform->promptCount(), 0);

    // The lock still holds for the next pause.
    gate.controller->lifecycleChanged(AppLifecycle::Paused);
    EXPECT_TRUE(gate.state().locked());
}

TEST(BiometricGateController, TheLockPreferenceCoversAndUncoversAtOnce) {
    LockWindow window(false);
    Gate gate(window);
    gate.startAwayAndBack();
    EXPECT_FALSE(gate.state().locked());
    EXPECT_EQ(window.platform->promptCount(), 0);

    // Turned on during this run by a member who never signed in or unlocked here: covered, and the
    // prompt waits for "Unlock".
    window.setLock(true);
    // The member was signed in before the controller was built, so no sign-in was ever heard and
    // unlocked is still false.
    EXPECT_TRUE(gate.state().locked());
    // A preference change only edits the state; it does not call authenticate().
    EXPECT_EQ(window.platform->promptCount(), 0);
    window.setLock(false);
    EXPECT_FALSE(gate.state().locked());
}

TEST(BiometricGateController, AnAnswerAfterTheGateIsGoneIsDropped) {
    LockWindow window(true);
    Gate gate(window);
    gate.controller->start();
    // Destroyed while the prompt is open: the coroutine then resumes, finds its QPointer null and
    // returns before the haptic, so the empty feedback list shows that the answer was dropped.
    gate.controller.reset();
    window.answer(true);
    EXPECT_TRUE(window.haptics->feedbacks().empty());
}

TEST(BiometricLockNotifier, ReadsTheStoredPreferenceAndWritesBeforeChanging) {
    LockWindow window(true);
    EXPECT_TRUE(window.container->read(biometricLockEnabledProvider));
    window.setLock(false);
    // Read from the store itself, as the provider alone would not show that the write arrived.
    EXPECT_EQ(window.preferences->getBool(kBiometricLockPreference), false);
    EXPECT_FALSE(window.container->read(biometricLockEnabledProvider));

    window.preferences->setFailWrites(true);
    // The failed write throws before the state changes, so the provider still says false below.
    EXPECT_THROW(window.container->notifier(biometricLockEnabledProvider).set(true), PreferencesWriteError);
    drainEvents();
    EXPECT_FALSE(window.container->read(biometricLockEnabledProvider));

    LockWindow absent(false);
    EXPECT_FALSE(absent.container->read(biometricLockEnabledProvider));
}

TEST(BiometricService, PlatformFailuresCountAsUnavailableAndUnconfirmed) {
    auto fake = std::make_shared<FakeLocalAuthentication>();
    BiometricService service(fake);
    EXPECT_TRUE(runTask(service.isAvailable()));
    fake->setSupportFailing(true);
    EXPECT_FALSE(runTask(service.isAvailable()));

    // Shared so that the prompt is already open when the fake fails it on the next line; waiting
    // for the result first would leave nobody to end it.
    auto prompt = share(service.authenticate(QStringLiteral("why")));
    fake->failWithPlatformError();
    EXPECT_FALSE(runTask(test::awaited(prompt)));
    prompt = share(service.authenticate(QStringLiteral("why")));
    fake->failWithOtherError();
    // Only the platform's own failure becomes false. Other errors pass through the service, which
    // is why the controller catches them around its await.
    EXPECT_THROW((void)runTask(test::awaited(prompt)), std::runtime_error);
}

} // namespace
} // namespace dadav
