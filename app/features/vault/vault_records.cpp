// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/vault_records.h"

#include "data/record_reads.h"

namespace dadav {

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

} // namespace dadav
