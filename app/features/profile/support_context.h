// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace dadav {

// The desktop tool a bug report comes from.
enum class DesktopSupportTool { Cad, Vazez, Tutorials, Vault, OnAir, Community, Settings, Desktop };

// The tool of the longest path prefix that `path` equals or continues with "/"; Desktop for any
// other path (so "/marketplace" is not the market).
[[nodiscard]] DesktopSupportTool desktopSupportToolForPath(const QString& path);
// The tool's key: "cad", "vazez", "tutorials", "vault", "onAir", "community", "settings", "desktop".
[[nodiscard]] QString desktopSupportToolKey(DesktopSupportTool tool);

} // namespace dadav
