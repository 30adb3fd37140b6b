// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/presentation/presentation_arguments.h"

#include <algorithm>

namespace dadav {

bool isPresentationToken(const QString& text) {
    if (text.size() < 16 || text.size() > 256)
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
               u == u'_' || u == u'-';
    });
}

std::optional<PresentationArguments> parsePresentationArguments(const QStringList& arguments) {
    if (arguments.size() != 3 || !kPresentationKinds.contains(arguments[0]) ||
        !isPresentationToken(arguments[1]))
        return std::nullopt;
    const QString& audience = arguments[2];
    if (!audience.isEmpty() && !isPresentationToken(audience))
        return std::nullopt;
    return PresentationArguments{
        .kind = arguments[0],
        .token = arguments[1],
        .audienceToken = audience.isEmpty() ? std::nullopt : std::optional<QString>(audience),
    };
}

} // namespace dadav
