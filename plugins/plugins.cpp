// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/plugins.h"

namespace dadav::plugins {

QStringList availableServices() {
    return {};
}

} // namespace dadav::plugins
