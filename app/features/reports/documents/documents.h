// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The money rules and line records the printed documents share (bill of sale, collection report,
// insurance schedule), and that their screens use for the same figures, so screen and PDF agree.
// Pure functions and plain records.

#include "features/reports/collection_report.h"
#include "features/vault/currency_repository.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace dadav {

struct Knife;

struct BillOfSaleData {
    QString description;
    std::optional<QString> serialNumber;
    QString category;
    std::optional<QString> condition;
    std::optional<double> price;
    QString currency;
    std::optional<QString> soldAt;
    std::optional<QString> buyerName;
    std::optional<QString> soldVia;
    bool isEstimate = false;
    friend bool operator==(const BillOfSaleData&, const BillOfSaleData&) = default;
};

// One line of the insurance schedule; cost and value are per unit, in the schedule currency.
struct ScheduleLine {
    std::optional<QString> coverUrl;
    QString description;
    std::optional<QString> serialNumber;
    QString category;
    std::optional<QString> acquiredDate;
    std::optional<double> cost;
    std::optional<double> value;
    std::int64_t quantity = 1;
    friend bool operator==(const ScheduleLine&, const ScheduleLine&) = default;
};

struct ScheduleTotals {
    std::int64_t lineCount = 0;
    std::int64_t units = 0;
    double totalCost = 0;
    double totalValue = 0;
    std::int64_t unvaluedUnits = 0;
    friend bool operator==(const ScheduleTotals&, const ScheduleTotals&) = default;
};

// The currency of a collection report and the rates it converts with.
struct CollectionReportCurrency final : CollectionReportMoney {
    CollectionReportCurrency() = default;
    CollectionReportCurrency(QString currencyCode, CurrencyRates currencyRates)
        : code(std::move(currencyCode))
        , rates(std::move(currencyRates)) {}

    QString code;
    CurrencyRates rates;

    // The amount in the report currency, rounded for documents; none when it is absent, not
    // finite, or has no usable rate.
    [[nodiscard]] std::optional<double> convert(std::optional<double> amount,
                                                const QString& source) const override;
    [[nodiscard]] double round(double amount) const override;
    [[nodiscard]] QString format(double amount) const override;
    // Throws StateError "Exchange rate for <code> is unavailable. Try again before creating the
    // report." unless the code is three capital letters with a finite rate above 0.
    void validate() const;
};

// The amount as documents write it: "$1,234.50", "-€20", "¥1,235", "XYZ12.50".
[[nodiscard]] QString documentMoney(const QString& code, double amount);
// The amount rounded, halves away from zero, to the decimals documents write in `code`; never
// negative zero.
[[nodiscard]] double roundDocumentMoney(const QString& code, double amount);
// The amount in `to`, or unchanged when no usable rate exists.
[[nodiscard]] double convertForDocument(const QString& from, const QString& to, const CurrencyRates& rates,
                                        double amount);
// Brand, model and variant, the present ones joined with a space.
[[nodiscard]] QString describeKnife(const Knife& item);

[[nodiscard]] BillOfSaleData buildBillOfSale(const Knife& item, const QString& displayCurrency,
                                             const CurrencyRates& rates);
// The line of `item` without its money: cover, description, serial, category, date, and a quantity
// of at least one.
[[nodiscard]] ScheduleLine scheduleLineOf(const Knife& item);
[[nodiscard]] std::vector<ScheduleLine> buildScheduleLines(const std::vector<Knife>& items,
                                                           const QString& displayCurrency,
                                                           const CurrencyRates& rates);
[[nodiscard]] ScheduleTotals scheduleTotals(const std::vector<ScheduleLine>& lines);

} // namespace dadav
