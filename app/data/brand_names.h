// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace dadav {

// The one spelling of a brand: blanks trimmed and collapsed, and the few makers members spell in
// several ways mapped to their own name. Any other brand keeps its spelling.
[[nodiscard]] QString canonicalBrandName(const QString& text);
// The lower-cased canonical name: brands compare equal by it.
[[nodiscard]] QString brandKey(const QString& text);
// One entry per brand key in order of first appearance, spelled as the last occurrence.
[[nodiscard]] QStringList uniqueBrands(const QStringList& texts);
// A text matched literally inside a LIKE pattern: backslash, "%" and "_" escaped.
[[nodiscard]] QString literalLike(const QString& text);

} // namespace dadav
