// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/presentation_rules.h"

namespace dadav::host {

bool isPresentationKind(const QString& kind) {
    for (const char* known :
         {"wheelOverlay", "wheel", "draw", "numbers", "chat", "tiers", "carry", "versus"}) {
        if (kind == QLatin1String(known))
            return true;
    }
    return false;
}

bool isPresentationToken(const QString& token) {
    if (token.size() < 16 || token.size() > 256)
        return false;
    for (QChar c : token) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                        u == u'-' || u == u'_';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<QString> presentationWindowTitle(const QString& title) {
    const qsizetype bytes = title.toUtf8().size();
    if (bytes < 1 || bytes > 480 || title.size() < 1 || title.size() > 120)
        return std::nullopt;
    bool hasNonSpace = false;
    for (QChar c : title) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F)
            return std::nullopt;
        if (u != u' ')
            hasNonSpace = true;
    }
    if (!hasNonSpace)
        return std::nullopt;
    return QStringLiteral("DADAV \u2014 ") + title;
}

std::optional<QString> findStringArgument(const engine::EncodableMap* arguments, const QString& key) {
    if (!arguments)
        return std::nullopt;
    const auto it = arguments->find(key);
    if (it == arguments->end())
        return std::nullopt;
    if (const auto* text = it->second.get<QString>())
        return *text;
    return std::nullopt;
}

} // namespace dadav::host
