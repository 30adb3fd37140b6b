// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/local_authentication.h"

namespace dadav {

inline const QString kLocalAuthenticationUnavailable =
    QStringLiteral("Local authentication is not available on this system.");

// The Linux desktop has no system service that confirms the member by biometrics or a device
// credential: the device is never supported, and a prompt fails as the platform's "not available".
class LinuxLocalAuthentication final : public LocalAuthentication {
public:
    QCoro::Task<bool> isDeviceSupported() override;
    // Throws LocalAuthenticationError kLocalAuthenticationUnavailable.
    QCoro::Task<bool> authenticate(QString reason) override;
};

} // namespace dadav
