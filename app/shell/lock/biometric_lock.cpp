// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lock/biometric_lock.h"

#include "core/platform/app_environment_providers.h"
#include "core/prefs/preferences.h"
#include "plugins/desktop_local_authentication.h"

#include <utility>

namespace dadav {

// Keeps the app lock's on/off state in step with the stored preference and turns the platform's
// authentication into yes-or-no coroutines. build() reads the store, and set() writes to it before
// changing the state that watchers see. The service gets its platform object from another
// provider, so tests can put a fake behind it.
bool BiometricLockNotifier::build(Ref& ref) {
    return ref.watch(preferencesProvider)->getBool(kBiometricLockPreference).value_or(false);
}

void BiometricLockNotifier::set(bool enabled) {
    ref().read(preferencesProvider)->setBool(kBiometricLockPreference, enabled);
    setState(enabled);
}

const NotifierProvider<BiometricLockNotifier> biometricLockEnabledProvider(ProviderOptions{
    .name = "biometricLockEnabledProvider"});

BiometricService::BiometricService(std::shared_ptr<LocalAuthentication> platform)
    : m_platform(std::move(platform)) {}

QCoro::Task<bool> BiometricService::isAvailable() {
    // The coroutine keeps its own share of the platform, so a service destroyed while the call is
    // suspended doesn't take the platform with it.
    const auto platform = m_platform;
    try {
        co_return co_await platform->isDeviceSupported();
    } catch (const LocalAuthenticationError&) {
        co_return false;
    }
}

QCoro::Task<bool> BiometricService::authenticate(QString reason) {
    const auto platform = m_platform;
    try {
        co_return co_await platform->authenticate(std::move(reason));
    } catch (const LocalAuthenticationError&) {
        co_return false;
    }
}

const Provider<std::shared_ptr<BiometricService>> biometricServiceProvider(
    [](Ref& ref) { return std::make_shared<BiometricService>(ref.watch(localAuthenticationProvider)); },
    {.name = "biometricServiceProvider"});

} // namespace dadav
