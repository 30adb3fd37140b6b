// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/vault_rows.h"

#include <algorithm>
#include <utility>

namespace dadav::vault_rows {

// Predicts how rows will look once queued writes are stored. optimisticRow merges a single write
// over the known row, and applyPendingRows runs a whole queue through it in order, putting each
// result back into the list so that a later write of the same item builds on the earlier one. Time
// and member are passed in, which keeps both functions free of outside state.
std::optional<Json> optimisticRow(VaultMutationOp op, const QString& id, const Json& payload,
                                  const QString& member, const std::optional<Json>& knownRow,
                                  const QString& now) {
    const bool known = knownRow && knownRow->is_object();
    if (op == VaultMutationOp::Update && !known)
        return std::nullopt;
    Json row = known ? *knownRow : Json::object();
    if (payload.is_object()) {
        for (const auto& [key, value] : payload.items())
            row[key] = value;
    }
    // Set after the payload, so a payload cannot change the id, the owner or the time stamp.
    row["id"] = id.toStdString();
    row["user_id"] = member.toStdString();
    if (!known && op == VaultMutationOp::Insert)
        row["created_at"] = now.toStdString();
    row["updated_at"] = now.toStdString();
    // Labels come from the known row even when the payload carries some; without them the row gets
    // an empty array, never null.
    const Json* labels = known ? json::member(*knownRow, "knife_labels") : nullptr;
    row["knife_labels"] = labels && !labels->is_null() ? *labels : Json::array();
    return row;
}

Json applyPendingRows(const Json& fetched, const std::vector<VaultMutation>& queued, const QString& member,
                      const QString& now) {
    std::vector<Json> rows = objectsOf(fetched);
    for (const auto& write : queued) {
        const auto found =
            std::find_if(rows.begin(), rows.end(), [&](const Json& row) { return hasId(row, write.id); });
        // A copy, because erase() below invalidates the iterator and removes the row it points to.
        const std::optional<Json> known = found != rows.end() ? std::optional<Json>(*found) : std::nullopt;
        auto optimistic = optimisticRow(write.op, write.id, write.payload, member, known, now);
        if (!optimistic)
            continue;
        if (found != rows.end())
            rows.erase(found);
        rows.insert(rows.begin(), std::move(*optimistic));
    }
    Json out = Json::array();
    for (auto& row : rows)
        out.push_back(std::move(row));
    return out;
}

} // namespace dadav::vault_rows
