// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/vault_rows.h"

#include <QRandomGenerator>

#include <algorithm>
#include <utility>

namespace dadav::vault_rows {

namespace {

std::optional<Timestamp> updatedAtOf(const Json& row) {
    const Json* value = json::member(row, "updated_at");
    if (!value || !value->is_string())
        return std::nullopt;
    return Timestamp::tryParse(value->get<std::string>());
}

} // namespace

QString uuidV4() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(words[i / 4] >> (8 * (i % 4)));
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    QString text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += u'-';
        text += QLatin1Char(kHex[bytes[i] >> 4]);
        text += QLatin1Char(kHex[bytes[i] & 0x0F]);
    }
    return text;
}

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
    row["id"] = id.toStdString();
    row["user_id"] = member.toStdString();
    if (!known && op == VaultMutationOp::Insert)
        row["created_at"] = now.toStdString();
    row["updated_at"] = now.toStdString();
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

bool snapshotRowIsNewer(const Json& listRow, const std::optional<OfflineCacheEntry>& existing,
                        Timestamp listFetchedAt) {
    if (!existing || !existing->data.is_object())
        return true;
    const auto listUpdated = updatedAtOf(listRow);
    const auto existingUpdated = updatedAtOf(existing->data);
    if (!listUpdated || !existingUpdated)
        return existing->fetchedAt < listFetchedAt;
    return *listUpdated > *existingUpdated;
}

} // namespace dadav::vault_rows
