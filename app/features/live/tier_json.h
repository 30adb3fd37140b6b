// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cmath>
#include <cstdint>
#include <optional>

// The lenient reads of the tier sanitizers, which drop what they cannot use instead of failing.
namespace dadav::tier_json {

// The member, or null when it is absent or `object` is no object.
[[nodiscard]] inline const Json& memberOf(const Json& object, const char* key) {
    static const Json null;
    if (!object.is_object())
        return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

// A whole JSON number (never a real, not even 1.0), none past int64's range.
[[nodiscard]] inline std::optional<std::int64_t> wholeNumber(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

// Any finite JSON number, whole or real.
[[nodiscard]] inline std::optional<double> finiteNumber(const Json& value) {
    if (value.is_number_integer() || value.is_number_unsigned())
        return value.get<double>();
    if (value.is_number_float() && std::isfinite(value.get<double>()))
        return value.get<double>();
    return std::nullopt;
}

[[nodiscard]] inline std::optional<QString> textOf(const Json& value) {
    if (!value.is_string())
        return std::nullopt;
    return QString::fromStdString(value.get<std::string>());
}

[[nodiscard]] inline QString textOr(const Json& value, const QString& fallback = {}) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : fallback;
}

} // namespace dadav::tier_json
