// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The collection as a spreadsheet file: a fixed list of columns, one line per piece, every cell
// guarded so that a spreadsheet never runs a value as a formula.

#include "core/json/json.h"
#include "data/knife.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace dadav {

// The 61 column names of the file, in their order; the header line holds exactly these.
[[nodiscard]] const QStringList& collectionCsvColumns();

// One piece as a map from column name to value: the item's write map with the value range, the
// timestamps, the label names joined by "; ", the inventory number, the label code, the extra
// materials and "USD" as `current_value_currency`. `opener` is a list of names (null when empty).
// The collection report reads its non-money columns from the same map.
[[nodiscard]] Json collectionExportValues(const Knife& item);
// The entry of `column` in that map (null when it has none), without making the whole map for the
// columns the report reads.
[[nodiscard]] Json collectionExportValue(const Knife& item, const QString& column);

// A value's text as the file writes it: integers as digits, decimals in their shortest form with a
// fractional part (95.0), booleans as true/false, lists joined by "; ", null as the empty text.
[[nodiscard]] QString collectionExportText(const Json& value);

// One cell of the file: the value's text, behind an apostrophe when a spreadsheet would read it as a
// formula, and quoted when it holds a quote, a comma, a CR or an LF.
[[nodiscard]] QString collectionCsvCell(const Json& value);

// The header line and one line per item in the given order (only those in `selected` when given),
// joined by CR LF without a final line end. A quoted cell holds each CR LF of its value as CR CR LF,
// which the import reads back as the value's CR LF (it reads CR LF as LF).
[[nodiscard]] QString collectionCsv(const std::vector<Knife>& items,
                                    const std::optional<QSet<QString>>& selected = std::nullopt);

} // namespace dadav
