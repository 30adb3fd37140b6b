// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/vault_records.h"

#include "data/record_reads.h"

#include <string>
#include <string_view>

namespace dadav {

namespace {

// A list of texts; absent or null reads as empty, and elements that are not texts in their JSON
// text form.
QStringList textsOf(const Json& row, std::string_view key) {
    // Only a present, non-null value that is not an array throws. The exception names the key, so
    // a malformed row can be traced to its column.
    const Json* list = json::member(row, key);
    QStringList out;
    if (!list || list->is_null())
        return out;
    if (!list->is_array())
        throw JsonFormatError(std::string(key), "expected a list");
    // Order and duplicates are kept, and a number does not fail the row: ["a", 7, "a"] gives the
    // texts "a", "7", "a".
    for (const auto& element : *list)
        out << (element.is_string() ? QString::fromStdString(element.get<std::string>())
                                    : QString::fromStdString(dumpJsonText(element)));
    return out;
}

} // namespace

// The first six totals stay optional so that a caller can tell an unknown total from a real 0. The
// two realized totals drop that difference through value_or(0).
PortfolioSummary PortfolioSummary::fromJson(const Json& row) {
    PortfolioSummary summary;
    summary.activeCount = records::truncatedWholeOrNull(row, "active_count");
    summary.favoriteCount = records::truncatedWholeOrNull(row, "favorite_count");
    summary.soldCount = records::truncatedWholeOrNull(row, "sold_count");
    summary.totalAcquired = json::numberOrNull(row, "total_acquired");
    summary.totalValue = json::numberOrNull(row, "total_value");
    summary.unrealizedDelta = json::numberOrNull(row, "unrealized_delta");
    summary.totalRealized = json::numberOrNull(row, "total_realized").value_or(0);
    summary.realizedDelta = json::numberOrNull(row, "realized_delta").value_or(0);
    return summary;
}

// The reads cast to void exist for their type checks alone. Removing one would let a row with a
// malformed value in that column through as a valid SubVault.
SubVault SubVault::fromJson(const Json& row) {
    SubVault out;
    out.id = json::text(row, "id");
    (void)json::text(row, "user_id");
    out.name = json::text(row, "name");
    (void)json::numberOrNull(row, "position");
    (void)json::text(row, "created_at");
    return out;
}

DailyCarry DailyCarry::fromJson(const Json& row) {
    DailyCarry out;
    out.carryDate = json::text(row, "carry_date");
    out.itemIds = textsOf(row, "item_ids");
    out.categories = textsOf(row, "categories");
    out.excludedLabelIds = textsOf(row, "excluded_label_ids");
    out.isPublic = json::flag(row, "is_public");
    // Kept optional, so a row without a caption stays distinct from one whose caption is an empty
    // text.
    out.caption = json::textOrNull(row, "caption");
    return out;
}

} // namespace dadav
