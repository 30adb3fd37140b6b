// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/connectivity.h"

#include <algorithm>

namespace dadav {

bool hasNetworkInterface(const QStringList& results) {
    return std::any_of(results.begin(), results.end(),
                       [](const QString& kind) { return kind != connectivity_kind::kNone; });
}

} // namespace dadav
