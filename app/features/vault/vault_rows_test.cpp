// SPDX-License-Identifier: GPL-3.0-or-later
// The pure steps over the collection's rows that the reads, writes and replay share.
#include "features/vault/vault_rows.h"
#include "features/vault/vault_test_harness.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::idsOf;

// Checks the row helpers without a backend or a cache: the shape of new ids, the exact snapshot
// keys, the merge of one queued write and the order of several. The fixed member and time below
// are passed into the helpers, so the expected stamps can be compared exactly.
const QString kMember = QStringLiteral("m-1");
const QString kNow = QStringLiteral("2026-12-15T10:00:00.000000Z");

// The label array is not empty, so a test can tell labels carried over from a known row from the
// empty array a new row gets.
Json row(const char* id, const char* updatedAt = "2026-01-01T00:00:00Z") {
    return Json{{"id", id}, {"brand", "Old"}, {"updated_at", updatedAt}, {"knife_labels", Json::array({1})}};
}

TEST(VaultUuid, IsAVersion4UuidWithTheVariantBitsAndNeverRepeats) {
    // The third group must start with the version digit 4, and the fourth with 8, 9, a or b, the
    // hex digits whose top two bits are 10.
    static const QRegularExpression shape(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 500; ++i) {
        const QString id = vault_rows::uuidV4();
        ASSERT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 500);
}

// Stored snapshots are found again by these keys, so they never change.
TEST(VaultItemKeys, AreTheOnesStoredSnapshotsUse) {
    const QString id = QStringLiteral("k-1");
    EXPECT_EQ(vault_rows::knifeCacheKey(id), QStringLiteral("vault:knife:k-1"));
    EXPECT_EQ(vault_rows::photosCacheKey(id), QStringLiteral("vault:photos:k-1"));
    EXPECT_EQ(vault_rows::photoRowsCacheKey(id), QStringLiteral("vault:photo-rows:k-1"));
}

TEST(VaultOptimisticRow, FollowsTheKnownRowThePayloadAndTheOperation) {
    // The explicit null matters: it must overwrite the column with null, not be skipped as if it
    // were absent.
    const Json payload{{"brand", "New"}, {"notes", nullptr}};
    // An update of an item no cache knows gives nothing.
    EXPECT_FALSE(vault_rows::optimisticRow(VaultMutationOp::Update, QStringLiteral("a"), payload, kMember,
                                           std::nullopt, kNow));

    const auto updated = vault_rows::optimisticRow(VaultMutationOp::Update, QStringLiteral("a"), payload,
                                                   kMember, row("a"), kNow);
    ASSERT_TRUE(updated);
    EXPECT_EQ((*updated)["brand"], "New");
    EXPECT_TRUE((*updated)["notes"].is_null());
    EXPECT_EQ((*updated)["user_id"], "m-1");
    EXPECT_EQ((*updated)["updated_at"], kNow.toStdString());
    EXPECT_EQ((*updated)["knife_labels"], Json::array({1}));
    // row() has no created_at and an update does not add one; only an insert without a known row
    // does.
    EXPECT_FALSE(updated->contains("created_at"));

    const auto inserted = vault_rows::optimisticRow(VaultMutationOp::Insert, QStringLiteral("b"), payload,
                                                    kMember, std::nullopt, kNow);
    ASSERT_TRUE(inserted);
    EXPECT_EQ((*inserted)["id"], "b");
    EXPECT_EQ((*inserted)["created_at"], kNow.toStdString());
    EXPECT_EQ((*inserted)["knife_labels"], Json::array());
}

TEST(VaultPendingRows, PutTheMostRecentlyQueuedItemFirstAndSkipUnknownUpdates) {
    // The string element is dropped, leaving [x, a, b, y]. The update of a gives [a, x, b, y], the
    // update of b gives [b, a, x, y], and the one for the missing id changes nothing.
    const Json fetched = Json::array({row("x"), "not a row", row("a"), row("b"), row("y")});
    std::vector<VaultMutation> queued(3);
    queued[0].op = VaultMutationOp::Update;
    queued[0].id = QStringLiteral("a");
    queued[0].payload = Json{{"brand", "A2"}};
    queued[1].op = VaultMutationOp::Update;
    queued[1].id = QStringLiteral("b");
    queued[1].payload = Json{{"brand", "B2"}};
    queued[2].op = VaultMutationOp::Update;
    queued[2].id = QStringLiteral("missing");
    const Json rows = vault_rows::applyPendingRows(fetched, queued, kMember, kNow);
    EXPECT_EQ(idsOf(rows), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("x"),
                                        QStringLiteral("y")}));
    EXPECT_EQ(rows[0]["brand"], "B2");
}

} // namespace
} // namespace dadav
