// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/compare_ids.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

TEST(CompareIds, TrimsDropsEmptiesAndRepeatsAndKeepsTheFirstSix) {
    struct Case {
        std::optional<QString> text;
        QStringList ids;
    };
    const Case cases[] = {
        {std::nullopt, {}},
        {QString(), {}},
        {QStringLiteral(" , ,"), {}},
        {QStringLiteral(" a , b,a,, c "), {u"a"_s, u"b"_s, u"c"_s}},
        // Repeats do not use up places: the seventh distinct id is the first one dropped.
        {QStringLiteral("a,a,b,c,d,e,f,g"), {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareIds(c.text), c.ids) << c.text.value_or(QStringLiteral("<none>")).toStdString();
}

} // namespace
} // namespace dadav
