// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

namespace dadav {

class BiometricService;
class Haptics;
class ProviderContainer;

inline const QString kUnlockReason = QStringLiteral("Unlock DADAV");

// The app going to the background and coming back, as the gate hears of it.
enum class AppLifecycle { Paused, Resumed };

struct BiometricGateState {
    bool lockEnabled = false;
    bool signedIn = false;
    // The member has been confirmed (or has signed in) since the last lock.
    bool unlocked = false;
    // A prompt is open.
    bool authenticating = false;

    // The lock screen covers the page.
    [[nodiscard]] bool locked() const { return lockEnabled && signedIn && !unlocked; }
};

// What the app lock shows and does, without its widgets: it follows the lock preference and the
// signed-in flag, locks when the app goes to the background and asks when it comes back. Every
// end of a prompt other than a confirmation (a refusal, a cancellation, any error) leaves it
// locked and ready to ask again: it never stays prompting. An answer that arrives after the
// controller is gone is dropped.
class BiometricGateController final : public QObject {
    Q_OBJECT

public:
    // `container` must outlive the controller.
    explicit BiometricGateController(ProviderContainer& container, QObject* parent = nullptr);
    ~BiometricGateController() override;

    [[nodiscard]] const BiometricGateState& state() const { return m_state; }

    // The gate's first frame is up: asks at once when the lock is on and a member is signed in.
    void start();
    void lifecycleChanged(AppLifecycle lifecycle);
    // The "Unlock" button: a selection haptic, then the prompt.
    void unlockPressed();
    // Opens the prompt unless one is open; completes when it has closed.
    QCoro::Task<void> authenticate();

Q_SIGNALS:
    void stateChanged();

private:
    template <typename F>
    void change(F&& edit);
    [[nodiscard]] bool guarding() const { return m_state.lockEnabled && m_state.signedIn; }

    std::shared_ptr<BiometricService> m_service;
    std::shared_ptr<Haptics> m_haptics;
    BiometricGateState m_state;
};

} // namespace dadav
