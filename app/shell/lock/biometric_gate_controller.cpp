// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lock/biometric_gate_controller.h"

#include "core/async/detached.h"
#include "core/backend/session_providers.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "shell/lock/biometric_lock.h"

#include <QLoggingCategory>
#include <QPointer>

#include <exception>
#include <utility>

namespace dadav {

namespace {

// Keeps the app lock's state and runs the prompt that lifts it. The lock preference, the signed-in
// flag, the lifecycle and the prompt's outcome all edit one state through change(), whose signal
// makes the gate render again. Starting, resuming and the "Unlock" button lead to authenticate(),
// where the authenticating flag keeps them to one prompt at a time.
Q_LOGGING_CATEGORY(lcLock, "dadav.lock")

} // namespace

BiometricGateController::BiometricGateController(ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , m_service(container.read(biometricServiceProvider))
    , m_haptics(container.read(hapticsProvider)) {
    // Written without a signal, as nobody can be connected yet. unlocked stays false, so with both
    // flags true the gate starts out locked.
    m_state.lockEnabled = container.read(biometricLockEnabledProvider);
    m_state.signedIn = container.read(isSignedInProvider);
    container.listen(this, biometricLockEnabledProvider, [this](const auto&, bool enabled) {
        change([&](BiometricGateState& s) { s.lockEnabled = enabled; });
    });
    // Only changes: the flag present when the gate is built neither unlocks nor locks.
    container.listen(this, isSignedInProvider, [this](const auto&, bool signedIn) {
        change([&](BiometricGateState& s) {
            // A member who has just signed in is not asked again; signing out locks for the next one.
            s.unlocked = signedIn;
            s.signedIn = signedIn;
        });
    });
}

BiometricGateController::~BiometricGateController() = default;

// Signals after every edit, even one that alters nothing, so listeners must cope with repeats.
template <typename F>
void BiometricGateController::change(F&& edit) {
    std::forward<F>(edit)(m_state);
    Q_EMIT stateChanged();
}

void BiometricGateController::start() {
    if (guarding())
        runDetached(authenticate(), QStringLiteral("lock"));
}

void BiometricGateController::lifecycleChanged(AppLifecycle lifecycle) {
    // With the lock off or nobody signed in, a pause leaves unlocked as it was.
    if (!guarding())
        return;
    switch (lifecycle) {
    case AppLifecycle::Paused:
        change([](BiometricGateState& s) { s.unlocked = false; });
        break;
    case AppLifecycle::Resumed:
        if (!m_state.unlocked)
            runDetached(authenticate(), QStringLiteral("lock"));
        break;
    }
}

void BiometricGateController::unlockPressed() {
    // authenticate() checks this too, but only after the haptic would have played.
    if (m_state.authenticating)
        return;
    m_haptics->selectionClick();
    runDetached(authenticate(), QStringLiteral("lock"));
}

QCoro::Task<void> BiometricGateController::authenticate() {
    if (m_state.authenticating)
        co_return;
    // The controller may be destroyed while the prompt is open. After the await only self and
    // these local copies may be used until self has been checked.
    QPointer<BiometricGateController> self(this);
    const std::shared_ptr<BiometricService> service = m_service;
    const std::shared_ptr<Haptics> haptics = m_haptics;
    change([](BiometricGateState& s) { s.authenticating = true; });
    bool confirmed = false;
    try {
        confirmed = co_await service->authenticate(kUnlockReason);
    } catch (const std::exception& error) {
        // Whatever broke, the prompt is over: the lock screen stays, ready for another try.
        qCWarning(lcLock).noquote() << "lock: the prompt failed:" << error.what();
    } catch (...) {
        qCWarning(lcLock) << "lock: the prompt failed";
    }
    if (!self)
        co_return;
    if (confirmed)
        haptics->heavyImpact();
    // Both flags change in one edit, so no listener sees an answered prompt that still counts as
    // open.
    change([&](BiometricGateState& s) {
        s.unlocked = confirmed;
        s.authenticating = false;
    });
}

} // namespace dadav
