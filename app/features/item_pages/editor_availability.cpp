// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/editor_availability.h"

#include "util/format.h"

#include <QStringList>

namespace dadav {

// Collects the parts in display order and joins them only at the end, so a missing price or kind
// leaves no stray separator behind.
QString editorAvailabilitySummary(const KnifeEditorState& state) {
    if (!state.forSaleAt)
        return QStringLiteral("Not listed");
    QStringList parts{QStringLiteral("Listed in The Case")};
    if (state.askPrice) {
        const QString currency = state.askCurrency ? *state.askCurrency
                                 : state.base      ? state.base->purchaseCurrency
                                                   : QStringLiteral("USD");
        // A currency can be set and yet empty, on the form or on the base item, so USD has to be
        // applied once more here.
        parts << money(state.askPrice, currency.isEmpty() ? QStringLiteral("USD") : currency);
    }
    if (state.askKind)
        parts << *state.askKind;
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace dadav
