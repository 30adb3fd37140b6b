// SPDX-License-Identifier: GPL-3.0-or-later
// Labels, sub-vaults and the daily carry against the running local backend, with its owner-only
// rules and unique names.
#include "features/daily_carry/daily_carry_repository.h"
#include "features/labels/labels_repository.h"
#include "features/labels/sub_vaults_repository.h"
#include "features/vault/vault_repository.h"

#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "features/vault/vault_test_harness.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

// One member's repositories over one harness cache, with Offline access on.
struct Member {
    explicit Member(std::shared_ptr<BackendClient> signedIn)
        : client(std::move(signedIn)) {
        harness.setOfflineAccess(true);
    }

    QString id() const { return harness.member(); }
    // Writes an empty array under each key, so that a later stale() has an entry to look at.
    void seed(const QStringList& keys) {
        for (const QString& key : keys)
            runTask(harness.cache().writeJson(id(), key, Json::array()));
    }
    // A marked entry stays in the cache and carries the epoch as its fetchedAt. A missing entry
    // also answers false, so an EXPECT_FALSE on this tells something only after the key was seeded
    // or read.
    bool stale(const QString& key) {
        const auto entry = runTask(harness.cache().readJson(id(), key));
        return entry && entry->fetchedAt == Timestamp::unixEpoch();
    }
    // Asks the backend directly through the client, past the repositories and their cache, so a
    // test can count the rows the table itself answers.
    Json select(const QString& table, const QString& columns) {
        auto query = client->from(table);
        query.select(columns);
        return runTask(query.execute()).data;
    }

    // Stays the first member: fields are initialised in declaration order, the harness is built
    // from this pointer, and the repositories take both it and the harness's cache.
    std::shared_ptr<BackendClient> client;
    test::VaultHarness harness{client};
    LabelsRepository labels{client, harness.sharedCache()};
    SubVaultsRepository subVaults{client, harness.sharedCache()};
    DailyCarryRepository carry{client, harness.sharedCache()};
};

class LabelsCarryE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_FAIL returns from SetUp with a fatal failure, and GoogleTest then doesn't run the
        // test body. A backend that isn't running therefore shows as a failed test, not as a
        // skipped one.
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
    }

    test::DevstackMembers members;
};

TEST_F(LabelsCarryE2eTest, CreatingATakenNameAnswersTheExistingLabelMatchedLiterally) {
    Member a(members.signIn("labeller"));
    const KnifeLabel fixed = runTask(a.labels.create(QStringLiteral("Fixed"), QStringLiteral("teal")));
    // The name differs only in case, so the existing label comes back whole: it keeps its id and
    // its teal, and the red asked for is dropped.
    const KnifeLabel again = runTask(a.labels.create(QStringLiteral("FIXED"), QStringLiteral("red")));
    EXPECT_EQ(again, fixed);
    EXPECT_EQ(again.color, QStringLiteral("teal"));

    // Neighbours that an unescaped pattern would match as well (or instead).
    for (const char* name : {"a_b", "axb", "50%", "500", R"(back\slash)", "backslash"})
        (void)runTask(a.labels.create(QString::fromUtf8(name), QStringLiteral("slate")));
    // Read as SQL patterns, A_B would also fit axb, 50% would also fit 500, and BACK\SLASH, its
    // backslash taken as an escape, would fit backslash but not back\slash. Each request must find
    // the one name that is spelled the same apart from case.
    const std::vector<std::pair<QString, QString>> clashes = {
        {QStringLiteral("A_B"), QStringLiteral("a_b")},
        {QStringLiteral("50%"), QStringLiteral("50%")},
        {QStringLiteral(R"(BACK\SLASH)"), QStringLiteral(R"(back\slash)")},
    };
    for (const auto& [requested, existing] : clashes)
        EXPECT_EQ(runTask(a.labels.create(requested, QStringLiteral("red"))).name, existing)
            << requested.toStdString();
    // Seven is Fixed plus the six names of the loop; the second Fixed and the three clashing
    // requests added no row.
    EXPECT_EQ(runTask(a.labels.catalog(true)).size(), 7U);
}

TEST_F(LabelsCarryE2eTest, ARenameOntoAnotherLabelsNameIsRefusedAndOntoItsOwnSucceeds) {
    Member a(members.signIn("renamer"));
    const KnifeLabel one = runTask(a.labels.create(QStringLiteral("One"), QStringLiteral("slate")));
    const KnifeLabel two = runTask(a.labels.create(QStringLiteral("Two"), QStringLiteral("slate")));
    // The clash is found although "one" and "One" differ in case, as it is when a label is
    // created.
    EXPECT_THROW((void)runTask(a.labels.update(two.id, QStringLiteral("red"), QStringLiteral("one"))),
                 LabelNameTaken);
    // The label's own row must not count as a clash, or a change of colour alone, which sends the
    // unchanged name along, would be refused.
    const KnifeLabel same = runTask(a.labels.update(one.id, QStringLiteral("amber"), QStringLiteral("One")));
    EXPECT_EQ(same, (KnifeLabel{one.id, QStringLiteral("One"), QStringLiteral("amber")}));
}

TEST_F(LabelsCarryE2eTest, DeletingAnotherMembersLabelDeletesNothingAndMarksNothing) {
    Member owner(members.signIn("owner"));
    Member other(members.signIn("other"));
    const KnifeLabel label = runTask(owner.labels.create(QStringLiteral("Mine"), QStringLiteral("slate")));
    other.seed({LabelsRepository::kCatalogKey, VaultRepository::kActiveListKey});
    // Zeroed after the seeding, so the count checked below covers nothing but the delete.
    other.harness.cacheChanges = 0;

    // A label that isn't the member's own gives no error, only a count of 0. That count decides
    // about the cache too: with nothing deleted, neither list is marked and no change is
    // announced.
    EXPECT_EQ(runTask(other.labels.deleteLabel(label.id)), 0);
    EXPECT_FALSE(other.stale(LabelsRepository::kCatalogKey));
    EXPECT_FALSE(other.stale(VaultRepository::kActiveListKey));
    EXPECT_EQ(other.harness.cacheChanges, 0);
    EXPECT_EQ(runTask(owner.labels.catalog(true)).size(), 1U);

    EXPECT_EQ(runTask(owner.labels.deleteLabel(label.id)), 1);
    EXPECT_EQ(runTask(owner.labels.deleteLabel(label.id)), 0) << "already gone";
    EXPECT_TRUE(runTask(owner.labels.catalog(true)).empty());
}

TEST_F(LabelsCarryE2eTest, AssigningTwiceLeavesOneLinkAndRemovingTakesItOff) {
    Member a(members.signIn("tagger"));
    // The knife is inserted straight through the client, as the test needs only its id. select()
    // with single() makes the insert answer that one row as an object, which is why at("id") works
    // without an index.
    auto insert = a.client->from(QStringLiteral("knives"));
    insert.insert(Json{{"brand", "Case"}, {"model", "Peanut"}}).select(QStringLiteral("id")).single();
    const QString knife = QString::fromStdString(runTask(insert.execute()).data.at("id").get<std::string>());
    const KnifeLabel label = runTask(a.labels.create(QStringLiteral("Pocket"), QStringLiteral("amber")));

    runTask(a.labels.assign(knife, label.id));
    runTask(a.labels.assign(knife, label.id));
    // Counted in the link table itself: the second assign of the same pair neither throws nor adds
    // a row.
    EXPECT_EQ(a.select(QStringLiteral("knife_labels"), QStringLiteral("knife_id")).size(), 1U);
    EXPECT_EQ(runTask(a.labels.forKnife(knife, true)), std::vector<KnifeLabel>{label});

    a.seed({LabelsRepository::knifeLabelsCacheKey(knife), VaultRepository::kActiveListKey,
            VaultRepository::kSoldListKey, LabelsRepository::kCatalogKey});
    runTask(a.labels.remove(knife, label.id));
    EXPECT_TRUE(a.stale(VaultRepository::kActiveListKey));
    EXPECT_TRUE(a.stale(VaultRepository::kSoldListKey));
    // Taking a label off one knife changes what the collection lists show, but the label itself
    // still exists, so the catalogue entry stays fresh.
    EXPECT_FALSE(a.stale(LabelsRepository::kCatalogKey));
    EXPECT_TRUE(runTask(a.labels.forKnife(knife, true)).empty());
}

TEST_F(LabelsCarryE2eTest, SavingTheCarryTwiceOnOneDayLeavesOneRowAndSharingKeepsItsItems) {
    Member a(members.signIn("carrier"));
    runTask(a.carry.setTodaysCarry({QStringLiteral("k1")}, {QStringLiteral("knife")}, {},
                                   QStringLiteral("First"), false));
    // Every field differs from the first save, so anything left over from it (k1, knife or First)
    // would show in the comparison below.
    runTask(a.carry.setTodaysCarry({QStringLiteral("k2"), QStringLiteral("k3")}, {QStringLiteral("pen")},
                                   {QStringLiteral("l-1")}, QStringLiteral("   "), true));
    const Json rows = a.select(QStringLiteral("daily_carry"), QStringLiteral("carry_date,caption"));
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_TRUE(rows[0].at("caption").is_null()) << "a blank caption is stored as null";

    const auto today = runTask(a.carry.todaysCarry(true));
    ASSERT_TRUE(today);
    EXPECT_EQ(*today, (DailyCarry{localDateKey(),
                                  {QStringLiteral("k2"), QStringLiteral("k3")},
                                  {QStringLiteral("pen")},
                                  {QStringLiteral("l-1")},
                                  true,
                                  std::nullopt}));

    // Only the flag and the trimmed caption change here. The item ids are compared with those read
    // before, to show that sharing leaves the day's picks in the row.
    runTask(a.carry.setSharing(QStringLiteral(" On the trail "), false));
    const auto shared = runTask(a.carry.latestCarry(true));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->itemIds, today->itemIds);
    EXPECT_FALSE(shared->isPublic);
    EXPECT_EQ(shared->caption, QStringLiteral("On the trail"));
}

TEST_F(LabelsCarryE2eTest, OfflineTodaysCarryFallsBackToTheLatestSnapshotOnlyWithOfflineAccess) {
    Member a(members.signIn("offline"));
    runTask(a.carry.setTodaysCarry({QStringLiteral("k1")}, {}, {}, std::nullopt, true));
    // Has to run while requests still work: this read leaves the snapshot that todaysCarry() falls
    // back on below.
    ASSERT_TRUE(runTask(a.carry.latestCarry())) << "the latest record is now in the snapshot cache";

    a.harness.failRequests(true);
    const auto offline = runTask(a.carry.todaysCarry());
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->itemIds, QStringList{QStringLiteral("k1")});
    EXPECT_ANY_THROW((void)runTask(a.carry.todaysCarry(true))) << "a forced read reports the failure";

    // The same unforced call that just answered now throws, because the fallback depends on the
    // setting.
    a.harness.setOfflineAccess(false);
    EXPECT_ANY_THROW((void)runTask(a.carry.todaysCarry()));
    a.harness.failRequests(false);
    // With requests working again the read answers even though Offline access is still off; the
    // setting matters only once a request fails.
    EXPECT_TRUE(runTask(a.carry.todaysCarry()));
}

TEST_F(LabelsCarryE2eTest, DeletingASubVaultMarksBothCollectionListsAndABrokenRowFailsTheList) {
    Member a(members.signIn("sorter"));
    runTask(a.subVaults.create(QStringLiteral("  Safe  ")));
    const auto created = runTask(a.subVaults.list(true));
    ASSERT_EQ(created.size(), 1U);
    EXPECT_EQ(created[0].name, QStringLiteral("Safe"));

    // The sub-vault list's own key isn't seeded. Its stale check below relies on the entry the
    // repository wrote itself, since stale() answers false without one.
    a.seed({VaultRepository::kActiveListKey, VaultRepository::kSoldListKey});
    runTask(a.subVaults.remove(created[0].id));
    EXPECT_TRUE(a.stale(VaultRepository::kActiveListKey));
    EXPECT_TRUE(a.stale(VaultRepository::kSoldListKey));
    EXPECT_TRUE(a.stale(SubVaultsRepository::kCacheKey));
    EXPECT_TRUE(runTask(a.subVaults.list(true)).empty());

    // The row has no created_at. The unforced list() takes it from the cache, as the backend has
    // no sub-vaults left, and must throw instead of leaving the row out.
    runTask(a.harness.cache().writeJson(
        a.id(), SubVaultsRepository::kCacheKey,
        Json::array({Json{{"id", "s"}, {"user_id", a.id().toStdString()}, {"name", "No date"}}})));
    EXPECT_THROW((void)runTask(a.subVaults.list()), JsonFormatError);
}

} // namespace
} // namespace dadav
