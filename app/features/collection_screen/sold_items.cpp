// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/sold_items.h"

#include "features/vault/vault_currency.h"
#include "util/format.h"

#include <QStringList>

namespace dadav {

namespace {
// Turns a sold piece, or the collection's sale summary, into the strings and colour that are
// displayed. soldTile takes the realized gain once and hands it to both signedMoney and
// gainColour, so the text and its colour agree; soldSummaryColumns does the same for the totals. A
// missing amount becomes the dash and grey, never a zero.
const QString kNone = QStringLiteral("\u2014");
}

QColor gainColour(std::optional<double> gain) {
    if (gain && *gain > 0)
        return QColor(0x00, 0xE5, 0xFF);
    if (gain && *gain < 0)
        return QColor(0xFF, 0x52, 0x52);
    return QColor(0x8A, 0x90, 0x9C);
}

QString signedMoney(std::optional<double> amount, const QString& code) {
    if (!amount)
        return kNone;
    return (*amount > 0 ? QStringLiteral("+") : QString()) + money(amount, code);
}

std::optional<double> netProceeds(const Knife& item) {
    if (!item.soldPrice)
        return std::nullopt;
    // Absent fees or shipping count as 0: a price of 80 with 5 and 5 leaves 70.
    return *item.soldPrice - item.soldFees.value_or(0) - item.soldShipping.value_or(0);
}

SoldTile soldTile(const Knife& item) {
    SoldTile tile;
    tile.title = QString(item.brand + u' ' + item.model).trimmed();
    QStringList parts;
    if (item.soldAt)
        parts << *item.soldAt;
    if (item.soldVia && !item.soldVia->isEmpty())
        parts << *item.soldVia;
    if (item.soldTo && !item.soldTo->isEmpty())
        parts << QStringLiteral("to ") + *item.soldTo;
    // This tests the optional, not the number, so a piece sold on the day it was acquired still
    // shows "held 0d".
    if (const auto days = holdingPeriodDays(item))
        parts << QStringLiteral("held ") + QString::number(*days) + u'd';
    tile.details = parts.join(QStringLiteral(" \u00b7 "));
    // Without a sale currency the sale is taken to be in the purchase currency.
    const QString saleCurrency = item.soldCurrency.value_or(item.purchaseCurrency);
    const auto proceeds = netProceeds(item);
    tile.proceeds = proceeds ? money(proceeds, saleCurrency) : kNone;
    const auto gain = realizedPnl(item);
    tile.gain = signedMoney(gain, item.purchaseCurrency);
    tile.gainColour = gainColour(gain);
    return tile;
}

SoldSummaryColumns soldSummaryColumns(const std::optional<PortfolioSummary>& summary) {
    if (!summary)
        return {kNone, kNone, gainColour(std::nullopt)};
    return {money(summary->totalRealized), signedMoney(summary->realizedDelta),
            gainColour(summary->realizedDelta)};
}

} // namespace dadav
