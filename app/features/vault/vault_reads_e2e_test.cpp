// SPDX-License-Identifier: GPL-3.0-or-later
// The collection reads against the running local backend, with Offline access on and off, online
// and offline, and as another member sees the same ids.
#include "core/backend/backend_errors.h"
#include "features/vault/vault_rows.h"
#include "features/vault/vault_test_harness.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::idsOf;

using test::runTask;

using test::textOf;

// One member's small collection, written straight through the backend client.
struct Collection {
    // Inserted second and marked favourite, so it shows that the active list sorts by the
    // favourite flag before anything else.
    Json favourite; // active, favourite, labelled, with two photos
    Json plain;     // active
    // Bought for 80 and sold for 120 with no current value, so it adds 40 to the realized delta
    // and nothing to the total value.
    Json sold;
    QString labelId;
};

// The select after the insert makes the backend send the stored rows back. Callers need them for
// columns the test never sets, such as id, label_code, updated_at and user_id.
Json insertRows(BackendClient& client, const char* table, Json rows) {
    auto query = client.from(QString::fromUtf8(table)).insert(std::move(rows)).select();
    return runTask(query.execute()).data;
}

// A bulk insert needs the same columns in every row.
Json knifeInsert(const char* brand, const char* model, bool favourite, Json paid, Json value, Json soldAt,
                 Json soldPrice) {
    // Unsold pieces pass null for the two sold columns instead of dropping the keys, which keeps
    // the three rows of the bulk insert uniform.
    return Json{{"brand", brand},         {"model", model},         {"is_favorite", favourite},
                {"purchase_price", paid}, {"current_value", value}, {"sold_at", soldAt},
                {"sold_price", soldPrice}};
}

// Knives and labels go in before the link and photo rows, because those carry the ids the backend
// returned. The amounts are chosen for the summary checks: current values 60 and 150, one sale at
// 120 for a piece that cost 80.
Collection seedCollection(BackendClient& client) {
    Collection c;
    const Json knives =
        insertRows(client, "knives",
                   Json::array({
                       knifeInsert("Plain", "One", false, 50, 60, nullptr, nullptr),
                       knifeInsert("Loved", "Two", true, 100, 150, nullptr, nullptr),
                       knifeInsert("Gone", "Three", false, 80, nullptr, "2026-03-01T12:00:00Z", 120),
                   }));
    // The returned rows are taken by position, so these indexes must follow the order of the array
    // above.
    c.plain = knives.at(0);
    c.favourite = knives.at(1);
    c.sold = knives.at(2);
    c.labelId = textOf(
        insertRows(client, "labels", Json::array({{{"name", "Slipjoint"}, {"color", "amber"}}})).at(0), "id");
    (void)insertRows(
        client, "knife_labels",
        Json::array({{{"knife_id", c.favourite.at("id")}, {"label_id", c.labelId.toStdString()}}}));
    (void)insertRows(client, "knife_photos",
                     Json::array({
                         {{"knife_id", c.favourite.at("id")},
                          {"storage_path", "https://img/second.jpg"},
                          {"is_hero", false},
                          {"sort_order", 2}},
                         {{"knife_id", c.favourite.at("id")},
                          {"storage_path", "https://img/hero.jpg"},
                          {"is_hero", true},
                          {"sort_order", 5}},
                     }));
    return c;
}

// Each test signs in under a member name of its own and seeds its own collection, so exact id
// lists and counts can be compared.
class VaultReadsE2eTest : public ::testing::Test {
protected:
    // The failure is fatal, so googletest does not run the test body when the local backend is
    // missing, and the test counts as failed rather than skipped.
    void SetUp() override {
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
    }

    test::DevstackMembers members;
};

TEST_F(VaultReadsE2eTest, AMembersReadsOnlineWithOfflineAccessOffStoreNothing) {
    auto client = members.signIn("reader");
    const Collection c = seedCollection(*client);
    test::VaultHarness harness(client);
    VaultRepository& repo = harness.repo();
    const QString favouriteId = textOf(c.favourite, "id");

    const auto active = runTask(repo.list());
    EXPECT_EQ(idsOf(active), (QStringList{favouriteId, textOf(c.plain, "id")})) << "favourites first";
    // Fatal on purpose: front() on an empty label list would be undefined behaviour.
    ASSERT_EQ(active.front().labels.size(), 1U);
    EXPECT_EQ(active.front().labels.front().name, QStringLiteral("Slipjoint"));
    EXPECT_EQ(idsOf(runTask(repo.listSold())), QStringList{textOf(c.sold, "id")});
    EXPECT_EQ(runTask(repo.get(favouriteId)).brand, QStringLiteral("Loved"));
    // The hero photo was inserted last and has sort_order 5 against 2, so it can come first only
    // through its is_hero flag.
    EXPECT_EQ(runTask(repo.photos(favouriteId)),
              (std::vector<QString>{QStringLiteral("https://img/hero.jpg"),
                                    QStringLiteral("https://img/second.jpg")}));
    const auto rows = runTask(repo.photoRows(favouriteId));
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows.front().storagePath, QStringLiteral("https://img/hero.jpg"));

    const auto summary = runTask(repo.portfolioSummary());
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->activeCount, 2);
    EXPECT_EQ(summary->favoriteCount, 1);
    EXPECT_EQ(summary->soldCount, 1);
    // 60 + 150 = 210; the sold piece has no current value. The fallback of -1 turns a missing
    // total into a failed comparison.
    EXPECT_DOUBLE_EQ(summary->totalValue.value_or(-1), 210);
    EXPECT_DOUBLE_EQ(summary->totalRealized, 120);
    // Sale price minus purchase price of the one sold piece: 120 - 80 = 40.
    EXPECT_DOUBLE_EQ(summary->realizedDelta, 40);

    const QString code = textOf(c.favourite, "label_code");
    // The code is given padded and in upper case, so the lookup has to trim it and fold its case
    // to find the item.
    EXPECT_EQ(runTask(repo.idForLabelCode(QStringLiteral(" ") + code.toUpper() + QStringLiteral(" "))),
              favouriteId);
    const auto owned = runTask(repo.findOwnedServerItem(favouriteId, harness.member()));
    ASSERT_TRUE(owned);
    EXPECT_EQ(owned->model, QStringLiteral("Two"));

    // With Offline access off nothing is kept: going offline leaves nothing to answer from.
    EXPECT_TRUE(harness.cached(VaultRepository::kActiveListKey).is_null());
    EXPECT_TRUE(harness.cached(vault_rows::knifeCacheKey(favouriteId)).is_null());
    // Both switches are needed. A list read with nothing cached still tries the backend while
    // offline, and the backend here is running, so its requests must fail too.
    harness.setOnline(false);
    harness.failRequests(true);
    EXPECT_ANY_THROW(runTask(repo.list()));
}

TEST_F(VaultReadsE2eTest, WithOfflineAccessOnEveryReadAnswersOfflineFromWhatWasStored) {
    auto client = members.signIn("keeper");
    const Collection c = seedCollection(*client);
    test::VaultHarness harness(client);
    // Switched on before the first read, since the reads below are what fills the cache.
    harness.setOfflineAccess(true);
    VaultRepository& repo = harness.repo();
    const QString favouriteId = textOf(c.favourite, "id");
    const QString plainId = textOf(c.plain, "id");
    const QString soldId = textOf(c.sold, "id");

    // These online results are kept as the reference for the offline answers further down.
    const auto active = runTask(repo.list());
    const auto sold = runTask(repo.listSold());
    const auto summary = runTask(repo.portfolioSummary());
    const auto photos = runTask(repo.photos(favouriteId));
    // The lists seeded one entry per item, with the server's row.
    EXPECT_EQ(harness.cached(vault_rows::knifeCacheKey(plainId)).at("brand"), "Plain");
    EXPECT_EQ(harness.cached(vault_rows::knifeCacheKey(soldId)).at("brand"), "Gone");

    harness.setOnline(false);
    harness.failRequests(true);
    EXPECT_EQ(idsOf(runTask(repo.list())), idsOf(active));
    EXPECT_EQ(idsOf(runTask(repo.listSold())), idsOf(sold));
    // This item was never opened by id while online; the answer comes from the entry that
    // listSold() stored for it.
    EXPECT_EQ(runTask(repo.get(soldId)).brand, QStringLiteral("Gone"));
    EXPECT_EQ(runTask(repo.photos(favouriteId)), photos);
    const auto offlineSummary = runTask(repo.portfolioSummary());
    ASSERT_TRUE(offlineSummary && summary);
    EXPECT_EQ(offlineSummary->activeCount, summary->activeCount);

    // A write queued while offline shows at once in the cached list, without any request.
    Json cachedList = harness.cached(VaultRepository::kActiveListKey);
    // Index 1 is the plain piece, because the favourite sorts first. Its cached row is the base
    // onto which the new notes are laid.
    const Json optimistic = *vault_rows::optimisticRow(
        VaultMutationOp::Update, plainId, Json{{"notes", "oiled"}}, harness.member(), cachedList.at(1),
        Clock::system().nowUtc().toIsoString());
    runTask(harness.outbox().enqueue(harness.member(), VaultMutationOp::Update, plainId,
                                     Json{{"notes", "oiled"}}, textOf(c.plain, "updated_at")));
    // The queue must already hold the update at this point, as the patched list is built from the
    // queued writes.
    cachedList = vault_rows::applyPendingRows(cachedList, harness.queued(), harness.member(),
                                              Clock::system().nowUtc().toIsoString());
    const OfflineWriteOptions options{.notify = false};
    // The list and the single item are cached under separate keys, so both entries are written;
    // otherwise list() and get() would disagree about the notes.
    runTask(
        harness.cache().writeJson(harness.member(), VaultRepository::kActiveListKey, cachedList, options));
    runTask(
        harness.cache().writeJson(harness.member(), vault_rows::knifeCacheKey(plainId), optimistic, options));
    const auto withQueued = runTask(repo.list(true));
    // The piece with the queued write moves to the front, ahead of the favourite.
    EXPECT_EQ(idsOf(withQueued), (QStringList{plainId, favouriteId}));
    EXPECT_EQ(withQueued.front().notes, QStringLiteral("oiled"));
    EXPECT_EQ(runTask(repo.get(plainId, true)).notes, QStringLiteral("oiled"));

    // Back online with the queue emptied elsewhere: a forced read fetches and seeds again.
    runTask(harness.outbox().clear(harness.member()));
    harness.failRequests(false);
    harness.setOnline(true);
    // Forced, because the cached list still holds the row with the queued notes.
    const auto refreshed = runTask(repo.list(true));
    EXPECT_EQ(idsOf(refreshed), idsOf(active));
    // The update was dropped from the queue without being sent, so the server's row has no notes.
    // The plain piece is last again, behind the favourite.
    EXPECT_FALSE(refreshed.back().notes.has_value());
}

// The list queries carry no member filter, so the empty lists here depend on the backend
// withholding other members' rows.
TEST_F(VaultReadsE2eTest, AnotherMembersIdsAnswerNothing) {
    auto owner = members.signIn("owner");
    const Collection c = seedCollection(*owner);
    const QString favouriteId = textOf(c.favourite, "id");
    // A fresh token for each run keeps the share row from colliding with one left by an earlier
    // run.
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    (void)insertRows(*owner, "knife_shares",
                     Json::array({{{"token", token.toStdString()}, {"knife_id", c.favourite.at("id")}}}));

    auto other = members.signIn("other");
    test::VaultHarness harness(other);
    VaultRepository& repo = harness.repo();
    EXPECT_TRUE(runTask(repo.list()).empty());
    EXPECT_TRUE(runTask(repo.listSold()).empty());
    EXPECT_TRUE(runTask(repo.photos(favouriteId)).empty());
    EXPECT_TRUE(runTask(repo.photoRows(favouriteId)).empty());
    EXPECT_EQ(runTask(repo.portfolioSummary()), std::nullopt);
    EXPECT_EQ(runTask(repo.idForLabelCode(textOf(c.favourite, "label_code"))), std::nullopt);
    EXPECT_EQ(runTask(repo.findOwnedServerItem(favouriteId, harness.member())), std::nullopt);
    // Asking under the owner's id is refused with an exception, whereas the line above asks under
    // the signed-in member's own id and finds no row.
    EXPECT_THROW(runTask(repo.findOwnedServerItem(favouriteId, textOf(c.favourite, "user_id"))),
                 VaultReviewAccountException);
    // A single item has no empty answer, so a row the member cannot see surfaces as a backend
    // error.
    EXPECT_THROW(runTask(repo.get(favouriteId)), PostgrestException);

    // A share link is the one road to another member's item.
    const auto shared = runTask(repo.sharedKnife(token));
    ASSERT_TRUE(shared);
    EXPECT_EQ(textOf(*shared, "id"), favouriteId);
    EXPECT_EQ(textOf(*shared, "brand"), QStringLiteral("Loved"));
    EXPECT_EQ(runTask(repo.sharedKnife(QStringLiteral("no-such-token"))), std::nullopt);
}

TEST_F(VaultReadsE2eTest, PrefetchFillsThePhotoEntriesSoAGalleryOpensOffline) {
    auto client = members.signIn("prefetch");
    const Collection c = seedCollection(*client);
    test::VaultHarness harness(client);
    harness.setOfflineAccess(true);
    const QString favouriteId = textOf(c.favourite, "id");
    const QString plainId = textOf(c.plain, "id");

    // The plain piece is passed twice and has no photos, so the returned paths are just the
    // favourite's two, hero first.
    const auto paths = runTask(harness.repo().prefetchPhotoRowsForKnives({plainId, favouriteId, plainId}));
    EXPECT_EQ(paths, (std::vector<QString>{QStringLiteral("https://img/hero.jpg"),
                                           QStringLiteral("https://img/second.jpg")}));
    // An empty array is stored, not nothing: it records that the item is known to have no photos.
    EXPECT_EQ(harness.cached(vault_rows::photosCacheKey(plainId)), Json::array());

    harness.setOnline(false);
    harness.failRequests(true);
    const auto rows = runTask(harness.repo().photoRows(favouriteId));
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows.back().storagePath, QStringLiteral("https://img/second.jpg"));
    // photos() and photoRows() read different cache entries, and the one prefetch has to fill
    // both.
    EXPECT_EQ(runTask(harness.repo().photos(favouriteId)), paths);
}

} // namespace
} // namespace dadav
