// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/accessible_buttons.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Runs a table of control texts through accessibleWords() and compares the result. The rows cover
// an icon before and after the words, an emoji outside the 16-bit range, a heart with its
// variation selector, punctuation and units that must stay, and a lone glyph that leaves nothing.
TEST(AccessibleWordsTest, LeavesOutTheGlyphsDrawnAsIconsAndKeepsTheWords) {
    const struct {
        QString text;
        QString words;
    } cases[] = {
        {u"\u25A6  Cards"_s, u"Cards"_s},
        {u"\U0001F527  Maintenance log"_s, u"Maintenance log"_s},
        {u"See all \u2192"_s, u"See all"_s},
        {u"\u2661 Like \u00b7 4"_s, u"Like \u00b7 4"_s},
        {u"You\u2019re in \u2713"_s, u"You\u2019re in"_s},
        {u"\u2764\uFE0F Liked"_s, u"Liked"_s},
        {u"High accuracy \u00d72, 12\u00b0"_s, u"High accuracy \u00d72, 12\u00b0"_s},
        {u"Caf\u00e9 \u2014 Ctrl+O"_s, u"Caf\u00e9 \u2014 Ctrl+O"_s},
        {u"\u22EE"_s, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accessibleWords(c.text), c.words) << c.text.toStdString();
}

} // namespace
} // namespace dadav
