// SPDX-License-Identifier: GPL-3.0-or-later
// Replay of queued inserts against the local backend: an insert stored by the backend whose answer
// never arrived is recognised on the next flush, and one changed elsewhere meanwhile is kept.
#include "features/vault/vault_rows.h"
#include "features/vault/vault_test_harness.h"

#include "data/knife.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

using test::kKnives;

// An insert payload as the editor makes it, with values of every kind the row holds: numbers, a
// text array, a list and a map.
Json insertPayload(const QString& id, const QString& member) {
    Knife knife;
    knife.brand = QStringLiteral("Spyderco");
    knife.model = QStringLiteral("Para 3");
    knife.bladeLengthMm = 75.0;
    knife.weightG = 95.5;
    knife.opener = QStringLiteral("Thumb hole, Flipper");
    knife.notes = QStringLiteral("Bought at the spring show");
    knife.tags = QStringList{QStringLiteral("edc"), QStringLiteral("gift")};
    knife.specs = Json{{"lock", "compression"}};
    Json payload = knife.toWrite();
    payload["id"] = id.toStdString();
    payload["user_id"] = member.toStdString();
    return payload;
}

class VaultSyncE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        harness = std::make_unique<test::VaultHarness>(members.signIn("sync"));
        harness->setOfflineAccess(true);
        member = harness->member();
    }

    // Queues an insert whose first send reaches the backend but whose answer is lost.
    QString queueInsertWithLostAnswer() {
        const QString id = vault_rows::uuidV4();
        runTask(harness->outbox().enqueue(member, VaultMutationOp::Insert, id, insertPayload(id, member),
                                          std::nullopt));
        harness->loseNextAnswer("POST", kKnives);
        const VaultOutboxFlushResult lost = flush(false);
        EXPECT_TRUE(lost.flushed.empty());
        EXPECT_EQ(lost.failureCode, QStringLiteral("network_unavailable"));
        EXPECT_EQ(harness->queued().size(), 1U);
        return id;
    }

    VaultOutboxFlushResult flush(bool refreshList) {
        const GateContext outside;
        return runTask(harness->repo().flushOutbox(refreshList, outside));
    }

    test::DevstackMembers members;
    std::unique_ptr<test::VaultHarness> harness;
    QString member;
};

TEST_F(VaultSyncE2eTest, ALostInsertAnswerIsReplayedAsTheSameRow) {
    const QString id = queueInsertWithLostAnswer();
    const Json onServer = test::storedKnifeRow(harness->backend(), id);
    ASSERT_EQ(onServer.value("brand", ""), "Spyderco");

    const VaultOutboxFlushResult replayed = flush(true);
    ASSERT_EQ(replayed.flushed.size(), 1U) << replayed.failureCode.value_or(QString()).toStdString();
    EXPECT_FALSE(replayed.hasPending);
    EXPECT_TRUE(harness->queued().empty());
    EXPECT_EQ(harness->syncRejectionNotices, 0);
    // The server's row, with its own timestamps, stands for the item; the list holds it once.
    const Json cached = harness->cached(vault_rows::knifeCacheKey(id));
    EXPECT_EQ(cached.value("created_at", ""), onServer.value("created_at", ""));
    int inList = 0;
    for (const auto& row : harness->cached(VaultRepository::kActiveListKey))
        inList += row.value("id", "") == id.toStdString() ? 1 : 0;
    EXPECT_EQ(inList, 1);
}

TEST_F(VaultSyncE2eTest, AStoredRowChangedElsewhereIsKeptForReviewAndNotOverwritten) {
    const QString id = queueInsertWithLostAnswer();
    auto edit =
        harness->backend().from(QStringLiteral("knives")).update(Json{{"notes", "Changed on the phone"}});
    edit.eq(QStringLiteral("id"), id);
    (void)runTask(edit.execute());

    const VaultOutboxFlushResult result = flush(true);
    EXPECT_TRUE(result.flushed.empty());
    ASSERT_EQ(result.rejected.size(), 1U);
    EXPECT_EQ(result.conflictIds, std::vector<QString>{id});
    EXPECT_EQ(harness->queued().size(), 1U);
    EXPECT_EQ(harness->syncRejectionNotices, 1);
    EXPECT_EQ(test::storedKnifeRow(harness->backend(), id).value("notes", ""), "Changed on the phone");
}

} // namespace
} // namespace dadav
