// SPDX-License-Identifier: GPL-3.0-or-later
// Against the running local backend: the recycle bin, covers and photos, share links and the
// copying of a shared item, as one member and another see them.
#include "core/api/api_client.h"
#include "core/backend/auth_client.h"
#include "core/backend/backend_errors.h"
#include "core/json/json_rows.h"
#include "features/vault/vault_rows.h"
#include "features/vault/vault_test_harness.h"
#include "features/wishlist/wishlist_repository.h"
#include "testing/devstack_members.h"
#include "testing/log_capture.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <QUrl>

namespace dadav {
namespace {

using test::runTask;

using test::insertKnifeRow;
using test::storedKnifeRow;
using test::textOf;

// Runs the vault against a real local backend, with a signed-in member for each harness.
// harnessFor signs in and builds a harness with its own repository, cache and outbox; the tests
// then act through the repository and check the result in the stored rows, the cache and the
// queue. Tests about sharing or ownership use two harnesses, so that one member's action is seen
// from the other's side. put and stale prepare and inspect cache entries directly.
class VaultSaleE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing backend fails the test rather than skipping it. The failure is fatal, so the
        // test body does not run.
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
    }

    std::unique_ptr<test::VaultHarness> harnessFor(const char* who) {
        auto client = members.signIn(who);
        // Overwritten by each call, so a test that needs the client must copy it before it signs
        // in another member.
        lastClient = client;
        return std::make_unique<test::VaultHarness>(client, test::DevstackMembers::api(client));
    }
    // Writes even where offline storage is switched off, so a test can seed an entry without
    // depending on that setting.
    void put(test::VaultHarness& h, const QString& key, Json data) {
        const OfflineWriteOptions options{.allowWhenDisabled = true};
        runTask(h.cache().writeJson(h.member(), key, std::move(data), options));
    }
    // An entry marked stale is still there, with its fetch time set back to the Unix epoch. A
    // missing entry gives false as well, so a false result alone does not show that an entry is
    // fresh.
    bool stale(test::VaultHarness& h, const QString& key) {
        const auto entry = runTask(h.cache().readJson(h.member(), key));
        return entry && entry->fetchedAt == Timestamp::unixEpoch();
    }

    test::DevstackMembers members;
    std::shared_ptr<BackendClient> lastClient;
};

TEST_F(VaultSaleE2eTest, TheRecycleBinHoldsRestoresAndPurgesItems) {
    auto h = harnessFor("binner");
    // A second item that is never removed; the last check shows that purging the other one left it
    // in place.
    const QString kept = insertKnifeRow(h->backend(), {{"brand", "Victorinox"}, {"model", "Farmer"}});
    const QString item =
        insertKnifeRow(h->backend(), {{"brand", "Buck"}, {"model", "110"}, {"current_value", 80}});

    EXPECT_EQ(runTask(h->repo().remove(item)), 1);
    const Json archived = storedKnifeRow(h->backend(), item);
    EXPECT_EQ(archived["is_archived"], true);
    ASSERT_TRUE(archived["deleted_at"].is_string());
    auto bin = runTask(h->repo().trashed());
    ASSERT_EQ(bin.size(), 1U);
    EXPECT_EQ(textOf(bin[0], "id"), item);
    EXPECT_EQ(textOf(bin[0], "brand"), QStringLiteral("Buck"));
    std::vector<std::string> columns;
    for (const auto& [key, value] : bin[0].items())
        columns.push_back(key);
    // Compares names and order exactly, so a column added to the bin's rows fails here too.
    EXPECT_EQ(columns, (std::vector<std::string>{"id", "brand", "model", "category", "cover_image_url",
                                                 "current_value", "deleted_at"}));

    EXPECT_EQ(runTask(h->repo().restore(item)), 1);
    EXPECT_TRUE(runTask(h->repo().trashed()).empty());
    EXPECT_EQ(storedKnifeRow(h->backend(), item)["is_archived"], false);
    EXPECT_TRUE(storedKnifeRow(h->backend(), item)["deleted_at"].is_null());

    // The restore took the item out of the bin, so it is removed again before the purge. The
    // second purge finds no row and reports 0.
    EXPECT_EQ(runTask(h->repo().remove(item)), 1);
    EXPECT_EQ(runTask(h->repo().purge(item)), 1);
    EXPECT_TRUE(storedKnifeRow(h->backend(), item).is_null());
    EXPECT_EQ(runTask(h->repo().purge(item)), 0);
    EXPECT_FALSE(storedKnifeRow(h->backend(), kept).is_null());
}

TEST_F(VaultSaleE2eTest, DeleteDropsAQueuedUpdateOfTheItem) {
    auto h = harnessFor("dropper");
    h->setOfflineAccess(true);
    const QString item = insertKnifeRow(h->backend(), {{"brand", "Opinel"}, {"model", "No. 8"}});
    // Put into the outbox directly, because update() would send the change to the backend while
    // online and leave nothing queued.
    runTask(h->outbox().enqueue(h->member(), VaultMutationOp::Update, item, Json{{"notes", "oiled"}},
                                std::nullopt));
    // Seeded so that the null check after the removal proves that a cached row was dropped, not
    // that there never was one.
    put(*h, vault_rows::knifeCacheKey(item), Json{{"id", item.toStdString()}});

    EXPECT_EQ(runTask(h->repo().remove(item)), 1);

    EXPECT_TRUE(h->queued().empty());
    EXPECT_TRUE(h->cached(vault_rows::knifeCacheKey(item)).is_null());
    EXPECT_EQ(storedKnifeRow(h->backend(), item)["is_archived"], true);
}

TEST_F(VaultSaleE2eTest, DeleteOfAnIdTheBackendDoesNotFindChangesNothing) {
    auto owner = harnessFor("owner");
    const QString theirs = insertKnifeRow(owner->backend(), {{"brand", "Hinderer"}});
    auto h = harnessFor("stranger");
    h->setOfflineAccess(true);
    // One id exists nowhere and the other belongs to another member. Both must look the same to
    // this member: 0 rows changed, with queue and caches left alone.
    for (const QString& id : {vault_rows::uuidV4(), theirs}) {
        SCOPED_TRACE(id.toStdString());
        runTask(h->outbox().enqueue(h->member(), VaultMutationOp::Update, id, Json{{"notes", "x"}},
                                    std::nullopt));
        put(*h, vault_rows::knifeCacheKey(id), Json{{"id", id.toStdString()}});
        put(*h, VaultRepository::kActiveListKey, Json::array({Json{{"id", id.toStdString()}}}));

        EXPECT_EQ(runTask(h->repo().remove(id)), 0);

        EXPECT_EQ(h->queued().size(), 1U);
        EXPECT_FALSE(h->cached(vault_rows::knifeCacheKey(id)).is_null());
        EXPECT_FALSE(stale(*h, VaultRepository::kActiveListKey));
        // Empties the queue for the next round, which again expects exactly one entry.
        runTask(h->outbox().clear(h->member()));
    }
    // Read through the owner's client, whose item must not have been archived by the other
    // member's call.
    EXPECT_EQ(storedKnifeRow(owner->backend(), theirs)["is_archived"], false);
}

TEST_F(VaultSaleE2eTest, TwoUploadsForOneItemNeverOverwriteEachOther) {
    auto h = harnessFor("photographer");
    const QString item = insertKnifeRow(h->backend(), {{"brand", "Spyderco"}});

    const QString first = runTask(h->repo().uploadCoverBytes(
        item, QByteArray("first"), QStringLiteral("image/png"), QStringLiteral("png")));
    // Same item, type and extension as the first upload, so only a part made anew for each upload
    // can keep the two addresses apart.
    const QString second = runTask(h->repo().uploadCoverBytes(
        item, QByteArray("second"), QStringLiteral("image/png"), QStringLiteral("png")));

    EXPECT_NE(first, second);
    const QString prefix =
        h->backend().config().url.toString() + QStringLiteral("/storage/v1/object/public/knife-covers/");
    // Both files are downloaded after the second upload, so the first one's bytes would show an
    // overwrite.
    for (const auto& [address, bytes] :
         {std::pair{first, QByteArray("first")}, std::pair{second, QByteArray("second")}}) {
        ASSERT_TRUE(address.startsWith(prefix)) << address.toStdString();
        // The public address is percent-encoded while the storage call takes the plain path, so
        // the path is decoded first.
        const QString path = QUrl::fromPercentEncoding(address.mid(prefix.size()).toUtf8());
        EXPECT_TRUE(path.startsWith(h->member() + u'/' + item + u'/'));
        EXPECT_EQ(runTask(h->backend().storage(QStringLiteral("knife-covers")).download(path)), bytes);
    }

    runTask(h->repo().addPhoto(item, QByteArray("third"), QStringLiteral("image/jpeg"), QStringLiteral("jpg"),
                               3));
    auto photoQuery = h->backend().from(QStringLiteral("knife_photos")).select(QStringLiteral("*"));
    photoQuery.eq(QStringLiteral("knife_id"), item);
    const Json rows = runTask(photoQuery.execute()).data;
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(textOf(rows[0], "user_id"), h->member());
    EXPECT_TRUE(textOf(rows[0], "storage_path").startsWith(prefix + h->member() + u'/' + item + u'/'));
    EXPECT_TRUE(textOf(rows[0], "storage_path").endsWith(QStringLiteral(".jpg")));
    EXPECT_EQ(rows[0]["sort_order"], 3);
    runTask(h->repo().deletePhoto(textOf(rows[0], "id")));
    // Executing the same query object again sends a new request, so this sees the table after the
    // deletion.
    EXPECT_TRUE(runTask(photoQuery.execute()).data.empty());
}

// Lists inside one another, `levels` deep.
Json nestedLists(int levels) {
    Json value = Json::array();
    // Starts at 1 because the innermost list is already one level: 1 gives [], and 3 gives [[[]]].
    for (int level = 1; level < levels; ++level)
        value = Json::array({value});
    return value;
}

// One shared item nested as deep as a body allowed emptied every vault that held it. The local backend
// refuses such a value at write and keeps one at the stored limit, which reads back in both vaults;
// one that a backend kept deeper anyway (written here as staff tools write) is left out of each list
// and named in the log, and every other item shows.
TEST_F(VaultSaleE2eTest, ADeepSharedItemNeverEmptiesAVault) {
    auto owner = harnessFor("deep-sharer");
    // The row object around the column adds one level, so a value of kMaxJsonDepth - 1 makes the
    // body exactly kMaxJsonDepth deep.
    try {
        (void)insertKnifeRow(owner->backend(),
                             {{"brand", "Deepshare"}, {"specs", nestedLists(kMaxJsonDepth - 1)}});
        ADD_FAILURE() << "a value as deep as the body allows was stored";
    } catch (const PostgrestException& e) {
        EXPECT_EQ(e.status(), 400);
        EXPECT_EQ(e.code(), QStringLiteral("PGRST102"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"specs\""))) << e.message().toStdString();
    }

    // The object holding "layers" is itself one level, which brings the stored value to exactly
    // kMaxStoredJsonDepth.
    const Json specs{{"layers", nestedLists(kMaxStoredJsonDepth - 1)}};
    const QString deep = insertKnifeRow(owner->backend(), {{"brand", "Deepshare"}, {"specs", specs}});
    const QString plain = insertKnifeRow(owner->backend(), {{"brand", "Plain"}});
    const QString token = QUrl(runTask(owner->repo().shareUrl(deep))).path().section(u'/', -1);
    auto collector = harnessFor("deep-collector");
    const QString own = insertKnifeRow(collector->backend(), {{"brand", "Own"}});
    const QString copy = runTask(collector->repo().addShared(token));

    // These checks are about which items are listed, not their order, so both sides are sorted
    // before they are compared.
    const auto sorted = [](QStringList ids) {
        ids.sort();
        return ids;
    };
    const std::vector<Knife> collected = runTask(collector->repo().list(true));
    EXPECT_EQ(sorted(test::idsOf(collected)), sorted({own, copy}));
    // The check above has shown that the copy is in the list, so this loop does reach the
    // comparison.
    for (const Knife& knife : collected) {
        if (knife.id == copy) {
            EXPECT_EQ(dumpJsonText(knife.specs), dumpJsonText(specs));
        }
    }
    EXPECT_EQ(sorted(test::idsOf(runTask(owner->repo().list(true)))), sorted({deep, plain}));

    // The copy is a row of its own in the other vault, so both rows are deepened. The ids are
    // compared as text because the parameters are passed as text.
    test::DevstackMembers::runAsSuperuser(
        "update public.knives set specs = $1::jsonb where id::text in ($2, $3)",
        {dumpJson(nestedLists(kMaxJsonDepth - 1)), deep.toUtf8(), copy.toUtf8()});
    // Capturing starts after the earlier lists, so the two lines expected below belong to the next
    // two calls: first the collector's copy, then the owner's original.
    test::LogCapture log(QStringLiteral("dadav.vault.reads"));
    EXPECT_EQ(test::idsOf(runTask(collector->repo().list(true))), QStringList{own});
    EXPECT_EQ(test::idsOf(runTask(owner->repo().list(true))), QStringList{plain});
    ASSERT_EQ(log.lines().size(), 2) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(log.lines()[0].contains(copy)) << log.lines()[0].toStdString();
    EXPECT_TRUE(log.lines()[1].contains(deep)) << log.lines()[1].toStdString();
}

TEST_F(VaultSaleE2eTest, ASharedItemIsCopiedIntoAnotherMembersVaultAndWishlist) {
    auto owner = harnessFor("sharer");
    const QString item = insertKnifeRow(
        owner->backend(), {{"brand", "Chris Reeve"}, {"model", "Sebenza 31"}, {"purchase_price", 500}});
    const QString link = runTask(owner->repo().shareUrl(item));
    const QUrl url(link);
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    const QString token = url.path().section(u'/', -1);
    ASSERT_FALSE(token.isEmpty());

    auto h = harnessFor("collector");
    // Kept because the wishlist repository below needs this member's client, not the sharer's.
    const auto collector = lastClient;
    h->setOfflineAccess(true);
    const QString copy = runTask(h->repo().addShared(token));
    const Json copied = storedKnifeRow(h->backend(), copy);
    EXPECT_EQ(textOf(copied, "model"), QStringLiteral("Sebenza 31"));
    EXPECT_EQ(textOf(copied, "user_id"), h->member());
    EXPECT_TRUE(copied["purchase_price"].is_null()); // only share-safe columns travel

    auto listQuery = h->backend()
                         .from(QStringLiteral("wishlists"))
                         .insert(Json{{"name", "Grails"}})
                         .select(QStringLiteral("id"));
    listQuery.single();
    const QString list = textOf(runTask(listQuery.execute()).data, "id");
    // Shares the harness's cache, so the entries this repository fills are the ones the vault
    // repository later has to mark stale.
    WishlistRepository wishlists(collector, h->repo().services().cache);
    // These reads come before the item is added: stale() is true only for an entry that exists, so
    // the wishlist data has to be cached first. They also fix the starting count at 0.
    EXPECT_EQ(runTask(wishlists.lists())[0].itemCount, 0);
    EXPECT_TRUE(runTask(wishlists.allItems(false, {list})).empty());

    const QString wanted = runTask(h->repo().addSharedToWishlist(token, list));

    EXPECT_TRUE(stale(*h, WishlistRepository::kListsKey));
    EXPECT_TRUE(stale(*h, WishlistRepository::kAllItemsKey));
    EXPECT_TRUE(stale(*h, WishlistRepository::listItemsKey(list)));
    const WishlistItem item0 = runTask(wishlists.getItem(wanted, true));
    EXPECT_EQ(item0.listId, list);
    EXPECT_EQ(item0.model, QStringLiteral("Sebenza 31"));
    EXPECT_EQ(runTask(wishlists.lists(true))[0].itemCount, 1);
}

TEST_F(VaultSaleE2eTest, BackgroundValuingValuesWhatWasWaiting) {
    auto h = harnessFor("valuer");
    (void)insertKnifeRow(h->backend(), {{"brand", "Benchmade"}, {"model", "Bugout"}});
    (void)insertKnifeRow(h->backend(),
                         {{"brand", "Leatherman"}, {"category", "multitool"}, {"current_value", 90}});
    // Two items are stored, but the second already has a current_value, so only one is waiting.
    EXPECT_EQ(runTask(h->repo().unvaluedCount()), 1);
    runTask(h->repo().startBackgroundValuing());
    EXPECT_EQ(runTask(h->repo().unvaluedCount()), 0);
}

} // namespace
} // namespace dadav
