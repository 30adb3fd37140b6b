// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/support_context.h"

#include <QList>

#include <algorithm>
#include <utility>

namespace dadav {

DesktopSupportTool desktopSupportToolForPath(const QString& path) {
    using T = DesktopSupportTool;
    static const QList<std::pair<QString, T>> prefixes = [] {
        QList<std::pair<QString, T>> table{
            {QStringLiteral("/sketch-to-cad"), T::Cad},
            {QStringLiteral("/market/vazez"), T::Vazez},
            {QStringLiteral("/profile/tutorials"), T::Tutorials},
            {QStringLiteral("/vault"), T::Vault},
            {QStringLiteral("/wishlist"), T::Vault},
            {QStringLiteral("/loans"), T::Vault},
            {QStringLiteral("/on-air"), T::OnAir},
            {QStringLiteral("/giveaways/creators"), T::OnAir},
            {QStringLiteral("/live"), T::OnAir},
            {QStringLiteral("/studio"), T::OnAir},
            {QStringLiteral("/community"), T::Community},
            {QStringLiteral("/market"), T::Community},
            {QStringLiteral("/leaderboard"), T::Community},
            {QStringLiteral("/best-in-show"), T::Community},
            {QStringLiteral("/creators"), T::Community},
            {QStringLiteral("/giveaways"), T::Community},
            {QStringLiteral("/shows"), T::Community},
            {QStringLiteral("/fights"), T::Community},
            {QStringLiteral("/case"), T::Community},
            {QStringLiteral("/news"), T::Community},
            {QStringLiteral("/profile/settings"), T::Settings},
        };
        std::stable_sort(table.begin(), table.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        return table;
    }();
    for (const auto& [prefix, tool] : prefixes) {
        if (path == prefix || (path.startsWith(prefix) && path.size() > prefix.size() &&
                               path.at(prefix.size()) == QLatin1Char('/')))
            return tool;
    }
    return T::Desktop;
}

QString desktopSupportToolKey(DesktopSupportTool tool) {
    switch (tool) {
    case DesktopSupportTool::Cad:
        return QStringLiteral("cad");
    case DesktopSupportTool::Vazez:
        return QStringLiteral("vazez");
    case DesktopSupportTool::Tutorials:
        return QStringLiteral("tutorials");
    case DesktopSupportTool::Vault:
        return QStringLiteral("vault");
    case DesktopSupportTool::OnAir:
        return QStringLiteral("onAir");
    case DesktopSupportTool::Community:
        return QStringLiteral("community");
    case DesktopSupportTool::Settings:
        return QStringLiteral("settings");
    case DesktopSupportTool::Desktop:
        break;
    }
    return QStringLiteral("desktop");
}

} // namespace dadav
