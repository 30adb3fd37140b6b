// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/notifier.h"
#include "core/state/provider.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace dadav {

class LocalAuthentication;

// The preference of the app lock: device-wide, not per member; absent means off.
inline const QString kBiometricLockPreference = QStringLiteral("biometric_lock");

// The app lock's on/off preference, read from the window's preferences store when first built.
class BiometricLockNotifier final : public Notifier<bool> {
public:
    bool build(Ref& ref) override;
    // Stores the preference first, then takes it as the state: a failed write (PreferencesWriteError)
    // leaves the state as it was and reaches the caller.
    void set(bool enabled);
};

extern const NotifierProvider<BiometricLockNotifier> biometricLockEnabledProvider;

// A thin service over the platform's local authentication: the platform's own failures count as
// "not available" and "not confirmed".
class BiometricService final {
public:
    explicit BiometricService(std::shared_ptr<LocalAuthentication> platform);

    // Whether the device supports local authentication; a platform failure answers false.
    [[nodiscard]] QCoro::Task<bool> isAvailable();
    // Shows the prompt with `reason` (biometrics or the device credential); a platform failure
    // answers false, any other error reaches the caller.
    [[nodiscard]] QCoro::Task<bool> authenticate(QString reason);

private:
    std::shared_ptr<LocalAuthentication> m_platform;
};

extern const Provider<std::shared_ptr<BiometricService>> biometricServiceProvider;

} // namespace dadav
