// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small readers of the loosely typed rows the caches and the backend hold.

#include "core/json/json.h"

#include <QString>

#include <optional>
#include <vector>

namespace dadav::vault_rows {

// The object elements of an array (anything else: none).
[[nodiscard]] inline std::vector<Json> objectsOf(const Json& data) {
    std::vector<Json> rows;
    if (data.is_array()) {
        for (const auto& row : data) {
            if (row.is_object())
                rows.push_back(row);
        }
    }
    return rows;
}

// The text under `key` of an object row; none for anything else.
[[nodiscard]] inline std::optional<QString> textMember(const Json& row, const char* key) {
    const Json* value = row.is_object() ? json::member(row, key) : nullptr;
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

[[nodiscard]] inline bool hasId(const Json& row, const QString& id) {
    return textMember(row, "id") == id;
}

// The first object row of an array with this "id".
[[nodiscard]] inline std::optional<Json> rowWithId(const Json& rows, const QString& id) {
    if (rows.is_array()) {
        for (const auto& row : rows) {
            if (hasId(row, id))
                return row;
        }
    }
    return std::nullopt;
}

} // namespace dadav::vault_rows
