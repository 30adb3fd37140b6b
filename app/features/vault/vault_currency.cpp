// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/vault_currency.h"

#include "data/knife.h"
#include "util/date_time_text.h"

#include <cmath>

namespace dadav {

namespace {

// Turns stored amounts and dates of an item into figures: converted money, a whole listing price,
// profit or loss, and days held. Conversion rests on one lookup and one usability check of rates
// quoted per dollar, and the listing price goes through that same conversion. Profit does not: it
// refuses mixed currencies instead of converting. Nothing is kept between calls, and a figure that
// cannot be worked out comes back as none, never as zero.
constexpr std::int64_t kMicrosPerDay = 86'400'000'000;
// 2^63: the first amount a 64-bit whole number cannot hold.
constexpr double kLargestSeed = 9'223'372'036'854'775'808.0;

std::optional<double> rateOf(const QString& code, const CurrencyRates& rates) {
    if (code == QStringLiteral("USD"))
        return 1.0;
    const auto found = rates.constFind(code);
    if (found == rates.constEnd())
        return std::nullopt;
    return *found;
}

// NaN and infinity fail isfinite, and zero is refused because the rate may become a divisor.
bool usableRate(std::optional<double> rate) {
    return rate && std::isfinite(*rate) && *rate > 0;
}

} // namespace

std::optional<double> convertCurrency(const QString& from, const QString& to, const CurrencyRates& rates,
                                      double amount) {
    if (from == to)
        return amount;
    const std::optional<double> fromRate = rateOf(from, rates);
    const std::optional<double> toRate = rateOf(to, rates);
    if (!usableRate(fromRate) || !usableRate(toRate))
        return std::nullopt;
    // Rates are units per dollar, so dividing reaches dollars and multiplying leaves them: 100 EUR
    // at 0.5 is 200 USD, which at 150 is 30000 JPY.
    return amount / *fromRate * *toRate;
}

std::optional<std::int64_t> ebayPriceSeed(const std::optional<QString>& askCurrency,
                                          std::optional<double> askPrice, std::optional<double> currentValue,
                                          const QString& listingCurrency, const QString& purchaseCurrency,
                                          const CurrencyRates& rates) {
    double value = 0;
    QString source;
    // The asking price wins even if its currency then has no rate; the current value is not tried
    // as a second chance.
    if (askPrice) {
        value = *askPrice;
        source = askCurrency.value_or(purchaseCurrency);
    } else if (currentValue) {
        value = *currentValue;
        source = QStringLiteral("USD");
    } else {
        return std::nullopt;
    }
    const std::optional<double> converted = convertCurrency(source, listingCurrency, rates, value);
    // A seed must be a price: an amount too large for a whole number has none.
    if (!converted || !std::isfinite(*converted) || std::fabs(*converted) >= kLargestSeed)
        return std::nullopt;
    // The range check above has to come first, since llround has no defined result for a value
    // outside its type.
    return std::llround(*converted);
}

std::optional<double> realizedPnl(const Knife& item) {
    const QString saleCurrency = item.soldCurrency.value_or(item.purchaseCurrency);
    if (saleCurrency != item.purchaseCurrency)
        return std::nullopt;
    if (!item.soldPrice || !item.purchasePrice)
        return std::nullopt;
    // Missing fees, shipping or tax count as 0, unlike a missing price, which ends the calculation
    // above.
    const double proceeds = *item.soldPrice - item.soldFees.value_or(0) - item.soldShipping.value_or(0);
    const double cost = *item.purchasePrice + item.shippingCost.value_or(0) + item.taxPaid.value_or(0);
    return proceeds - cost;
}

std::optional<std::int64_t> holdingPeriodDays(const Knife& item) {
    if (!item.acquiredDate || !item.soldAt)
        return std::nullopt;
    const std::optional<Timestamp> acquired = parseDateTimeText(*item.acquiredDate);
    const std::optional<Timestamp> sold = parseDateTimeText(*item.soldAt);
    if (!acquired || !sold)
        return std::nullopt;
    // Integer division drops the part day on either side of zero, so 18 hours before the
    // acquisition gives 0, not -1.
    return (*sold - *acquired).count() / kMicrosPerDay;
}

} // namespace dadav
