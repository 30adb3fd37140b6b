// SPDX-License-Identifier: GPL-3.0-or-later
// The recycle bin, photos and covers, share links and valuation against a scripted backend: the
// exact requests, what each answer does to the caches and the outbox, and the refusals.
#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/backend/auth_client.h"
#include "features/vault/vault_rows.h"
#include "features/vault/vault_test_harness.h"
#include "features/wishlist/wishlist_repository.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QUrl>

#include <filesystem>

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

using test::kKnives;
using test::kPhotos;
// The literals "k1" in the scripted answers, request paths and expected queries below repeat this
// id, so they have to change with it.
const QString kSaleItem = QStringLiteral("k1");

// Each test runs on its own scripted server and harness. A test seeds cache entries and queued
// writes, scripts the server's answer, runs a repository call to its end with runTask, then
// compares the request sent and what is left in the cache and the outbox. Offline access is off
// until a test or cacheItem() turns it on.
class VaultSaleTest : public ::testing::Test {
protected:
    // The API client is built over the same server as the backend client, so table, storage and
    // /api requests all show up in server().last().
    VaultSaleTest()
        : h(backend.client, test::apiClientOver(backend.client, backend.server.url())) {}

    test::ScriptedHttpServer& server() { return backend.server; }
    VaultRepository& repo() { return h.repo(); }

    // allowWhenDisabled lets a test seed an entry while offline access is off. Writing a key again
    // also replaces an entry that was marked stale, which the tests with several steps rely on.
    void put(const QString& key, Json data) {
        const OfflineWriteOptions options{.allowWhenDisabled = true};
        runTask(h.cache().writeJson(h.member(), key, std::move(data), options));
    }
    // An entry is marked stale by setting its fetch time to the epoch while its data stays. A
    // missing entry answers false, so EXPECT_TRUE(stale(...)) also proves that the entry still
    // exists, while EXPECT_FALSE(stale(...)) would pass for a removed one too.
    [[nodiscard]] bool stale(const QString& key) {
        const auto entry = runTask(h.cache().readJson(h.member(), key));
        return entry && entry->fetchedAt == Timestamp::unixEpoch();
    }
    // Null stands for a missing entry, so an entry that stored a JSON null would count as absent.
    [[nodiscard]] bool present(const QString& key) { return !h.cached(key).is_null(); }

    // Offline access on, with the item in every per-item entry and in the active list.
    void cacheItem() {
        // With access off, emptying the outbox clears the cache, and the stale marks that the
        // delete test looks for would be gone with it.
        h.setOfflineAccess(true);
        put(vault_rows::knifeCacheKey(kSaleItem), Json{{"id", "k1"}});
        put(vault_rows::photosCacheKey(kSaleItem), Json::array({"a.jpg"}));
        put(vault_rows::photoRowsCacheKey(kSaleItem), Json::array());
        put(VaultRepository::kActiveListKey, Json::array({Json{{"id", "k1"}}, Json{{"id", "k2"}}}));
        put(VaultRepository::kSoldListKey, Json::array());
        put(VaultRepository::kPortfolioSummaryKey, Json::object());
    }
    // Goes straight to the outbox, past the repository, so seeding sends no request that a test
    // could mistake for its own.
    void queue(VaultMutationOp op, const QString& id, Json payload) {
        runTask(h.outbox().enqueue(h.member(), op, id, std::move(payload), std::nullopt));
    }

    // Has to be declared before h: members are built in this order and destroyed in reverse, so
    // the client and server exist when h takes them and outlive it.
    test::ScriptedBackend backend;
    test::VaultHarness h;
};

// Moving to the recycle bin is a PATCH of two columns, not a DELETE. The count comes from the rows
// the server returns: one row in the answer gives 1. The queued edit goes as well, since it would
// otherwise still be waiting for an item that has left the vault.
TEST_F(VaultSaleTest, DeleteMovesTheItemToTheRecycleBinAndForgetsIt) {
    cacheItem();
    queue(VaultMutationOp::Update, kSaleItem, Json{{"notes", "oiled"}});
    server().on("PATCH", kKnives, ScriptedResponse::json(200, R"([{"id":"k1"}])"));

    EXPECT_EQ(runTask(repo().remove(kSaleItem)), 1);

    const auto& sent = server().last();
    // select=id makes the server answer with the rows it changed, which is what lets the
    // repository tell one changed item from none.
    EXPECT_EQ(sent.decodedQuery(), QStringLiteral("id=eq.k1&select=id"));
    const Json body = sent.jsonBody();
    EXPECT_EQ(body["is_archived"], true);
    ASSERT_TRUE(body["deleted_at"].is_string());
    // The time is taken during the call, so the test can check only that it parses.
    EXPECT_TRUE(Timestamp::tryParse(body["deleted_at"].get<std::string>()));
    EXPECT_TRUE(h.queued().empty());
    EXPECT_FALSE(present(vault_rows::knifeCacheKey(kSaleItem)));
    EXPECT_FALSE(present(vault_rows::photosCacheKey(kSaleItem)));
    EXPECT_FALSE(present(vault_rows::photoRowsCacheKey(kSaleItem)));
    // The item's own entries are removed, but the lists are only marked: they also hold other
    // items and stay readable until the next fetch.
    EXPECT_TRUE(stale(VaultRepository::kActiveListKey));
    EXPECT_TRUE(stale(VaultRepository::kSoldListKey));
    EXPECT_TRUE(stale(VaultRepository::kPortfolioSummaryKey));
}

// A 200 with an empty array means that no row matched. It is no error, but the queued edit and the
// cached item have to survive because nothing was moved.
TEST_F(VaultSaleTest, DeleteOfAnUnknownItemAnswersZeroAndChangesNothing) {
    cacheItem();
    queue(VaultMutationOp::Update, kSaleItem, Json{{"notes", "oiled"}});
    server().on("PATCH", kKnives, ScriptedResponse::json(200, "[]"));

    EXPECT_EQ(runTask(repo().remove(kSaleItem)), 0);

    EXPECT_EQ(h.queued().size(), 1U);
    EXPECT_TRUE(present(vault_rows::knifeCacheKey(kSaleItem)));
    EXPECT_FALSE(stale(VaultRepository::kActiveListKey));
}

// Pins the order inside remove(): the request comes first and the local cleanup after it. The
// other way round, a failed request would lose the queued edit although the item is still in the
// vault.
TEST_F(VaultSaleTest, DeleteFailuresReachTheCallerBeforeAnythingChanges) {
    cacheItem();
    queue(VaultMutationOp::Update, kSaleItem, Json{{"notes", "oiled"}});
    h.failRequests(true);

    EXPECT_ANY_THROW((void)runTask(repo().remove(kSaleItem)));

    EXPECT_EQ(h.queued().size(), 1U);
    EXPECT_TRUE(present(vault_rows::knifeCacheKey(kSaleItem)));
}

// An item whose insert is still queued is unknown to the server, so deleting it is purely local:
// the queued insert and the item's entry go, and the call still answers 1.
TEST_F(VaultSaleTest, DeleteOfAQueuedInsertDropsItWithoutARequest) {
    h.setOfflineAccess(true);
    queue(VaultMutationOp::Insert, QStringLiteral("new"), Json{{"brand", "Opinel"}});
    put(vault_rows::knifeCacheKey(QStringLiteral("new")), Json{{"id", "new"}});
    put(VaultRepository::kActiveListKey, Json::array({Json{{"id", "new"}}, Json{{"id", "k2"}}}));
    // Being offline shows that the delete does not depend on reaching the server.
    h.setOnline(false);

    EXPECT_EQ(runTask(repo().remove(QStringLiteral("new"))), 1);

    EXPECT_TRUE(server().requests().isEmpty());
    EXPECT_TRUE(h.queued().empty());
    EXPECT_FALSE(present(vault_rows::knifeCacheKey(QStringLiteral("new"))));
    // The list is edited in place, from [new, k2] to [k2]. A refetch could not be counted on here,
    // as the device is offline.
    EXPECT_EQ(h.cached(VaultRepository::kActiveListKey), Json::array({Json{{"id", "k2"}}}));
}

// With offline access off, removing the last queued write clears the cached entries too, even one
// for an unrelated item. The outbox's own folder has to survive that clearing.
TEST_F(VaultSaleTest, DeleteOfTheLastQueuedWriteWithOfflineAccessOffClearsTheCacheButNotTheOutbox) {
    queue(VaultMutationOp::Insert, QStringLiteral("new"), Json{{"brand", "Opinel"}});
    put(QStringLiteral("vault:knife:other"), Json{{"id", "other"}});
    const auto outboxFolder = h.outbox().file(h.member()).parent_path();
    // Without this check the second look at the folder could not show that the delete left it in
    // place.
    ASSERT_TRUE(std::filesystem::is_directory(outboxFolder));

    EXPECT_EQ(runTask(repo().remove(QStringLiteral("new"))), 1);

    EXPECT_TRUE(server().requests().isEmpty());
    EXPECT_FALSE(present(QStringLiteral("vault:knife:other")));
    EXPECT_TRUE(std::filesystem::is_directory(outboxFolder));
    EXPECT_TRUE(h.queued().empty());
}

TEST_F(VaultSaleTest, RecycleBinListRestoreAndPurgeSendTheirRequests) {
    server().on(
        "GET", kKnives,
        ScriptedResponse::json(200, R"([{"id":"k1","brand":"Buck","deleted_at":"2026-01-02T00:00:00Z"}])"));
    const auto rows = runTask(repo().trashed());
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0]["brand"], "Buck");
    // The filter keeps only rows with a deletion time, and the order puts the latest deletion
    // first.
    EXPECT_EQ(server().last().decodedQuery(),
              QStringLiteral("select=id,brand,model,category,cover_image_url,current_value,deleted_at"
                             "&deleted_at=not.is.null&order=deleted_at.desc.nullslast"));

    cacheItem();
    server().on("PATCH", kKnives, ScriptedResponse::json(200, R"([{"id":"k1"}])"));
    EXPECT_EQ(runTask(repo().restore(kSaleItem)), 1);
    EXPECT_EQ(server().last().decodedQuery(), QStringLiteral("id=eq.k1&select=id"));
    // The explicit null matters: a PATCH leaves out-of-body columns as they are, so without it the
    // row would keep its deletion time and still match the filter of trashed().
    EXPECT_EQ(server().last().jsonBody(), (Json{{"is_archived", false}, {"deleted_at", nullptr}}));
    EXPECT_TRUE(stale(VaultRepository::kActiveListKey));

    // Seeds again because the restore has just marked the lists stale; otherwise the check after
    // the purge would pass without the purge doing anything.
    cacheItem();
    // Unlike remove(), purge sends a real DELETE, so the row itself goes and not just its place in
    // the vault.
    server().on("DELETE", kKnives, ScriptedResponse::json(200, R"([{"id":"k1"}])"));
    EXPECT_EQ(runTask(repo().purge(kSaleItem)), 1);
    EXPECT_EQ(server().last().method, "DELETE");
    EXPECT_EQ(server().last().decodedQuery(), QStringLiteral("id=eq.k1&select=id"));
    EXPECT_FALSE(present(vault_rows::knifeCacheKey(kSaleItem)));
    EXPECT_FALSE(present(vault_rows::photoRowsCacheKey(kSaleItem)));
    EXPECT_TRUE(stale(VaultRepository::kSoldListKey));
}

// Both calls follow the same rule as remove(): an empty answer counts as 0 and leaves the cached
// item and lists untouched.
TEST_F(VaultSaleTest, RestoreAndPurgeOfNothingLeaveTheCachesAlone) {
    cacheItem();
    server().on("PATCH", kKnives, ScriptedResponse::json(200, "[]"));
    server().on("DELETE", kKnives, ScriptedResponse::json(200, "[]"));
    EXPECT_EQ(runTask(repo().restore(kSaleItem)), 0);
    EXPECT_EQ(runTask(repo().purge(kSaleItem)), 0);
    EXPECT_TRUE(present(vault_rows::knifeCacheKey(kSaleItem)));
    EXPECT_FALSE(stale(VaultRepository::kActiveListKey));
}

TEST_F(VaultSaleTest, CoversAreSentUnderFreshNamesWithoutOverwriteAndFailuresReachTheCaller) {
    // Object names are random, so nothing can be scripted for them: the service refuses both and
    // the requests show what was sent.
    QStringList paths;
    for (int i = 0; i < 2; ++i) {
        EXPECT_ANY_THROW((void)runTask(repo().uploadCoverBytes(
            kSaleItem, QByteArray("jpeg-bytes"), QStringLiteral("image/jpeg"), QStringLiteral("jpg"))));
        paths << server().last().path;
    }
    // The object path is the member, then the item, then eight random characters with the
    // extension that was passed in. The anchors make sure nothing else precedes or follows it.
    const QRegularExpression rule(QStringLiteral("^/storage/v1/object/knife-covers/") + h.member() +
                                  QStringLiteral("/k1/[a-z0-9]{8}\\.jpg$"));
    for (const auto& path : paths)
        EXPECT_TRUE(rule.match(path).hasMatch()) << path.toStdString();
    EXPECT_NE(paths[0], paths[1]);
    // These checks have to come before addPhoto() below, which sends a request of its own and so
    // changes what last() returns.
    const auto& upload = server().last();
    EXPECT_EQ(upload.method, "POST");
    EXPECT_EQ(upload.header("x-upsert"), "false");
    // 31536000 seconds are 365 days. So long a lifetime fits names that are fresh for each upload,
    // since a new cover gets a new address instead of replacing a cached one.
    EXPECT_EQ(upload.header("cache-control"), "max-age=31536000");
    EXPECT_EQ(upload.header("content-type"), "image/jpeg");
    EXPECT_EQ(upload.body, "jpeg-bytes");
    // A failed upload stores no photo row.
    EXPECT_ANY_THROW(runTask(repo().addPhoto(kSaleItem, QByteArray("png"), QStringLiteral("image/png"),
                                             QStringLiteral("png"), 2)));
    EXPECT_TRUE(server().requestsTo(kPhotos).isEmpty());
}

// The caller passes only the photo's id, so the item is learnt from the knife_id of the deleted
// row. With no row returned there is no item to mark.
TEST_F(VaultSaleTest, DeletingAPhotoMarksItsItemsPhotoCachesStale) {
    cacheItem();
    // This answer serves the first delete only; the one scripted next serves the second.
    server().onceThen("DELETE", kPhotos, ScriptedResponse::json(200, "[]"));
    server().on("DELETE", kPhotos, ScriptedResponse::json(200, R"([{"knife_id":"k1"}])"));

    runTask(repo().deletePhoto(QStringLiteral("p1")));
    EXPECT_EQ(server().last().decodedQuery(), QStringLiteral("id=eq.p1&select=knife_id"));
    EXPECT_FALSE(stale(vault_rows::photosCacheKey(kSaleItem)));

    runTask(repo().deletePhoto(QStringLiteral("p1")));
    // The item still exists, so its entries are marked stale rather than removed as they are by
    // remove().
    EXPECT_TRUE(stale(vault_rows::photosCacheKey(kSaleItem)));
    EXPECT_TRUE(stale(vault_rows::photoRowsCacheKey(kSaleItem)));
    EXPECT_TRUE(stale(vault_rows::knifeCacheKey(kSaleItem)));
    EXPECT_TRUE(stale(VaultRepository::kActiveListKey));
}

TEST_F(VaultSaleTest, ShareLinksMustBeHttpsWithAHost) {
    const QString path = QStringLiteral("/api/knives/k1/share");
    server().on("POST", path,
                ScriptedResponse::json(200, R"({"url":"https://dadav.app/k/abc","token":"abc"})"));
    EXPECT_EQ(runTask(repo().shareUrl(kSaleItem)), QStringLiteral("https://dadav.app/k/abc"));
    EXPECT_TRUE(server().last().body.isEmpty());
    EXPECT_EQ(server().last().header("authorization"), "Bearer access-1");

    const std::vector<std::pair<const char*, QByteArray>> refused = {
        {"plain http", R"({"url":"http://dadav.app/k/abc"})"},
        {"no host", R"({"url":"https:///k/abc"})"},
        {"not an address", R"({"url":"dadav.app/k/abc"})"},
        {"not a text", R"({"url":42})"},
        {"missing", R"({"token":"abc"})"},
    };
    for (const auto& [name, body] : refused) {
        SCOPED_TRACE(name);
        // Scripting the same method and path again replaces the previous answer, so each pass
        // meets its own body.
        server().on("POST", path, ScriptedResponse::json(200, body));
        try {
            (void)runTask(repo().shareUrl(kSaleItem));
            // ADD_FAILURE records the failure without leaving the loop, so the remaining cases
            // still run.
            ADD_FAILURE() << "accepted";
        } catch (const ApiException& e) {
            // Status 0 sets this error apart from an HTTP failure: the server did answer 200, and
            // the link was rejected afterwards.
            EXPECT_EQ(e.status(), 0);
            EXPECT_EQ(e.error(), QStringLiteral("invalid_share_url"));
            EXPECT_EQ(e.message(), QStringLiteral("The server returned an invalid share link."));
        }
    }
}

// Both calls send the share token and return the id of the new copy. They differ in what goes
// stale: the vault's list for one, the wishlist entries for the other.
TEST_F(VaultSaleTest, AddingASharedItemCopiesItIntoTheVaultOrAWishlist) {
    cacheItem();
    const QString path = QStringLiteral("/api/knives/add-shared");
    server().on("POST", path, ScriptedResponse::json(200, R"({"id":"copy-1"})"));
    EXPECT_EQ(runTask(repo().addShared(QStringLiteral("tok"))), QStringLiteral("copy-1"));
    EXPECT_EQ(server().last().jsonBody(), (Json{{"token", "tok"}}));
    EXPECT_TRUE(stale(VaultRepository::kActiveListKey));

    put(WishlistRepository::kListsKey, Json::array());
    put(WishlistRepository::kAllItemsKey, Json::array());
    put(WishlistRepository::listItemsKey(QStringLiteral("w1")), Json::array());
    // A second list shows that only the one named in the call is marked.
    put(WishlistRepository::listItemsKey(QStringLiteral("w2")), Json::array());
    server().on("POST", path, ScriptedResponse::json(200, R"({"id":"wish-1"})"));
    EXPECT_EQ(runTask(repo().addSharedToWishlist(QStringLiteral("tok"), QStringLiteral("w1"))),
              QStringLiteral("wish-1"));
    EXPECT_EQ(server().last().jsonBody(), (Json{{"token", "tok"}, {"listId", "w1"}}));
    EXPECT_TRUE(stale(WishlistRepository::kListsKey));
    EXPECT_TRUE(stale(WishlistRepository::kAllItemsKey));
    EXPECT_TRUE(stale(WishlistRepository::listItemsKey(QStringLiteral("w1"))));
    EXPECT_FALSE(stale(WishlistRepository::listItemsKey(QStringLiteral("w2"))));

    // A numeric id is a format error; it is not turned into the text "7".
    server().on("POST", path, ScriptedResponse::json(200, R"({"id":7})"));
    EXPECT_THROW((void)runTask(repo().addShared(QStringLiteral("tok"))), JsonFormatError);
    server().on(
        "POST", path,
        ScriptedResponse::json(
            404, R"({"error":"share_not_found","message":"This share link is no longer available."})"));
    try {
        (void)runTask(repo().addShared(QStringLiteral("gone")));
        ADD_FAILURE() << "accepted";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 404);
        EXPECT_EQ(e.error(), QStringLiteral("share_not_found"));
    }
}

// A missing or null count reads as 0, and a whole number written as 2.0 reads as 2. A number
// inside a string is refused instead of parsed.
TEST_F(VaultSaleTest, UnvaluedCountReadsANumberOrNothing) {
    const std::vector<std::pair<QByteArray, std::int64_t>> cases = {
        {R"({"unvalued":3})", 3}, {R"({"unvalued":2.0})", 2}, {R"({"unvalued":null})", 0}, {"{}", 0}};
    for (const auto& [body, expected] : cases) {
        SCOPED_TRACE(body.toStdString());
        server().on("GET", QStringLiteral("/api/vault/value-status"), ScriptedResponse::json(200, body));
        EXPECT_EQ(runTask(repo().unvaluedCount()), expected);
    }
    server().on("GET", QStringLiteral("/api/vault/value-status"),
                ScriptedResponse::json(200, R"({"unvalued":"3"})"));
    EXPECT_THROW((void)runTask(repo().unvaluedCount()), JsonFormatError);
}

// The caller gets no error, whether the server answers 500 or drops the connection.
TEST_F(VaultSaleTest, StartingBackgroundValuingNeverFails) {
    const QString path = QStringLiteral("/api/vault/value-remaining");
    server().on("POST", path, ScriptedResponse::json(500, R"({"error":"boom","message":"Boom."})"));
    EXPECT_NO_THROW(runTask(repo().startBackgroundValuing()));
    // Without this check the test would also pass if no request had been sent at all.
    ASSERT_EQ(server().requestsTo(path).size(), 1);
    EXPECT_TRUE(server().last().body.isEmpty());
    server().on("POST", path, ScriptedResponse{.dropConnection = true});
    EXPECT_NO_THROW(runTask(repo().startBackgroundValuing()));
}

} // namespace
} // namespace dadav
