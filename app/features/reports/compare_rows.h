// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife.h"
#include "features/vault/currency_repository.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace dadav {

// The tones a comparison cell can carry: a gain is "up", a loss "down".
inline const QString kCompareToneUp = QStringLiteral("up");
inline const QString kCompareToneDown = QStringLiteral("down");

// One row of the side-by-side comparison: a caption and one text per piece, "—" where the piece
// has no value.
struct CompareRow {
    QString label;
    QStringList values;
    // Every value equals the first one (exactly, letter case included).
    bool identical = false;
    // One tone per piece; only the gain row has them.
    std::optional<std::vector<std::optional<QString>>> tones;

    friend bool operator==(const CompareRow&, const CompareRow&) = default;
};

// The comparison's table for `items` in their order: the fixed rows (type, make, blade, handle,
// condition, acquisition, money), then one row per label of the pieces' category details (`specs`), in the
// order first seen. A row that no piece fills is left out. Amounts are shown in `currency` through `rates`
// (units per US dollar); an amount that cannot be converted is missing.
[[nodiscard]] std::vector<CompareRow> compareRows(const std::vector<Knife>& items, const QString& currency,
                                                  const CurrencyRates& rates);

} // namespace dadav
