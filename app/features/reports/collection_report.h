// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The data of the printable collection report: its columns, the raw value and cell text of a column
// for one piece, and the multi-level sort. The report screen and the report document read the same
// rules, so that preview and print agree.

#include "core/json/json.h"
#include "data/knife.h"

#include <QString>

#include <optional>
#include <vector>

namespace dadav {

struct CollectionReportColumn {
    QString key;
    QString heading;
};

// The 30 report columns in the order of the chips, the printed columns and the preview.
[[nodiscard]] const std::vector<CollectionReportColumn>& collectionReportColumns();
// True for "purchase_price", "current_value", "retail_price" and "delta".
[[nodiscard]] bool isCollectionReportMoneyColumn(const QString& key);

// One sort level: a column key and its direction.
struct CollectionReportSort {
    QString key;
    bool descending = false;

    friend bool operator==(const CollectionReportSort&, const CollectionReportSort&) = default;
};

// What the report rules need of the report currency: conversion into it, its rounding and how an
// amount in it is written. The documents' report currency provides them.
class CollectionReportMoney {
public:
    virtual ~CollectionReportMoney() = default;
    // `amount` in `from` as an amount in the report currency, rounded to its minor unit; none for
    // a missing or non-finite amount or a missing rate.
    [[nodiscard]] virtual std::optional<double> convert(std::optional<double> amount,
                                                        const QString& from) const = 0;
    // Rounded to the report currency's minor unit.
    [[nodiscard]] virtual double round(double amount) const = 0;
    // The amount written in the report currency.
    [[nodiscard]] virtual QString format(double amount) const = 0;
};

// The raw value of `key` for `item`: Paid (price, shipping and tax converted from the purchase
// currency), Value, Street price and Gain / loss in the report currency; any other column from the
// export values, where a blank text or an empty list is null.
[[nodiscard]] Json collectionReportValue(const Knife& item, const QString& key,
                                         const CollectionReportMoney& currency);

// The cell text: "—" for no value; money in the report currency ("+" before a gain); "Yes" or "No";
// lists joined by "; "; numbers and texts as the export writes them.
[[nodiscard]] QString collectionReportText(const Knife& item, const QString& key,
                                           const CollectionReportMoney& currency);

// A new list of the same items ordered by the levels in turn; pieces without a value last in either
// direction; numbers by value, other values by their lower-case text; ties by item id.
[[nodiscard]] std::vector<Knife> sortedCollectionReport(const std::vector<Knife>& items,
                                                        const std::vector<CollectionReportSort>& levels,
                                                        const CollectionReportMoney& currency);

} // namespace dadav
