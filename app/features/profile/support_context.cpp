// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/support_context.h"

#include <QCoreApplication>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace dadav {

// Works out which tool a support request is about and appends a block of app details to the
// member's message. A path is turned into a tool by its longest matching prefix, and the tool has
// a key that can be read back and a label for people to read. The version provider supplies the
// optional package details, which are cleaned field by field as the message is put together.
// Unknown paths and unknown keys both end up as the general desktop tool.
DesktopSupportTool desktopSupportToolForPath(const QString& path) {
    using T = DesktopSupportTool;
    // Built and sorted once, on the first call, and only read after that.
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
        // Longer prefixes must come first because the loop returns the first match:
        // "/giveaways/creators" has to win over "/giveaways", and "/market/vazez" over "/market".
        // Two different prefixes of equal length cannot match the same path, so their order
        // doesn't matter.
        std::stable_sort(table.begin(), table.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        return table;
    }();
    for (const auto& [prefix, tool] : prefixes) {
        // A prefix matches only whole path segments: "/vault" and "/vault/12" match, "/vaults"
        // does not. The size check comes before `at`, which must not be called past the end.
        if (path == prefix || (path.startsWith(prefix) && path.size() > prefix.size() &&
                               path.at(prefix.size()) == QLatin1Char('/')))
            return tool;
    }
    return T::Desktop;
}

// These strings are what `desktopSupportToolFromKey` compares against, so changing one stops the
// old key from being recognised.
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

// Reverses `desktopSupportToolKey` by trying each listed tool, so a new tool must be added to this
// list or its key reads back as Desktop. The comparison is case-sensitive: "onAir" is found,
// "onair" is not.
DesktopSupportTool desktopSupportToolFromKey(const QString& key) {
    for (const DesktopSupportTool tool :
         {DesktopSupportTool::Cad, DesktopSupportTool::Vazez, DesktopSupportTool::Tutorials,
          DesktopSupportTool::Vault, DesktopSupportTool::OnAir, DesktopSupportTool::Community,
          DesktopSupportTool::Settings}) {
        if (desktopSupportToolKey(tool) == key)
            return tool;
    }
    return DesktopSupportTool::Desktop;
}

// This wording goes into the message's "Tool" line and is separate from the key, so it can change
// without affecting key lookup.
QString desktopSupportToolLabel(DesktopSupportTool tool) {
    switch (tool) {
    case DesktopSupportTool::Cad:
        return QStringLiteral("Sketch-to-CAD");
    case DesktopSupportTool::Vazez:
        return QStringLiteral("Vazez");
    case DesktopSupportTool::Tutorials:
        return QStringLiteral("Tutorials");
    case DesktopSupportTool::Vault:
        return QStringLiteral("Vault");
    case DesktopSupportTool::OnAir:
        return QStringLiteral("On Air");
    case DesktopSupportTool::Community:
        return QStringLiteral("Community");
    case DesktopSupportTool::Settings:
        return QStringLiteral("Settings");
    case DesktopSupportTool::Desktop:
        break;
    }
    return QStringLiteral("Desktop");
}

const FutureProvider<std::optional<SupportPackageInfo>> supportPackageInfoProvider(
    [](Ref&) -> QCoro::Task<std::optional<SupportPackageInfo>> {
        const QString full = QCoreApplication::applicationVersion();
        // With no version set there is nothing to report, and the message then shows both version
        // and build as "unavailable".
        if (full.isEmpty())
            co_return std::nullopt;
        // The build's own number when the build names one, else what follows "+" in the version.
        QString build = QStringLiteral(DADAV_BUILD_NUMBER);
        // For "1.4.0+27" and no build number of its own, the version is "1.4.0" and the build
        // "27". Without a "+" the build stays empty.
        if (build.isEmpty())
            build = full.section(u'+', 1);
        co_return SupportPackageInfo{.version = full.section(u'+', 0, 0), .buildNumber = build};
    },
    {.name = "supportPackageInfoProvider"});

// Makes a value fit on one line of the block. Control characters, line breaks included, are
// dropped, so "1.2\n3" becomes "1.23" and cannot start a line of its own.
QString supportContextField(const std::optional<QString>& value) {
    constexpr qsizetype kMostFieldUnits = 80;
    QString clean;
    const QString text = value.value_or(QString());
    clean.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() > 0x1F && c.unicode() != 0x7F)
            clean += c;
    }
    // Trimming follows the filter so that spaces next to a removed control character go too. The
    // limit of 80 UTF-16 units applies to what is left.
    clean = clean.trimmed();
    if (clean.isEmpty())
        return QStringLiteral("unavailable");
    return clean.left(kMostFieldUnits);
}

// The member's text comes first and unchanged, then a blank line and the block. Without `info` the
// version line reads "Version: unavailable (build unavailable)".
QString desktopSupportMessage(const QString& message, DesktopSupportTool tool,
                              const std::optional<SupportPackageInfo>& info) {
    const QStringList block{
        QStringLiteral("--- DADAV app context ---"),
        QStringLiteral("App: DADAV Desktop"),
        QStringLiteral("Tool: ") + desktopSupportToolLabel(tool),
        QStringLiteral("Version: ") +
            supportContextField(info ? std::optional(info->version) : std::nullopt) +
            QStringLiteral(" (build ") +
            supportContextField(info ? std::optional(info->buildNumber) : std::nullopt) + u')',
        QStringLiteral("Platform: windows"),
    };
    return message + QStringLiteral("\n\n") + block.join(u'\n');
}

} // namespace dadav
