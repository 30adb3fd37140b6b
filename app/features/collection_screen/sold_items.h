// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife.h"
#include "features/vault/vault_records.h"

#include <QColor>
#include <QString>

#include <optional>

namespace dadav {

// Cyan above 0, red below, grey at 0 or when it cannot be computed.
[[nodiscard]] QColor gainColour(std::optional<double> gain);
// `money` of `amount` in `code`, with "+" ahead of an amount above 0; "—" for none.
[[nodiscard]] QString signedMoney(std::optional<double> amount, const QString& code = QStringLiteral("USD"));

// One sold tile: title, details line, net proceeds in the sale currency, realized gain.
struct SoldTile {
    QString title;
    QString details;  // sold_at · via · "to " buyer · "held " days "d", those that exist
    QString proceeds; // "—" without a sale price
    QString gain;     // "—" across currencies or without a price
    QColor gainColour;
};
[[nodiscard]] std::optional<double> netProceeds(const Knife& item);
[[nodiscard]] SoldTile soldTile(const Knife& item);

// The summary card's amount columns; "—" (grey) when the summary is not available.
struct SoldSummaryColumns {
    QString proceeds;
    QString realized;
    QColor realizedColour;
};
[[nodiscard]] SoldSummaryColumns soldSummaryColumns(const std::optional<PortfolioSummary>& summary);

} // namespace dadav
