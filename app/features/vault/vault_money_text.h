// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The vault's one money writer until the shared formatting helpers reach this tree: the same
// signature and rules, so that swapping it for the shared `money` is a rename.

#include <QString>

#include <optional>

namespace dadav {

// "—" for none or a value that is not finite; otherwise the amount in the en_US currency form of
// `code` with thousands grouped ("$1,234.50"): no decimals for JPY, KRW, HUF, IDR and ISK or for a
// whole amount, else two; a negative amount starts with "-".
[[nodiscard]] QString vaultMoneyText(std::optional<double> amount,
                                     const QString& code = QStringLiteral("USD"));

} // namespace dadav
