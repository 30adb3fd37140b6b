// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/backend/session_providers.h"
#include "core/platform/haptics.h"
#include "core/prefs/preferences.h"
#include "core/state/provider_container.h"
#include "main/window_overrides.h"
#include "plugins/desktop_local_authentication.h"
#include "shell/lock/biometric_lock.h"
#include "testing/fake_local_authentication.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <memory>

namespace dadav::test {

// Stands in for the session in lock tests: isSignedInProvider follows it.
inline const StateProvider<bool> lockTestSignedIn([](Ref&) { return true; }, {.name = "lockTestSignedIn"});

// A window's container for the app lock: preferences in memory (with the lock preference as
// given), the fake local authentication (or `local`), haptics on a manual clock and a signed-in
// flag the test sets.
struct LockWindow {
    explicit LockWindow(bool lockOn, bool signedIn = true,
                        std::shared_ptr<LocalAuthentication> local = nullptr) {
        if (lockOn)
            preferences->setBool(kBiometricLockPreference, true);
        container =
            WindowOverrides()
                .preferences(preferences)
                .with(overrideWithValue(localAuthenticationProvider,
                                        local ? local : std::shared_ptr<LocalAuthentication>(platform)))
                .with(overrideWithValue(hapticsProvider, haptics))
                .with(overrideWith(isSignedInProvider, [](Ref& ref) { return ref.watch(lockTestSignedIn); }))
                .container();
        container->notifier(lockTestSignedIn).setState(signedIn);
        drainEvents();
    }

    void setSignedIn(bool signedIn) {
        container->notifier(lockTestSignedIn).setState(signedIn);
        drainEvents();
    }
    void setLock(bool on) {
        container->notifier(biometricLockEnabledProvider).set(on);
        drainEvents();
    }
    // Answers the open prompt and lets its answer arrive.
    void answer(bool confirmed) {
        EXPECT_TRUE(platform->answer(confirmed));
        drainEvents();
    }

    ManualClock clock;
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<FakeLocalAuthentication> platform = std::make_shared<FakeLocalAuthentication>();
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(clock);
    std::unique_ptr<ProviderContainer> container;
};

} // namespace dadav::test
