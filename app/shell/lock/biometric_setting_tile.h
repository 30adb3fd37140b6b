// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QFrame>
#include <QString>

class QLabel;

namespace dadav {

class ProviderContainer;
class ToggleSwitch;

inline const QString kBiometricUnavailableMessage =
    QStringLiteral("Biometrics or a device passcode aren't set up on this device.");
inline const QString kEnableLockReason = QStringLiteral("Confirm it's you to enable App Lock");

// The settings row that turns the app lock on and off: "App Lock" with its switch. Turning it on
// first confirms the member; turning it off never asks. One change at a time: the switch is
// disabled while one runs. Key: "biometric_setting_tile"; its switch: "biometric_lock_switch".
class BiometricSettingTile final : public QFrame {
    Q_OBJECT

public:
    // `container` must outlive the tile.
    explicit BiometricSettingTile(ProviderContainer& container, QWidget* parent = nullptr);

    [[nodiscard]] bool isBusy() const { return m_busy; }
    // The switch's change to `on`. A failed preference write propagates once busy has cleared.
    QCoro::Task<void> toggle(bool on);

private:
    void render();

    ProviderContainer& m_container;
    ToggleSwitch* m_switch;
    QLabel* m_subtitle;
    bool m_busy = false;
};

} // namespace dadav
