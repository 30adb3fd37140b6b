// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/private_media_cache.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

// Exercises the in-memory picture cache: which entry goes when the entry or byte budget is
// exceeded, what becomes of data it will not keep, and how one picture is forgotten. The helper
// builds keys that differ only in number and context, so each test controls which entries count as
// the same picture. Counts and byte totals are checked together, because an eviction has to lower
// both.
PrivateMediaKey keyOf(int n, const QString& context = QString()) {
    return {.bucket = kPrivateMediaBucket,
            .context = context,
            .path = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d/%1.jpg").arg(n),
            .userId = QStringLiteral("member"),
            .width = std::nullopt};
}

TEST(PrivateMediaMemoryCacheTest, EvictsLeastRecentlyUsedWithinTheEntryAndByteBudgets) {
    PrivateMediaMemoryCache cache;
    for (int i = 0; i < PrivateMediaMemoryCache::kEntryBudget; ++i)
        cache.put(keyOf(i), QByteArray("xx"), std::nullopt);
    ASSERT_TRUE(cache.get(keyOf(0))); // now the most recently used
    // One entry past the budget. Key 0 was just read, so key 1 is now the oldest and makes room.
    cache.put(keyOf(5000), QByteArray("yy"), std::nullopt);
    EXPECT_EQ(cache.size(), PrivateMediaMemoryCache::kEntryBudget);
    EXPECT_TRUE(cache.get(keyOf(0)));
    EXPECT_FALSE(cache.get(keyOf(1)));

    cache.clear();
    const QByteArray half(PrivateMediaMemoryCache::kByteBudget / 2, 'a');
    // The two halves fit the byte budget together; the two bytes of key 3 then exceed it, so key 1
    // goes and half plus 2 bytes remain.
    cache.put(keyOf(1), half, QStringLiteral("\"a\""));
    cache.put(keyOf(2), half, QStringLiteral("\"b\""));
    cache.put(keyOf(3), QByteArray("zz"), std::nullopt);
    EXPECT_FALSE(cache.get(keyOf(1)));
    EXPECT_EQ(cache.get(keyOf(2))->validator, QStringLiteral("\"b\""));
    EXPECT_EQ(cache.totalBytes(), half.size() + 2);

    // Too small or too large: nothing is kept, and an older entry of the key is gone.
    cache.put(keyOf(2), QByteArray(PrivateMediaMemoryCache::kByteBudget + 1, 'a'), std::nullopt);
    // One byte is refused where two were kept above, and the refused put still removes the older
    // entry of key 3.
    cache.put(keyOf(3), QByteArray("z"), std::nullopt);
    EXPECT_EQ(cache.size(), 0);
    EXPECT_EQ(cache.totalBytes(), 0);
}

TEST(PrivateMediaMemoryCacheTest, ForgetDropsThePictureForEveryContextAndWidth) {
    PrivateMediaMemoryCache cache;
    cache.put(keyOf(1, QStringLiteral("/vault")), QByteArray("aa"), std::nullopt);
    cache.put(keyOf(1, QStringLiteral("/wishlist")), QByteArray("bb"), std::nullopt);
    cache.put(keyOf(2), QByteArray("cc"), std::nullopt);
    // Only bucket and path are given, so both contexts of picture 1 go and the two bytes of
    // picture 2 stay.
    cache.forget(kPrivateMediaBucket, keyOf(1).path);
    EXPECT_EQ(cache.size(), 1);
    EXPECT_EQ(cache.totalBytes(), 2);
    EXPECT_TRUE(cache.get(keyOf(2)));
}

} // namespace
} // namespace dadav
