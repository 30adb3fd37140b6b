// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/local_authentication.h"

#include "core/platform/linux_local_authentication.h"

namespace dadav {

const Provider<std::shared_ptr<LocalAuthentication>> localAuthenticationProvider(
    [](Ref&) -> std::shared_ptr<LocalAuthentication> { return std::make_shared<LinuxLocalAuthentication>(); },
    {.name = "localAuthenticationProvider"});

} // namespace dadav
