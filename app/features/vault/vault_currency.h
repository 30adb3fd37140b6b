// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one conversion rule between currencies that documents, reports, comparisons and listings
// use, the seed price of a marketplace listing, and the outcome of a sale.

#include "features/vault/currency_repository.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace dadav {

struct Knife;

// `amount` in `from` as an amount in `to`: unchanged for the same code (no rate needed), else
// through US dollars. None when a rate is missing, not finite or not above 0. Codes are compared as
// passed: callers pass upper-case codes.
[[nodiscard]] std::optional<double> convertCurrency(const QString& from, const QString& to,
                                                    const CurrencyRates& rates, double amount);

// The price a marketplace listing in `listingCurrency` starts from: the asking price (in the asking
// currency, or the purchase currency when none is set), else the current value (in US dollars),
// converted and rounded to a whole amount, halves away from zero. None without either, or when the
// conversion has no rate.
[[nodiscard]] std::optional<std::int64_t>
ebayPriceSeed(const std::optional<QString>& askCurrency, std::optional<double> askPrice,
              std::optional<double> currentValue, const QString& listingCurrency,
              const QString& purchaseCurrency, const CurrencyRates& rates);

// Proceeds (sale price less fees and shipping) less cost (purchase price, shipping and tax); negative
// for a loss. None without a sale or purchase price, and when the item was sold in another currency
// than it was bought in: amounts in two currencies are never netted.
[[nodiscard]] std::optional<double> realizedPnl(const Knife& item);

// Whole days from acquisition to sale, cut toward zero (negative when the sale lies before the
// acquisition). None when either date is missing or unreadable.
[[nodiscard]] std::optional<std::int64_t> holdingPeriodDays(const Knife& item);

} // namespace dadav
