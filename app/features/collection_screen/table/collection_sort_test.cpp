// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/table/collection_sort.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using Levels = std::vector<CollectionSortLevel>;

QString sk(const char* key) {
    return QString::fromLatin1(key);
}

TEST(CollectionSortTest, HeaderClicks) {
    // With no header column yet, even headerAscending = true must not turn the first click into a
    // descending sort.
    Levels levels = collectionSortClick({}, sk("brand"), std::nullopt, true, false);
    EXPECT_EQ(levels, (Levels{{sk("brand"), true}}));
    levels = collectionSortClick(levels, sk("brand"), sk("brand"), true, false);
    EXPECT_EQ(levels, (Levels{{sk("brand"), false}}));
    // The last argument is now true, so the header arguments no longer matter: model is added,
    // reversed and removed in turn, while brand keeps its place and its direction.
    levels = collectionSortClick(levels, sk("model"), sk("brand"), false, true);
    EXPECT_EQ(levels, (Levels{{sk("brand"), false}, {sk("model"), true}}));
    levels = collectionSortClick(levels, sk("model"), sk("brand"), false, true);
    EXPECT_EQ(levels, (Levels{{sk("brand"), false}, {sk("model"), false}}));
    levels = collectionSortClick(levels, sk("model"), sk("brand"), false, true);
    EXPECT_EQ(levels, (Levels{{sk("brand"), false}}));
    // A plain click elsewhere drops every other level.
    levels = collectionSortClick({{sk("brand"), true}, {sk("model"), true}}, sk("notes"), sk("brand"), true,
                                 false);
    EXPECT_EQ(levels, (Levels{{sk("notes"), true}}));
}

TEST(CollectionSortTest, StoredSortReadsOnlyWhatItCanUse) {
    EXPECT_EQ(encodeCollectionSort({{sk("brand"), true}, {sk("spec:blade_hq"), false}}),
              (QStringList{sk("brand"), sk("asc"), sk("spec:blade_hq"), sk("desc")}));
    // These check that the optional itself is absent, which is not the same as a present but empty
    // list of levels.
    EXPECT_FALSE(decodeCollectionSort(std::nullopt));
    EXPECT_FALSE(decodeCollectionSort(QStringList{}));
    EXPECT_FALSE(decodeCollectionSort(QStringList{sk("brand"), sk("asc"), sk("model")}));
    // Of five pairs two survive. gone_column is unknown and the bare "spec:" names nothing; "DESC"
    // is not the exact "desc", so brand reads as ascending, and the later brand pair does not
    // overwrite it.
    const auto read = decodeCollectionSort(QStringList{sk("gone_column"), sk("asc"), sk("brand"), sk("DESC"),
                                                       sk("spec:"), sk("desc"), sk("brand"), sk("desc"),
                                                       sk("spec:blade_hq"), sk("desc")});
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (Levels{{sk("brand"), true}, {sk("spec:blade_hq"), false}}));
    // The second a is dropped without moving the first one.
    EXPECT_EQ(distinctColumnOrder({sk("a"), sk("b"), sk("a"), sk("c")}),
              (QStringList{sk("a"), sk("b"), sk("c")}));
}

} // namespace
} // namespace dadav
