// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/engine_version.h"

namespace dadav::engine {

int interfaceVersion() {
    return 1;
}

} // namespace dadav::engine
