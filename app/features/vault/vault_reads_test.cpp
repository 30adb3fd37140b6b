// SPDX-License-Identifier: GPL-3.0-or-later
// The collection reads against a scripted backend: what each read sends, and what it answers from
// the caches without asking.
#include "core/backend/backend_errors.h"
#include "core/backend/session_providers.h"
#include "core/http/http_errors.h"
#include "core/offline/offline_providers.h"
#include "core/state/provider_container.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_rows.h"
#include "features/vault/vault_test_harness.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <set>

namespace dadav {
namespace {

using test::idsOf;

using test::runTask;
using test::ScriptedResponse;

using test::kKnives;
using test::kPhotos;
// Compared with the sent query character by character, so the order of the parameters matters as
// well as their content.
const QString kActiveQuery =
    QStringLiteral("select=*,knife_labels(labels(id,name,color))&is_archived=eq.false&sold_at=is.null"
                   "&order=is_favorite.desc.nullslast,updated_at.desc.nullslast");

// The default updated_at is the first of January, which lets a test make a row newer by passing a
// later time. The empty label array stands in for the joined labels of the list query.
Json knifeRow(const char* id, const char* brand = "Brand", const char* updatedAt = "2026-01-01T00:00:00Z") {
    return Json{{"id", id},
                {"user_id", "11111111-1111-4111-8111-111111111111"},
                {"brand", brand},
                {"model", "M"},
                {"updated_at", updatedAt},
                {"knife_labels", Json::array()}};
}

ScriptedResponse answer(const Json& body) {
    return ScriptedResponse::json(200, dumpJson(body));
}

// Offline access is off and the app is online until a test changes it. Requests are answered by
// the handlers a test installs on the scripted server, which also records them for the checks.
class VaultReadsTest : public ::testing::Test {
protected:
    // Must stay above the harness and the server reference: members are initialised in declaration
    // order, and both of those are built from this one.
    test::ScriptedBackend backend;
    test::VaultHarness harness{backend.client};
    test::ScriptedHttpServer& server = backend.server;

    VaultRepository& repo() { return harness.repo(); }
    QString member() { return harness.member(); }
    // Queues a write for the signed-in member without a known updated_at. Nothing is patched in
    // the cache, so a test that needs the optimistic row has to store it itself.
    void enqueue(VaultMutationOp op, const char* id, Json payload) {
        runTask(
            harness.outbox().enqueue(member(), op, QString::fromUtf8(id), std::move(payload), std::nullopt));
    }
    // allowWhenDisabled lets a test place entries while Offline access is still off, which the
    // tests of get() rely on.
    void store(const QString& key, Json data) {
        const OfflineWriteOptions options{.allowWhenDisabled = true, .notify = false};
        runTask(harness.cache().writeJson(member(), key, std::move(data), options));
    }
};

TEST_F(VaultReadsTest, ActiveAndSoldListsSendTheirQueriesWithoutAMemberFilterAndSeedItems) {
    harness.setOfflineAccess(true);
    // One handler serves both lists and tells them apart by the sold_at filter, since they share
    // the same path.
    server.on("GET", kKnives, [](const test::RecordedRequest& r) {
        if (r.query.contains(QStringLiteral("sold_at=not.is.null")))
            return answer(Json::array({knifeRow("s1")}));
        return answer(Json::array({knifeRow("a"), knifeRow("b")}));
    });

    const auto active = runTask(repo().list());
    EXPECT_EQ(idsOf(active), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.last().query, kActiveQuery);
    // The member is left out of the query; which rows come back is decided by the backend.
    EXPECT_FALSE(server.last().query.contains(QStringLiteral("user_id")));
    // The list read also stored each row under its own key, so opening the item later has
    // something to answer from.
    EXPECT_EQ(harness.cached(vault_rows::knifeCacheKey(QStringLiteral("b")))["brand"], "Brand");

    const auto sold = runTask(repo().listSold());
    EXPECT_EQ(idsOf(sold), QStringList{QStringLiteral("s1")});
    // Sold pieces are ordered by the date of sale alone, without the favourite flag that leads the
    // active list.
    EXPECT_EQ(server.last().query, QStringLiteral("select=*,knife_labels(labels(id,name,color))"
                                                  "&is_archived=eq.false&sold_at=not.is.null"
                                                  "&order=sold_at.desc.nullslast"));
    EXPECT_TRUE(harness.cached(vault_rows::knifeCacheKey(QStringLiteral("s1"))).is_object());

    // A fresh snapshot answers without asking again.
    server.clearRequests();
    // Not forced, so the stored list is good enough; the next line proves that no request was made
    // for it.
    EXPECT_EQ(idsOf(runTask(repo().list())), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(VaultReadsTest, OfflineWithQueuedWritesTheCachedListComesBackUnchangedWithoutAnyRequest) {
    harness.setOfflineAccess(true);
    harness.setOnline(false);
    // Queued after going offline, so the write is still waiting when the list is read.
    enqueue(VaultMutationOp::Update, "b", Json{{"brand", "Queued"}});
    // The list already shows the queued brand, as it would after an offline edit. The third
    // element is not an object, to see how the read treats damaged entries.
    Json cachedList = Json::array({knifeRow("b", "Queued"), knifeRow("a"), "not a row"});
    store(VaultRepository::kActiveListKey, cachedList);

    // Offline nothing flushes (the flush would fail the read here), and nothing is fetched.
    const auto knives = runTask(repo().list(true));
    // Two knives from three elements: the string is passed over without failing the read. The
    // order is kept as stored.
    EXPECT_EQ(idsOf(knives), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(knives.front().brand, QStringLiteral("Queued"));
    EXPECT_TRUE(server.requests().isEmpty());
    // The cached list is left exactly as it was, including the element that is not a row. Applying
    // the queue to it again or writing back the parsed rows would change it.
    EXPECT_EQ(harness.cached(VaultRepository::kActiveListKey), cachedList);
}

// Being offline does not stop a read that has nothing cached: it still asks the backend, then lays
// the queued writes over the answer in the order they were queued.
TEST_F(VaultReadsTest, WithoutACachedListTheFetchedRowsGetTheQueuedWritesOnTop) {
    harness.setOnline(false);
    enqueue(VaultMutationOp::Update, "a", Json{{"brand", "A2"}});
    // An insert carries the whole row as its payload, because there is no server row to patch.
    enqueue(VaultMutationOp::Insert, "new", knifeRow("new", "Fresh"));
    // This id is not among the fetched rows, so there is no row to patch and the update adds
    // nothing to the list.
    enqueue(VaultMutationOp::Update, "gone", Json{{"brand", "nowhere"}});
    server.on("GET", kKnives, answer(Json::array({knifeRow("x"), knifeRow("a"), knifeRow("y")})));

    const auto knives = runTask(repo().list());
    // The server sends x, a, y. The update of a moves it to the front, giving a, x, y; the insert
    // then goes before it, giving new, a, x, y.
    EXPECT_EQ(idsOf(knives), (QStringList{QStringLiteral("new"), QStringLiteral("a"), QStringLiteral("x"),
                                          QStringLiteral("y")}));
    EXPECT_EQ(knives[1].brand, QStringLiteral("A2"));
    // The one request is the fetch itself; the three queued writes were not sent.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(VaultReadsTest, AStaleListSeedsNothingAndANewerItemEntryIsKept) {
    harness.setOfflineAccess(true);
    const QString keyA = vault_rows::knifeCacheKey(QStringLiteral("a"));
    const QString keyB = vault_rows::knifeCacheKey(QStringLiteral("b"));
    // Two months newer than the default time of the list rows, so the seeding below has a reason
    // to leave this entry alone.
    store(keyA, knifeRow("a", "Newer", "2026-03-01T00:00:00Z"));
    store(VaultRepository::kActiveListKey, Json::array({knifeRow("a", "Older"), knifeRow("b")}));
    runTask(harness.cache().markStale(member(), VaultRepository::kActiveListKey));

    runTask(repo().seedKnifeRowsFromSnapshot(VaultRepository::kActiveListKey, member()));
    EXPECT_TRUE(harness.cached(keyB).is_null()) << "a list marked stale seeds nothing";

    // Writing the list again replaces the stale one, and the same call now seeds.
    store(VaultRepository::kActiveListKey, Json::array({knifeRow("a", "Older"), knifeRow("b")}));
    runTask(repo().seedKnifeRowsFromSnapshot(VaultRepository::kActiveListKey, member()));
    // The entry from March wins over the list's row from January, while b had no entry and takes
    // the list's row.
    EXPECT_EQ(harness.cached(keyA)["brand"], "Newer");
    EXPECT_EQ(harness.cached(keyB)["brand"], "Brand");
}

TEST_F(VaultReadsTest, GetAnswersAQueuedItemFromTheCacheAndAListRowWhenOnlyAListHoldsIt) {
    enqueue(VaultMutationOp::Update, "q", Json{{"brand", "Mine"}});
    // The entry repeats the queued brand, as the optimistic row would. No handler is installed
    // yet, so the answer has to come from here.
    store(vault_rows::knifeCacheKey(QStringLiteral("q")), knifeRow("q", "Mine"));
    // Even a forced read must not trade the optimistic row for the older server row.
    EXPECT_EQ(runTask(repo().get(QStringLiteral("q"), true)).brand, QStringLiteral("Mine"));
    EXPECT_TRUE(server.requests().isEmpty());

    harness.setOfflineAccess(true);
    // The item is known from the sold list alone, with no entry of its own, so get() has to search
    // the lists.
    store(VaultRepository::kSoldListKey, Json::array({knifeRow("s", "FromList")}));
    // A plain object, not an array, since get() asks for a single row. Its different brand shows
    // which source answered.
    server.on("GET", kKnives, answer(knifeRow("s", "FromServer")));
    // The caller gets the list's row at once and does not wait for the backend, whose answer
    // arrives afterwards.
    EXPECT_EQ(runTask(repo().get(QStringLiteral("s"))).brand, QStringLiteral("FromList"));
    // The background refresh follows and stores the server's row.
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return harness.cached(vault_rows::knifeCacheKey(QStringLiteral("s"))).is_object(); },
        std::chrono::seconds(5)));
    // The refresh selects the bare row by id, without the label join that the list queries use.
    EXPECT_EQ(server.last().query, QStringLiteral("select=*&id=eq.s"));
    EXPECT_EQ(harness.cached(vault_rows::knifeCacheKey(QStringLiteral("s")))["brand"], "FromServer");

    // Forced with Offline access on: straight to the backend.
    server.clearRequests();
    // The cached entry is passed over this time, which the single request confirms.
    EXPECT_EQ(runTask(repo().get(QStringLiteral("s"), true)).brand, QStringLiteral("FromServer"));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(VaultReadsTest, AForcedGetWithoutAnAnswerShowsTheSnapshotsOnlyWithOfflineAccessOn) {
    // Item e has its own entry and l exists only inside the active list; n, used below, is stored
    // nowhere.
    store(vault_rows::knifeCacheKey(QStringLiteral("e")), knifeRow("e", "OwnEntry"));
    store(VaultRepository::kActiveListKey, Json::array({knifeRow("l", "InTheList")}));
    // The connection breaks without any response, which counts as having no answer, unlike the
    // error status tested at the end.
    server.on("GET", kKnives, ScriptedResponse{.dropConnection = true});
    struct Case {
        const char* id;
        bool offlineAccess;
        const char* brand; // empty: the failure reaches the caller
    };
    // The first two cases fall back to the item's entry and to the list's row. The third has
    // nothing to fall back to. The fourth has the stored entry of the first, but with Offline
    // access off it must not be shown, so the socket error comes through.
    for (const Case& c : {Case{"e", true, "OwnEntry"}, Case{"l", true, "InTheList"}, Case{"n", true, ""},
                          Case{"e", false, ""}}) {
        SCOPED_TRACE(std::string(c.id) + (c.offlineAccess ? " with" : " without") + " Offline access");
        // Set anew for every case, because the setting would otherwise carry over from the case
        // before.
        harness.setOfflineAccess(c.offlineAccess);
        if (*c.brand)
            EXPECT_EQ(runTask(repo().get(QString::fromUtf8(c.id), true)).brand, QString::fromUtf8(c.brand));
        else
            EXPECT_THROW((void)runTask(repo().get(QString::fromUtf8(c.id), true)), HttpSocketException);
    }

    // A refusal is the backend's answer: it reaches the caller whatever the snapshots hold.
    harness.setOfflineAccess(true);
    // Item e still has its stored entry here, so a fallback would be possible; a status of 500
    // must not trigger it.
    server.on("GET", kKnives, ScriptedResponse::json(500, R"({"message":"boom"})"));
    EXPECT_THROW((void)runTask(repo().get(QStringLiteral("e"), true)), PostgrestException);
}

TEST_F(VaultReadsTest, PhotosAndPhotoRowsReadTheGalleryHeroFirst) {
    server.on("GET", kPhotos, [](const test::RecordedRequest& r) {
        // photoRows() selects the id column first and photos() does not, so the start of the query
        // tells which of the two is asking.
        if (r.query.startsWith(QStringLiteral("select=id,")))
            return answer(Json::array(
                {{{"id", "p1"}, {"storage_path", "https://a"}, {"is_hero", true}, {"sort_order", 0}},
                 {{"id", "p2"},
                  {"storage_path", "https://b"},
                  {"is_hero", nullptr},
                  {"sort_order", nullptr}}}));
        // The middle row has no path. photos() drops it, so three rows become two paths.
        return answer(Json::array(
            {{{"storage_path", "https://a"}}, {{"storage_path", nullptr}}, {{"storage_path", "https://b"}}}));
    });
    const auto paths = runTask(repo().photos(QStringLiteral("k1")));
    EXPECT_EQ(paths, (std::vector<QString>{QStringLiteral("https://a"), QStringLiteral("https://b")}));
    EXPECT_EQ(server.last().query, QStringLiteral("select=storage_path,is_hero,sort_order&knife_id=eq.k1"
                                                  "&order=is_hero.desc.nullslast,sort_order.asc.nullslast"));

    const auto rows = runTask(repo().photoRows(QStringLiteral("k1")));
    ASSERT_EQ(rows.size(), 2U);
    // This row came with null for is_hero and sort_order, and it is still read rather than
    // refused.
    EXPECT_EQ(rows[1].id, QStringLiteral("p2"));
    EXPECT_EQ(rows[1].storagePath, QStringLiteral("https://b"));
    // Same filter and order as photos(), so both reads show the gallery in the same sequence.
    EXPECT_EQ(server.last().query, QStringLiteral("select=id,storage_path,is_hero,sort_order&knife_id=eq.k1"
                                                  "&order=is_hero.desc.nullslast,sort_order.asc.nullslast"));

    // A photo row of the wrong shape fails the read.
    server.on("GET", kPhotos, answer(Json::array({{{"id", "p1"}, {"storage_path", 7}}})));
    // The path is a number here. Unlike the null flags accepted above, a value of the wrong type
    // raises a format error instead of being skipped.
    EXPECT_THROW(runTask(repo().photoRows(QStringLiteral("k2"))), JsonFormatError);
}

// The ids are split into groups of at most one hundred, the photos of each group are fetched with
// one request, and the rows are then sorted back to their items by knife_id.
TEST_F(VaultReadsTest, PrefetchAsksOncePerHundredIdsAndFillsEveryItemsPhotoEntries) {
    harness.setOfflineAccess(true);
    std::vector<QString> ids;
    // The ids run from k0 to k249, so k3 falls in the first group and k249 in the last.
    for (int i = 0; i < 250; ++i)
        ids.push_back(QStringLiteral("k%1").arg(i));
    ids.push_back(QStringLiteral("k3")); // a repeat is asked for once
    std::vector<int> chunkSizes;
    server.on("GET", kPhotos, [&chunkSizes](const test::RecordedRequest& r) {
        const QString in = QUrlQuery(r.query).queryItemValue(QStringLiteral("knife_id"), QUrl::FullyDecoded);
        // Counts the ids by their separators: 100 ids have 99 commas, hence the added one.
        chunkSizes.push_back(static_cast<int>(in.count(u',')) + 1);
        Json rows = Json::array();
        // The quotes are part of the search, since a bare k3 would also match k30 to k39.
        if (in.contains(QStringLiteral("\"k3\""))) {
            rows.push_back({{"id", "p1"},
                            {"knife_id", "k3"},
                            {"storage_path", "https://hero"},
                            {"is_hero", true},
                            {"sort_order", 0}});
            rows.push_back({{"id", "p2"},
                            {"knife_id", "k3"},
                            {"storage_path", "https://second"},
                            {"is_hero", false},
                            {"sort_order", 1}});
            // This row names no item, so it must turn up neither in a cache entry nor in the
            // returned paths.
            rows.push_back({{"id", "p3"}, {"storage_path", "https://orphan"}});
        }
        if (in.contains(QStringLiteral("\"k249\"")))
            rows.push_back({{"id", "p9"},
                            {"knife_id", "k249"},
                            {"storage_path", "https://last"},
                            {"is_hero", false},
                            {"sort_order", 0}});
        return answer(rows);
    });

    const auto paths = runTask(repo().prefetchPhotoRowsForKnives(ids));
    // 251 ids with one repeat leave 250 distinct ones: 100 + 100 + 50. Counting the repeat would
    // make the last group 51.
    EXPECT_EQ(chunkSizes, (std::vector<int>{100, 100, 50}));
    // knife_id has to be selected here, because one answer mixes the photos of many items.
    EXPECT_EQ(server.last().query.section(u'&', 0, 0),
              QStringLiteral("select=id,knife_id,storage_path,is_hero,sort_order"));
    EXPECT_TRUE(server.last().query.endsWith(
        QStringLiteral("&order=is_hero.desc.nullslast,sort_order.asc.nullslast")));
    // Paths follow the order of the groups and, within an item, the order the server sent. The row
    // without an item is missing.
    EXPECT_EQ(paths, (std::vector<QString>{QStringLiteral("https://hero"), QStringLiteral("https://second"),
                                           QStringLiteral("https://last")}));

    // The stored rows have lost knife_id, so they have the same shape as the rows photoRows()
    // fetches for itself.
    EXPECT_EQ(
        harness.cached(vault_rows::photoRowsCacheKey(QStringLiteral("k3"))),
        Json::array(
            {{{"id", "p1"}, {"storage_path", "https://hero"}, {"is_hero", true}, {"sort_order", 0}},
             {{"id", "p2"}, {"storage_path", "https://second"}, {"is_hero", false}, {"sort_order", 1}}}));
    // The entry for photos() is leaner still: it also leaves out the photo's id, matching the
    // columns of its own query.
    EXPECT_EQ(harness.cached(vault_rows::photosCacheKey(QStringLiteral("k3")))[0],
              (Json{{"storage_path", "https://hero"}, {"is_hero", true}, {"sort_order", 0}}));
    // Items without photos get an empty array in both kinds of entry, so a later read can tell
    // that none exist from not having asked.
    EXPECT_EQ(harness.cached(vault_rows::photosCacheKey(QStringLiteral("k0"))), Json::array());
    EXPECT_EQ(harness.cached(vault_rows::photoRowsCacheKey(QStringLiteral("k248"))), Json::array());

    // Opening an item's gallery afterwards needs no query.
    server.clearRequests();
    EXPECT_EQ(runTask(repo().photoRows(QStringLiteral("k249"))).size(), 1U);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(VaultReadsTest, LabelCodesAreNormalisedAndMalformedOnesNeverAsk) {
    server.on("GET", kKnives, answer(Json::array({{{"id", "k7"}}})));
    // Spaces and the newline are trimmed and the letters lowered before the code goes into the
    // query.
    EXPECT_EQ(runTask(repo().idForLabelCode(QStringLiteral("  AB12CD \n"))), QStringLiteral("k7"));
    // Only the member's own pieces are looked up.
    EXPECT_EQ(server.last().query, QStringLiteral("select=id&label_code=eq.ab12cd&user_id=eq.") + member());

    server.clearRequests();
    // The first four break the alphabet with the letters i, l, o and u. Then come five characters,
    // seven characters, a hyphen and an empty code. Each is refused before a request is made.
    for (const char* code : {"ab12ci", "ab12cl", "ab12co", "ab12cu", "ab12c", "ab12cde", "ab-2cd", ""})
        EXPECT_EQ(runTask(repo().idForLabelCode(QString::fromUtf8(code))), std::nullopt) << code;
    EXPECT_TRUE(server.requests().isEmpty());

    // No matching item: the backend answers no row.
    server.on("GET", kKnives, answer(Json::array()));
    // This code is well formed, so unlike the ones above it is really looked up; the empty answer
    // then means no item.
    EXPECT_EQ(runTask(repo().idForLabelCode(QStringLiteral("zz99zz"))), std::nullopt);
}

TEST_F(VaultReadsTest, SummaryAsksForTheMembersRowAndAnswersNoneWithoutOne) {
    const QString path = QStringLiteral("/rest/v1/portfolio_summary");
    // An empty array means the member has no summary row, which is reported as no summary rather
    // than one full of zeros.
    server.on("GET", path, answer(Json::array()));
    EXPECT_EQ(runTask(repo().portfolioSummary()), std::nullopt);
    EXPECT_EQ(server.last().query,
              QStringLiteral("select=active_count,favorite_count,total_acquired,total_value,unrealized_delta,"
                             "sold_count,total_realized,realized_delta&user_id=eq.") +
                  member());

    // Sent as a bare object this time, which is accepted as well as an array with one row. One
    // column is null and several are left out.
    server.on("GET", path,
              answer(Json{{"active_count", 3}, {"favorite_count", nullptr}, {"total_value", 120.5}}));
    // Forced, so the new answer is fetched whatever the first call left behind.
    const auto summary = runTask(repo().portfolioSummary(true));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->activeCount, 3);
    // A null favourite count stays unknown, while the realized amounts that are missing from the
    // answer read as 0.
    EXPECT_EQ(summary->favoriteCount, std::nullopt);
    EXPECT_EQ(summary->totalValue, 120.5);
    EXPECT_EQ(summary->totalRealized, 0);
    EXPECT_EQ(summary->realizedDelta, 0);

    // A count sent as text is not converted; it fails the read.
    server.on("GET", path, answer(Json::array({{{"active_count", "3"}}})));
    EXPECT_THROW(runTask(repo().portfolioSummary(true)), JsonFormatError);
}

TEST_F(VaultReadsTest, SharedItemTakesTheFirstRowAndRefusesOtherShapes) {
    const QString path = QStringLiteral("/rest/v1/rpc/get_shared_knife");
    struct Case {
        const char* body;
        // Stays empty both when no item is expected and when the call should fail; the next field
        // tells the two apart.
        std::optional<Json> expected;
        bool fails;
    };
    // Null and an empty array both mean that the token leads to no item. Of two rows the first is
    // taken. A bare object is refused, and so is an array whose first element is not an object.
    const std::vector<Case> cases = {
        {"null", std::nullopt, false},
        {"[]", std::nullopt, false},
        {R"([{"id":"k1","brand":"B"},{"id":"k2"}])", Json{{"id", "k1"}, {"brand", "B"}}, false},
        {R"({"id":"k1"})", std::nullopt, true},
        {R"(["k1"])", std::nullopt, true},
    };
    for (const auto& c : cases) {
        // Installing a handler for the same path replaces the one from the previous case.
        server.on("POST", path, ScriptedResponse::json(200, c.body));
        if (c.fails) {
            EXPECT_THROW(runTask(repo().sharedKnife(QStringLiteral("tok"))), JsonFormatError) << c.body;
            continue;
        }
        EXPECT_EQ(runTask(repo().sharedKnife(QStringLiteral("tok"))), c.expected) << c.body;
        // The token travels in the POST body under the parameter name the database function
        // expects, not in the address.
        EXPECT_EQ(parseJson(server.last().body), (Json{{"p_token", "tok"}}));
    }
}

TEST_F(VaultReadsTest, OwnerCheckedLookupRefusesAnotherAccountBeforeAsking) {
    // The member id is compared with the signed-in account first, so a mismatch throws without a
    // request.
    EXPECT_THROW(runTask(repo().findOwnedServerItem(QStringLiteral("k1"), QStringLiteral("someone-else"))),
                 VaultReviewAccountException);
    EXPECT_TRUE(server.requests().isEmpty());

    // The empty array is the lasting answer; the row set up next is given out once, ahead of it.
    // The first lookup therefore finds the item and the second does not.
    server.on("GET", kKnives, answer(Json::array()));
    server.onceThen("GET", kKnives, answer(Json::array({knifeRow("k1")})));
    const auto found = runTask(repo().findOwnedServerItem(QStringLiteral("k1"), member()));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, QStringLiteral("k1"));
    // Filters by owner as well as by id, where get() filters by id alone.
    EXPECT_EQ(server.last().query, QStringLiteral("select=*&id=eq.k1&user_id=eq.") + member());
    EXPECT_EQ(runTask(repo().findOwnedServerItem(QStringLiteral("k1"), member())), std::nullopt);
}

TEST(VaultReadsSignedOut, ListsAreEmptyAndAnItemNeedsASignIn) {
    // An empty member means that nobody is signed in.
    test::ScriptedBackend backend({.member = {}});
    auto& server = backend.server;
    test::VaultHarness harness(backend.client);

    // Reads with a natural empty answer give it instead of failing, so a signed-out screen can
    // call them freely.
    EXPECT_TRUE(runTask(harness.repo().list()).empty());
    EXPECT_TRUE(runTask(harness.repo().listSold()).empty());
    EXPECT_TRUE(runTask(harness.repo().photos(QStringLiteral("k1"))).empty());
    EXPECT_EQ(runTask(harness.repo().portfolioSummary()), std::nullopt);
    EXPECT_EQ(runTask(harness.repo().idForLabelCode(QStringLiteral("ab12cd"))), std::nullopt);
    try {
        (void)runTask(harness.repo().get(QStringLiteral("k1")));
        // Reached only if get() returned normally, which would mean the missing sign-in went
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "Sign in to view this item.");
    }
    // The prefetch also needs a member and throws, unlike photos() above, which answers with an
    // empty list.
    EXPECT_THROW(runTask(harness.repo().prefetchPhotoRowsForKnives({QStringLiteral("k1")})), StateError);
    // Covers all the calls above: without a member none of them reached the backend.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(VaultReadProviders, ReReadThroughTheRepositoryWhenTheCacheAnnouncesAChange) {
    test::ScriptedBackend backend;
    test::VaultHarness harness(backend.client);
    // The harness owns the repository; the container only borrows it.
    const std::shared_ptr<VaultRepository> repository(&harness.repo(), [](VaultRepository*) {});
    // Client and repository are replaced by the test's own, so the providers read through the
    // scripted server.
    ProviderContainer container({overrideWithValue(supabaseProvider, backend.client),
                                 overrideWithValue(vaultRepositoryProvider, repository)});
    // The handlers hold this by reference, so assigning a new brand changes every later answer
    // without installing them again.
    std::string brand = "First";
    backend.server.on("GET", kKnives, [&brand](const test::RecordedRequest& r) {
        // The item request is recognised first by its id filter, then the sold list by its filter;
        // whatever remains is the active list.
        if (r.query.contains(QStringLiteral("id=eq.a")))
            return answer(knifeRow("a", brand.c_str()));
        if (r.query.contains(QStringLiteral("sold_at=not.is.null")))
            return answer(Json::array({knifeRow("s", brand.c_str())}));
        return answer(Json::array({knifeRow("a", brand.c_str())}));
    });
    backend.server.on("GET", QStringLiteral("/rest/v1/portfolio_summary"),
                      [&brand](const test::RecordedRequest&) {
                          // The summary has no brand, so its count stands for it: 1 while the
                          // brand is First, 2 afterwards.
                          return answer(Json::array({{{"active_count", brand == "First" ? 1 : 2}}}));
                      });
    const auto ignore = [](const auto&, const auto&) {};
    // All four are listened to before the data changes. The callback does nothing, because the
    // states are read from the container below.
    auto active = container.listen(vaultListProvider, ignore);
    auto sold = container.listen(soldListProvider, ignore);
    auto summary = container.listen(portfolioSummaryProvider, ignore);
    auto item = container.listen(knifeProvider(QStringLiteral("a")), ignore);

    // Runs the event loop until all four providers show the expected brand, or gives up after five
    // seconds and returns false.
    const auto shows = [&](const char* expected) {
        const QString wanted = QString::fromUtf8(expected);
        return test::processEventsUntil(
            [&] {
                const auto list = container.read(vaultListProvider);
                const auto soldList = container.read(soldListProvider);
                const auto totals = container.read(portfolioSummaryProvider);
                const auto knife = container.read(knifeProvider(QStringLiteral("a")));
                // The isData() checks come first and short-circuit, so value() is not called on a
                // provider that is still loading or has failed.
                return list.isData() && soldList.isData() && totals.isData() && knife.isData() &&
                       list.value().at(0).brand == wanted && soldList.value().at(0).brand == wanted &&
                       knife.value().brand == wanted &&
                       totals.value()->activeCount == (wanted == QStringLiteral("First") ? 1 : 2);
            },
            std::chrono::seconds(5));
    };
    // Must hold before the brand changes. Otherwise a first load that arrives late could already
    // carry the new brand and pass for a re-read.
    ASSERT_TRUE(shows("First"));

    brand = "Second";
    // Stands for the cache announcing a change. No provider is refreshed by hand, so the second
    // round of answers has to come from this new revision.
    container.notifier(offlineCacheRevisionProvider).setState(1);
    EXPECT_TRUE(shows("Second"));
}

} // namespace
} // namespace dadav
