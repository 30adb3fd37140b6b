// SPDX-License-Identifier: GPL-3.0-or-later
// The availability summary on a table of listings and currencies.
#include "features/item_pages/editor_availability.h"

#include "util/format.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Runs the summary over a table that pairs each listing with the text expected for it, and copies
// every row into a fresh state so that nothing carries over. Expected prices go through the same
// money() as the summary's, so the rows check the choice of currency and the joining, not the
// number format.
TEST(EditorAvailability, SummaryOnATableOfListings) {
    Knife euro;
    euro.purchaseCurrency = u"EUR"_s;
    struct Case {
        std::optional<QString> forSaleAt;
        std::optional<double> price;
        std::optional<QString> currency;
        std::optional<QString> kind;
        std::optional<Knife> base;
        QString summary;
    };
    // The first row has a price, currency and kind but no listing date, so the date alone decides.
    // The later rows take EUR from the base item, USD with no base, and GBP over the base's EUR.
    const std::vector<Case> cases = {
        {std::nullopt, 250.0, u"USD"_s, u"sell"_s, std::nullopt, u"Not listed"_s},
        {u"2026-03-01T10:00:00+00:00"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         u"Listed in The Case"_s},
        {u"2026-03-01T10:00:00+00:00"_s, 250.0, std::nullopt, u"trade"_s, euro,
         u"Listed in The Case \u00B7 "_s + money(250.0, u"EUR"_s) + u" \u00B7 trade"_s},
        {u"2026-03-01T10:00:00+00:00"_s, 250.0, std::nullopt, std::nullopt, std::nullopt,
         u"Listed in The Case \u00B7 "_s + money(250.0, u"USD"_s)},
        {u"2026-03-01T10:00:00+00:00"_s, 99.5, u"GBP"_s, u"both"_s, euro,
         u"Listed in The Case \u00B7 "_s + money(99.5, u"GBP"_s) + u" \u00B7 both"_s},
    };
    for (const Case& c : cases) {
        KnifeEditorState state;
        state.forSaleAt = c.forSaleAt;
        state.askPrice = c.price;
        state.askCurrency = c.currency;
        state.askKind = c.kind;
        state.base = c.base;
        EXPECT_EQ(editorAvailabilitySummary(state), c.summary);
    }
    // If both currencies were formatted alike, the rows above would pass with the wrong one
    // chosen.
    EXPECT_NE(money(250.0, u"EUR"_s), money(250.0, u"USD"_s));
}

} // namespace
} // namespace dadav
