// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the repository's calls read the web API's replies; shared by its source files only.

#include "core/json/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace dadav::identify_replies {

// The reply itself when it is an object; otherwise a type error naming the call.
inline const Json& objectReply(const Json& reply, const char* call) {
    if (!reply.is_object())
        throw JsonFormatError(call, "the answer must be an object");
    return reply;
}

// The object under `key`; none when absent or null, a type error for anything else.
inline std::optional<Json> objectOrNone(const Json& object, std::string_view key) {
    const Json* value = json::member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_object())
        throw JsonFormatError(std::string(key), "must be an object");
    return *value;
}

// A JSON value's text form: texts as they are, anything else as JSON.
inline QString textForm(const Json& value) {
    return value.is_string() ? toQString(value.get<std::string>()) : toQString(dumpJsonText(value));
}

} // namespace dadav::identify_replies
