// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QString>

namespace dadav::json {

// Lenient reads for answers shown as they come (cards, summaries): nothing here throws.

// The member `key` of `object`; null when `object` is no object or has no such member.
[[nodiscard]] inline const Json& lenientMember(const Json& object, const char* key) {
    static const Json kNull;
    if (!object.is_object())
        return kNull;
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

// A value as a card writes it: a text as it is, anything else in its JSON form, null as nothing.
[[nodiscard]] inline QString lenientText(const Json& value) {
    if (value.is_null())
        return {};
    if (value.is_string())
        return toQString(value.get<std::string>());
    return toQString(value.dump());
}

} // namespace dadav::json
