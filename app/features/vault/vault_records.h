// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "data/knife.h" // KnifePhoto

#include <QString>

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

} // namespace dadav
