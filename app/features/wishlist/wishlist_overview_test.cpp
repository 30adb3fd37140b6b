// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/wishlist_overview.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

// Runs a table of selections through wishlistOverview, using list a with 2 items and list b with
// 3, and compares the three fields of each result.
Wishlist listOf(const char* id, std::int64_t count) {
    Wishlist list;
    list.id = QString::fromLatin1(id);
    list.itemCount = count;
    return list;
}

TEST(WishlistOverview, AllNeedsTwoListsAndAVanishedListFallsBackToTheFirst) {
    const std::vector<Wishlist> two{listOf("a", 2), listOf("b", 3)};
    const std::vector<Wishlist> one{listOf("a", 2)};
    // The cases point at the vectors instead of copying them, so the vectors must outlive the
    // table.
    struct Case {
        const char* name;
        const std::vector<Wishlist>* lists;
        std::optional<QString> selection;
        bool showAll;
        QString current; // empty: none
        std::int64_t total;
    };
    const std::vector<Wishlist> none;
    // With "__all__" and two lists, current is still a: showAll is reported beside the fallback
    // list and does not replace it.
    const Case cases[] = {
        {"start", &two, std::nullopt, false, QStringLiteral("a"), 5},
        {"second chosen", &two, QStringLiteral("b"), false, QStringLiteral("b"), 5},
        {"all with two", &two, kAllWishlistsSelection, true, QStringLiteral("a"), 5},
        {"all left over with one", &one, kAllWishlistsSelection, false, QStringLiteral("a"), 2},
        {"vanished list", &two, QStringLiteral("gone"), false, QStringLiteral("a"), 5},
        {"no lists", &none, QStringLiteral("a"), false, QString(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WishlistOverview overview = wishlistOverview(*c.lists, c.selection);
        EXPECT_EQ(overview.showAll, c.showAll);
        // A missing current list is compared as an empty string, which is how the table writes it.
        EXPECT_EQ(overview.current ? overview.current->id : QString(), c.current);
        EXPECT_EQ(overview.total, c.total);
    }
}

} // namespace
} // namespace dadav
