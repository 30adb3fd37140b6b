// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>

#include <stdexcept>

namespace dadav {

// A failure the platform's local authentication reports itself: no service, no enrolled
// credential, a sensor locked out after too many tries.
class LocalAuthenticationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The platform's local authentication: the system prompt that confirms the member at this device
// by a fingerprint, a face or the device credential.
class LocalAuthentication {
public:
    virtual ~LocalAuthentication() = default;

    // Whether the device can confirm the member at all. Throws LocalAuthenticationError.
    [[nodiscard]] virtual QCoro::Task<bool> isDeviceSupported() = 0;
    // Shows the system prompt with `reason`, accepting biometrics or the device credential; true
    // when the member was confirmed, false when they refused or cancelled. Throws
    // LocalAuthenticationError.
    [[nodiscard]] virtual QCoro::Task<bool> authenticate(QString reason) = 0;
};

} // namespace dadav
