// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/documents/documents.h"

#include "core/errors/errors.h"
#include "data/knife.h"
#include "features/vault/vault_currency.h"
#include "util/format.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace dadav {

namespace {

// Turns stored knife records into the figures and text that documents print. Amounts are first
// converted through the rate table, then rounded or formatted by rules kept here, while the record
// builders leave their converted amounts unrounded. Documents and reports treat a missing rate
// differently: the document conversion keeps the amount as it is, the report conversion returns
// nothing. The fixed US English locale keeps grouping and decimal marks the same on every machine,
// whatever the user's system settings are.
const QLocale& documentLocale() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// The zero-decimal list wins over the currency's own digit count, so HUF 99.5 rounds to 100.
int documentDecimals(const QString& code) {
    return isDocumentZeroDecimal(code) ? 0 : currencyFractionDigits(code);
}

// Rounded half away from zero at `decimals`; the amount unchanged when scaling overflows.
double roundAt(double amount, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double product = amount * scale;
    // Scaling a huge amount can overflow to infinity, and NaN stays NaN. Returning the input keeps
    // a large finite amount finite.
    if (!std::isfinite(product))
        return amount;
    const double rounded = std::round(product) / scale;
    // Rounding -0.001 to cents gives negative zero, which compares equal to 0 and is replaced by
    // plain zero here. Without this a caller could see a sign on nothing.
    return rounded == 0 ? 0.0 : rounded;
}

} // namespace

// Wholeness is judged on the amount before rounding: 1200 becomes "$1,200", but 0.004 is not whole
// and becomes "$0.00".
QString documentMoney(const QString& code, double amount) {
    const bool usable = std::isfinite(amount) && !code.trimmed().isEmpty();
    if (!usable) {
        // The format cannot be applied: a whole number with the code after it.
        const double whole = std::isfinite(amount) ? std::round(amount) : amount;
        return documentLocale().toString(whole, 'f', 0) + u' ' + code;
    }
    const bool whole = isDocumentZeroDecimal(code) || std::fmod(amount, 1.0) == 0;
    const int decimals = whole ? 0 : currencyFractionDigits(code);
    const double rounded = roundAt(amount, decimals);
    // The en_US pattern puts the minus before the symbol, with no space after the symbol.
    const QString magnitude =
        documentLocale().toCurrencyString(std::abs(rounded), currencySymbol(code), decimals);
    // The sign comes from the rounded value and the magnitude is formatted without one, so -20.456
    // EUR gives "-€20.46" while -0.001 USD gives "$0.00" with no minus.
    return rounded < 0 ? u'-' + magnitude : magnitude;
}

double roundDocumentMoney(const QString& code, double amount) {
    return roundAt(amount, documentDecimals(code));
}

double convertForDocument(const QString& from, const QString& to, const CurrencyRates& rates, double amount) {
    return convertCurrency(from, to, rates, amount).value_or(amount);
}

// Empty parts are skipped before joining, so a missing model leaves no double blank. An absent
// variant and an empty one give the same text.
QString describeKnife(const Knife& item) {
    QStringList parts;
    for (const QString& part : {item.brand, item.model, item.variant.value_or(QString())}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(u' ').trimmed();
}

BillOfSaleData buildBillOfSale(const Knife& item, const QString& displayCurrency,
                               const CurrencyRates& rates) {
    BillOfSaleData data;
    data.description = describeKnife(item);
    data.serialNumber = item.serialNumber;
    data.category = item.category;
    data.condition = item.condition;
    data.soldAt = item.soldAt;
    data.buyerName = item.soldTo;
    data.soldVia = item.soldVia;
    // The presence of a sold price decides, not its size: a knife given away for 0 is still a sale
    // and not an estimate.
    if (item.soldPrice) {
        data.price = item.soldPrice;
        // A sale keeps the currency it was made in and is not converted. Without a recorded one,
        // the purchase currency stands in.
        data.currency = item.soldCurrency.value_or(item.purchaseCurrency);
        data.isEstimate = false;
    } else {
        // The current value is held in USD. If it is absent, the price stays empty while the
        // record is still marked as an estimate.
        if (item.currentValue)
            data.price =
                convertForDocument(QStringLiteral("USD"), displayCurrency, rates, *item.currentValue);
        data.currency = displayCurrency;
        data.isEstimate = true;
    }
    return data;
}

ScheduleLine scheduleLineOf(const Knife& item) {
    ScheduleLine line;
    line.coverUrl = item.coverImageUrl;
    line.description = describeKnife(item);
    line.serialNumber = item.serialNumber;
    line.category = item.category;
    line.acquiredDate = item.acquiredDate;
    // Stored quantities of 0 or below become 1, so a line cannot drop out of the totals or reduce
    // them.
    line.quantity = std::max<std::int64_t>(item.quantity, 1);
    return line;
}

std::vector<ScheduleLine> buildScheduleLines(const std::vector<Knife>& items, const QString& displayCurrency,
                                             const CurrencyRates& rates) {
    std::vector<ScheduleLine> lines;
    lines.reserve(items.size());
    for (const Knife& item : items) {
        ScheduleLine line = scheduleLineOf(item);
        // Shipping and tax count only together with a purchase price. They are added in the
        // purchase currency before converting: 100 + 10 + 10 EUR at a rate of 0.5 per USD makes
        // 240 USD.
        if (item.purchasePrice) {
            const double cost =
                *item.purchasePrice + item.shippingCost.value_or(0) + item.taxPaid.value_or(0);
            line.cost = convertForDocument(item.purchaseCurrency, displayCurrency, rates, cost);
        }
        if (item.currentValue)
            line.value =
                convertForDocument(QStringLiteral("USD"), displayCurrency, rates, *item.currentValue);
        lines.push_back(std::move(line));
    }
    return lines;
}

// Cost and value are per unit and are multiplied by the quantity here. A line without a cost adds
// nothing, and one without a value has its units counted apart, so the reader can tell how much
// the value total leaves out.
ScheduleTotals scheduleTotals(const std::vector<ScheduleLine>& lines) {
    ScheduleTotals totals;
    for (const ScheduleLine& line : lines) {
        ++totals.lineCount;
        totals.units += line.quantity;
        if (line.cost)
            totals.totalCost += *line.cost * static_cast<double>(line.quantity);
        if (line.value)
            totals.totalValue += *line.value * static_cast<double>(line.quantity);
        else
            totals.unvaluedUnits += line.quantity;
    }
    return totals;
}

std::optional<double> CollectionReportCurrency::convert(std::optional<double> amount,
                                                        const QString& source) const {
    if (!amount || !std::isfinite(*amount))
        return std::nullopt;
    // The result is checked again because a conversion can overflow even when the amount going in
    // was finite.
    const std::optional<double> converted = convertCurrency(source, code, rates, *amount);
    if (!converted || !std::isfinite(*converted))
        return std::nullopt;
    return roundDocumentMoney(code, *converted);
}

double CollectionReportCurrency::round(double amount) const {
    return roundDocumentMoney(code, amount);
}

QString CollectionReportCurrency::format(double amount) const {
    return documentMoney(code, amount);
}

// USD passes without an entry in the table, as the rates are relative to it. Other codes need an
// entry, and the pattern still refuses a code such as "eur" that has one.
void CollectionReportCurrency::validate() const {
    static const QRegularExpression threeCapitals(QStringLiteral("^[A-Z]{3}$"));
    std::optional<double> rate;
    if (code == QStringLiteral("USD"))
        rate = 1.0;
    else if (const auto it = rates.constFind(code); it != rates.constEnd())
        rate = *it;
    if (!threeCapitals.match(code).hasMatch() || !rate || !std::isfinite(*rate) || *rate <= 0)
        throw StateError(QStringLiteral("Exchange rate for ") + code +
                         QStringLiteral(" is unavailable. Try again before creating the report."));
}

} // namespace dadav
