// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "data/knife.h" // KnifePhoto

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace dadav {

// The member's collection totals (the backend view `portfolio_summary`).
struct PortfolioSummary {
    std::optional<std::int64_t> activeCount;
    std::optional<std::int64_t> favoriteCount;
    std::optional<std::int64_t> soldCount;
    std::optional<double> totalAcquired;
    std::optional<double> totalValue;
    std::optional<double> unrealizedDelta;
    double totalRealized = 0; // absent or null: 0
    double realizedDelta = 0; // absent or null: 0

    // Throws JsonFormatError for a value of the wrong type.
    [[nodiscard]] static PortfolioSummary fromJson(const Json& row);

    friend bool operator==(const PortfolioSummary&, const PortfolioSummary&) = default;
};

// A named sub-collection of the member's items (a row of `sub_vaults`); an item belongs to at most
// one through its `sub_vault_id`.
struct SubVault {
    QString id;
    QString name;

    // Strict: "id", "user_id", "name" and "created_at" must be texts and "position" a number or
    // null; anything else throws JsonFormatError.
    [[nodiscard]] static SubVault fromJson(const Json& row);

    friend bool operator==(const SubVault&, const SubVault&) = default;
};

// What the member carries on one local calendar day (a row of `daily_carry`).
struct DailyCarry {
    QString carryDate; // "YYYY-MM-DD"
    QStringList itemIds;
    QStringList categories;
    QStringList excludedLabelIds;
    bool isPublic = false; // shown in the community carry feed
    std::optional<QString> caption;

    // "carry_date" is required text; each list may be absent (empty) and its elements are read in
    // their text form; a null "is_public" reads as false. A wrong type throws JsonFormatError.
    [[nodiscard]] static DailyCarry fromJson(const Json& row);

    friend bool operator==(const DailyCarry&, const DailyCarry&) = default;
};

} // namespace dadav
