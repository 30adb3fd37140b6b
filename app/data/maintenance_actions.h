// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace dadav {

// The care actions offered for a category, as stored keys: its own actions, then the general ones
// (a coin is never "clean"ed). None means "knife"; an unlisted category gets the general ones only.
[[nodiscard]] QStringList maintenanceActionsFor(const std::optional<QString>& category);

} // namespace dadav
