// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"

#include <QString>

#include <optional>

namespace dadav {

// The desktop tool a bug report comes from.
enum class DesktopSupportTool { Cad, Vazez, Tutorials, Vault, OnAir, Community, Settings, Desktop };

// The tool of the longest path prefix that `path` equals or continues with "/"; Desktop for any
// other path (so "/marketplace" is not the market).
[[nodiscard]] DesktopSupportTool desktopSupportToolForPath(const QString& path);
// The tool's key: "cad", "vazez", "tutorials", "vault", "onAir", "community", "settings", "desktop".
[[nodiscard]] QString desktopSupportToolKey(DesktopSupportTool tool);
// The tool of a key desktopSupportToolKey gives; Desktop for any other text.
[[nodiscard]] DesktopSupportTool desktopSupportToolFromKey(const QString& key);
// The tool's short name in a bug report's subject and context block ("Sketch-to-CAD", "Vault").
[[nodiscard]] QString desktopSupportToolLabel(DesktopSupportTool tool);

// The running app's package: its version and build number.
struct SupportPackageInfo {
    QString version;
    QString buildNumber;
};
// The app's version (QCoreApplication's, without a "+build" part) and the build's number; none
// while the application names no version (tests).
extern const FutureProvider<std::optional<SupportPackageInfo>> supportPackageInfoProvider;

// One value of the context block: control characters (U+0000 to U+001F, U+007F) removed, trimmed,
// the first 80 UTF-16 code units; "unavailable" when that leaves nothing.
[[nodiscard]] QString supportContextField(const std::optional<QString>& value);
// `message`, a blank line, then the block naming the app, `tool`, the package and the platform.
[[nodiscard]] QString desktopSupportMessage(const QString& message, DesktopSupportTool tool,
                                            const std::optional<SupportPackageInfo>& info);

} // namespace dadav
