// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The pure steps over the collection's rows, the loosely typed items that the caches and the
// backend hold: small readers, the snapshot keys of one item, a new item's id, the optimistic row
// of a queued write, queued writes laid over fetched rows, and which copy of a row is newer.

#include "core/json/json.h"
#include "core/offline/offline_cache_store.h"
#include "core/time/timestamp.h"
#include "data/device_ids.h"
#include "features/vault/vault_mutation.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace dadav::vault_rows {

// The columns of a sale. Changing one needs a connection (canQueueVaultMutation).
inline constexpr std::array<const char*, 8> kSaleColumns = {"sold_at",       "sold_price", "sold_currency",
                                                            "sold_to",       "sold_via",   "sold_fees",
                                                            "sold_shipping", "sold_notes"};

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

// Snapshot keys of one item in the member's cache: its row, its gallery paths, its photo rows.
[[nodiscard]] inline QString knifeCacheKey(const QString& id) {
    return QStringLiteral("vault:knife:") + id;
}
[[nodiscard]] inline QString photosCacheKey(const QString& id) {
    return QStringLiteral("vault:photos:") + id;
}
[[nodiscard]] inline QString photoRowsCacheKey(const QString& id) {
    return QStringLiteral("vault:photo-rows:") + id;
}

// The id of an item created on the device (data/device_ids.h).
using ::dadav::uuidV4;

// The optimistic row of a queued write: the known row with the payload over it, stamped with the
// member and `now`; none for an update with no known row.
[[nodiscard]] std::optional<Json> optimisticRow(VaultMutationOp op, const QString& id, const Json& payload,
                                                const QString& member, const std::optional<Json>& knownRow,
                                                const QString& now);
// The fetched rows with the queued writes' optimistic rows on top, most recent first.
[[nodiscard]] Json applyPendingRows(const Json& fetched, const std::vector<VaultMutation>& queued,
                                    const QString& member, const QString& now);

} // namespace dadav::vault_rows
