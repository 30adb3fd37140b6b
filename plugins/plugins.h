// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

namespace dadav::plugins {

// Names of the platform services this build provides, in registration order.
[[nodiscard]] QStringList availableServices();

} // namespace dadav::plugins
