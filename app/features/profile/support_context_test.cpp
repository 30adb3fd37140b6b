// SPDX-License-Identifier: GPL-3.0-or-later
// The bug report's context: the tool of a path, the cleaned values and the exact block.
#include "features/profile/support_context.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// Checks the bug report's text helpers directly, with no form, window or server. A path is turned
// into a tool, the tool into a key and back, single values are cleaned, and the finished block is
// compared as one string. The cases are tables, so a new rule is tested by adding a row.
TEST(SupportContextTest, TheLongestMatchingPrefixNamesTheTool) {
    using T = DesktopSupportTool;
    // "/market/vazez/intake" also continues "/market", yet the longer prefix wins and gives Vazez.
    // "/marketplace" shares the letters of "/market" but has no slash after them, so it falls to
    // Desktop.
    const std::pair<QString, T> cases[] = {
        {u"/vault"_s, T::Vault},
        {u"/vault/item/7"_s, T::Vault},
        {u"/loans/3"_s, T::Vault},
        {u"/giveaways/creators/new"_s, T::OnAir},
        {u"/giveaways/claim/1"_s, T::Community},
        {u"/market/vazez/intake"_s, T::Vazez},
        {u"/market"_s, T::Community},
        {u"/marketplace"_s, T::Desktop},
        {u"/"_s, T::Desktop},
        {u"/profile/notifications"_s, T::Desktop},
        {u"/profile/settings/labels"_s, T::Settings},
        {u"/profile/tutorials"_s, T::Tutorials},
        {u"/sketch-to-cad/3"_s, T::Cad},
    };
    for (const auto& [path, tool] : cases) {
        EXPECT_EQ(desktopSupportToolForPath(path), tool) << path.toStdString();
        // The table holds each of the eight tools at least once, so this round trip covers the
        // whole enum. A new tool needs a row here too.
        EXPECT_EQ(desktopSupportToolFromKey(desktopSupportToolKey(tool)), tool);
    }
    EXPECT_EQ(desktopSupportToolFromKey(u"sync"_s), T::Desktop);
}

TEST(SupportContextTest, FieldsLoseControlCharactersAndAreCut) {
    // Removing the tab joins the text around it: " 1.0\t.172\n " becomes "1.0.172". The 81
    // accented letters show that the cut counts UTF-16 units; 80 UTF-8 bytes would keep just 40 of
    // them.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, u"unavailable"_s},        {u"   "_s, u"unavailable"_s},
        {u"\u0001\u007f"_s, u"unavailable"_s},   {u" 1.0\t.172\n "_s, u"1.0.172"_s},
        {QString(100, u'9'), QString(80, u'9')}, {u"\u00e9"_s.repeated(81), u"\u00e9"_s.repeated(80)},
    };
    for (const auto& [value, field] : cases)
        EXPECT_EQ(supportContextField(value), field);
}

TEST(SupportContextTest, TheBlockFollowsTheMessageExactly) {
    // The build number " 222\n" comes out as "222", so the block cleans its values itself and
    // callers can pass them raw.
    EXPECT_EQ(desktopSupportMessage(u"It crashed."_s, DesktopSupportTool::Cad,
                                    SupportPackageInfo{.version = u"1.0.172"_s, .buildNumber = u" 222\n"_s}),
              u"It crashed.\n\n--- DADAV app context ---\nApp: DADAV Desktop\nTool: Sketch-to-CAD\n"
              u"Version: 1.0.172 (build 222)\nPlatform: windows"_s);
    EXPECT_EQ(desktopSupportMessage(u"Hm"_s, DesktopSupportTool::Desktop, std::nullopt),
              u"Hm\n\n--- DADAV app context ---\nApp: DADAV Desktop\nTool: Desktop\n"
              u"Version: unavailable (build unavailable)\nPlatform: windows"_s);
}

} // namespace
} // namespace dadav
