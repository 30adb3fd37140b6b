// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/linux_local_authentication.h"

namespace dadav {

QCoro::Task<bool> LinuxLocalAuthentication::isDeviceSupported() {
    co_return false;
}

QCoro::Task<bool> LinuxLocalAuthentication::authenticate(QString) {
    throw LocalAuthenticationError(kLocalAuthenticationUnavailable.toStdString());
    co_return false;
}

} // namespace dadav
