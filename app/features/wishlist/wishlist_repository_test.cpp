// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/api/api_providers.h"
#include "core/backend/backend_errors.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "core/offline/offline_providers.h"
#include "core/state/provider_container.h"
#include "features/wishlist/wishlist_providers.h"
#include "features/wishlist/wishlist_test_fixture.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <chrono>

namespace dadav {
namespace {

using test::awaited;
using test::runTask;
using test::ScriptedResponse;
using namespace std::chrono_literals;

// Tests the wishlist repository and its read providers against a scripted HTTP server and a clock
// moved by hand. A test scripts the answers by method and path, runs one or more reads, then
// checks the queries sent, the parsed values and, in several tests, the entries left in the
// snapshot cache. The server, clock and cache belong to the fixture and keep their state within a
// test, so request counts and indexes depend on the order of the calls. Signed-out cases build a
// second backend, because the fixture's own is signed in as kMember.
const QString kMember = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString kLists = QStringLiteral("/rest/v1/wishlists");
const QString kItems = QStringLiteral("/rest/v1/wishlist_items");

// The model repeats the id, so a test can tell a freshly fetched row from a cached one with
// another model. No position is set, which leaves created_at to decide the order within a list.
Json itemRow(const char* id, const char* list, const char* created) {
    return Json{{"id", id}, {"list_id", list}, {"brand", "Brand"}, {"model", id}, {"created_at", created}};
}

// Member order matters: server, clock and client are taken from backend, and f is built from
// client and clock. Declaring any of them above backend would read it before it is constructed.
// GoogleTest makes a new fixture for each test, so neither scripted answers nor cache entries
// carry over.
class WishlistRepositoryTest : public ::testing::Test {
protected:
    test::ScriptedBackend backend{{.member = kMember}};
    test::ScriptedHttpServer& server = backend.server;
    test::ManualClock& clock = backend.clock;
    std::shared_ptr<BackendClient> client = backend.client;
    std::unique_ptr<test::WishlistFixture> f = std::make_unique<test::WishlistFixture>(client, clock);
};

// Counts are joined from two reads, not delivered with the lists. The item rows a, a, z and null
// give list a a count of 2 and list b, which no row names, a count of 0.
TEST_F(WishlistRepositoryTest, ListsAreReadInOrderWithTheirItemCounts) {
    server.on("GET", kLists, ScriptedResponse::json(200, R"([
                  {"id":"a","name":"Grails","position":0,"created_at":"2026-01-01T10:00:00.000001+00:00"},
                  {"id":"b","name":"Budget","position":1,"created_at":"2026-01-02T10:00:00+00:00"}])"));
    // Every item the member can see counts, those of a list shared with the member among them; one
    // without a list counts nowhere.
    server.on(
        "GET", kItems,
        ScriptedResponse::json(200, R"([{"list_id":"a"},{"list_id":"a"},{"list_id":"z"},{"list_id":null}])"));
    f->offlineAccess = true;

    const auto lists = runTask(f->repo->lists());

    ASSERT_EQ(server.requests().size(), 2);
    // Row security decides what the member reads: neither read narrows the rows by member.
    EXPECT_EQ(server.requests()[0].decodedQuery(),
              QStringLiteral("select=*&order=position.asc.nullslast,created_at.asc.nullslast"));
    // Only the list id of each item is fetched, since counting needs nothing else.
    EXPECT_EQ(server.requests()[1].decodedQuery(), QStringLiteral("select=list_id"));
    ASSERT_EQ(lists.size(), 2U);
    EXPECT_EQ(lists[0].id, QStringLiteral("a"));
    EXPECT_EQ(lists[0].name, QStringLiteral("Grails"));
    // The creation time is compared as text, down to the microsecond and the offset, so the model
    // must hand on exactly what the server sent.
    EXPECT_EQ(lists[0].createdAt, QStringLiteral("2026-01-01T10:00:00.000001+00:00"));
    EXPECT_EQ(lists[0].itemCount, 2);
    EXPECT_EQ(lists[1].position, 1);
    EXPECT_EQ(lists[1].itemCount, 0);
    // The snapshot keeps the counts, so an offline read shows them too.
    const auto stored = f->entry(WishlistRepository::kListsKey);
    ASSERT_TRUE(stored);
    // The scripted list rows carry no item_count, so finding it here shows that the repository
    // adds it before storing.
    EXPECT_EQ(stored->data[0]["item_count"], 2);
    EXPECT_EQ(stored->data[1]["item_count"], 0);
}

// The requests are, in order, the lists, their item counts, the ids of the existing lists and the
// insert. The id read returns two rows without positions, so the new list's position of 2 comes
// from the number of rows, with positions counted from 0.
TEST_F(WishlistRepositoryTest, CreateListStoresTheTrimmedNameAfterTheOthers) {
    server.on("GET", kLists,
              ScriptedResponse::json(200, R"([{"id":"a","name":"Grails"},{"id":"b","name":"Budget"}])"));
    server.on("GET", kItems, ScriptedResponse::json(200, "[]"));
    server.on("POST", kLists,
              ScriptedResponse::json(201, R"({"id":"c","user_id":"11111111-1111-4111-8111-111111111111",
                  "name":"Wishlist","position":2,"visibility":"private","share_token":null})"));
    f->offlineAccess = true;
    (void)runTask(f->repo->lists(true));

    const Wishlist created = runTask(f->repo->createList(QStringLiteral("  Wishlist ")));

    ASSERT_EQ(server.requests().size(), 4);
    EXPECT_EQ(server.requests()[2].decodedQuery(), QStringLiteral("select=id"));
    const auto post = server.requests().at(3);
    EXPECT_EQ(post.method, "POST");
    // The whole body is compared, so an extra field would fail the test as surely as a missing
    // one. Key order does not matter, as JSON objects compare by key.
    EXPECT_EQ(parseJson(post.body),
              (Json{{"user_id", kMember.toStdString()}, {"name", "Wishlist"}, {"position", 2}}));
    EXPECT_EQ(post.decodedQuery(), QStringLiteral("select=id,user_id,name,position,visibility,share_token"));
    EXPECT_EQ(created.id, QStringLiteral("c"));
    // The insert's answer holds no count, and a list just created starts at 0.
    EXPECT_EQ(created.itemCount, 0);
    // The list snapshot is read again on the next read.
    (void)runTask(f->repo->lists());
    // The fifth request may still be on its way when lists() has answered, so events are processed
    // until it arrives, for at most five seconds.
    EXPECT_TRUE(test::processEventsUntil([&] { return server.requests().size() >= 5; }, 5s));

    // The signed-out repository has its own server but shares the fixture's cache. The loop below
    // rules out only a POST, so the test would still pass if a read were sent before the
    // StateError.
    test::ScriptedBackend signedOut({.member = {}});
    signedOut.server.on("GET", kLists, ScriptedResponse::json(200, "[]"));
    WishlistRepository repo(signedOut.client, f->cache);
    EXPECT_THROW(runTask(repo.createList(QStringLiteral("Wishlist"))), StateError);
    for (const auto& request : signedOut.server.requests())
        EXPECT_NE(request.method, "POST");
}

// With no lists there is nothing to count, so the second request is skipped. The item path is
// deliberately not needed here: one request in total is the rule under test.
TEST_F(WishlistRepositoryTest, NoListsMeansNoCountQuery) {
    server.on("GET", kLists, ScriptedResponse::json(200, "[]"));
    EXPECT_TRUE(runTask(f->repo->lists()).empty());
    EXPECT_EQ(server.requests().size(), 1);
}

// Reads that return a collection can answer with an empty one, but a single item has no such
// value, so getItem throws instead.
TEST_F(WishlistRepositoryTest, SignedOutReadsAnswerNothingAndSendNothing) {
    test::ScriptedBackend signedOut({.member = {}});
    WishlistRepository repo(signedOut.client, f->cache);

    EXPECT_TRUE(runTask(repo.lists()).empty());
    // Neither a true first argument nor a given list id makes allItems send a request while signed
    // out.
    EXPECT_TRUE(runTask(repo.allItems(true, {QStringLiteral("a")})).empty());
    EXPECT_TRUE(runTask(repo.items(QStringLiteral("a"))).empty());
    // The exception is caught by hand because its message is checked too, which EXPECT_THROW
    // cannot do.
    try {
        (void)runTask(repo.getItem(QStringLiteral("i")));
        ADD_FAILURE() << "a signed-out item read answered";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "Sign in to view this wishlist item.");
    }
    // Checked after all four reads, so a request from any one of them fails the test.
    EXPECT_TRUE(signedOut.server.requests().isEmpty());
}

// Parsing is strict: the text "1" is not turned into the number 1, and one bad row fails the whole
// load instead of being dropped.
TEST_F(WishlistRepositoryTest, RowsOfTheWrongTypeFailTheLoad) {
    // The body is served at path, and read then runs the repository call that fetches from there.
    struct Case {
        const char* name;
        QString path;
        QByteArray body;
        std::function<void()> read;
    };
    const std::vector<Case> cases = {
        {"numeric text position", kLists, R"([{"id":"a","name":"A","position":"1"}])",
         [this] { (void)runTask(f->repo->lists(true)); }},
        {"list without an id", kLists, R"([{"name":"A","position":0}])",
         [this] { (void)runTask(f->repo->lists(true)); }},
        {"numeric name", kLists, R"([{"id":"a","name":5}])", [this] { (void)runTask(f->repo->lists(true)); }},
        {"numeric visibility", kLists, R"([{"id":"a","visibility":1}])",
         [this] { (void)runTask(f->repo->lists(true)); }},
        {"numeric owner", kLists, R"([{"id":"a","user_id":7}])",
         [this] { (void)runTask(f->repo->lists(true)); }},
        {"text share count", kLists, R"([{"id":"a","share_count":"2"}])",
         [this] { (void)runTask(f->repo->lists(true)); }},
        {"numeric text price", kItems, R"([{"id":"i","list_id":"a","retail_price":"80"}])",
         [this] { (void)runTask(f->repo->allItems(true)); }},
        {"not a list of rows", kItems, R"({"id":"i"})",
         [this] { (void)runTask(f->repo->items(QStringLiteral("a"), true)); }},
    };
    // A list read may go on to the count query. This valid empty answer keeps that query from
    // being the cause of a failure in the list cases; the item cases further down replace it with
    // their own body.
    server.on("GET", kItems, ScriptedResponse::json(200, "[]"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("GET", c.path, ScriptedResponse::json(200, c.body));
        EXPECT_THROW(c.read(), JsonFormatError);
    }
}

// Nothing is cached beforehand, so there is no older answer to fall back on. The exception carries
// the code from the response body, not the HTTP status.
TEST_F(WishlistRepositoryTest, FetchErrorsArePassedOn) {
    server.on("GET", kItems,
              ScriptedResponse::json(500, R"({"code":"XX000","message":"boom","details":null,"hint":null})"));
    try {
        (void)runTask(f->repo->allItems());
        FAIL() << "expected a backend failure";
    } catch (const PostgrestException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("XX000"));
    }
}

// One read of all items fills the entries of single lists and single items. Three times decide
// what is written: list b's entry is stamped 30 seconds after the fetch and survives, while item
// i1's is stamped 30 seconds before it and is overwritten.
TEST_F(WishlistRepositoryTest, AllItemsSeedsListAndItemEntriesOlderThanTheSnapshot) {
    f->offlineAccess = true;
    const QString member = f->member();
    const Timestamp start = clock.nowUtc();
    // Written after the snapshot will be fetched: kept.
    clock.setNow(start + 30s);
    runTask(f->cache->writeJson(member, WishlistRepository::listItemsKey(QStringLiteral("b")),
                                Json::array({itemRow("newer", "b", "2026-01-03T00:00:00Z")})));
    // Written before: replaced.
    clock.setNow(start - 30s);
    runTask(f->cache->writeJson(member, WishlistRepository::itemKey(QStringLiteral("i1")),
                                Json{{"id", "i1"}, {"model", "old"}}));
    // Back to the middle time before fetching, so the snapshot falls between the two entries
    // written above.
    clock.setNow(start);
    // The rows come newest first and cover lists d, b and a, but not c. That lets the checks tell
    // the snapshot's order from a list's own order.
    server.on(
        "GET", kItems,
        ScriptedResponse::json(200, dumpJson(Json::array({itemRow("i3", "d", "2026-01-03T00:00:00Z"),
                                                          itemRow("i2", "b", "2026-01-02T00:00:00Z"),
                                                          itemRow("i1", "a", "2026-01-01T00:00:00Z"),
                                                          itemRow("i0", "a", "2025-12-01T00:00:00Z")}))));

    // The ids passed name the lists that should get an entry even when no row belongs to them;
    // they do not narrow the query, as the check on it shows.
    const auto items = runTask(f->repo->allItems(false, {QStringLiteral("a"), QStringLiteral("c")}));

    ASSERT_EQ(items.size(), 4U);
    EXPECT_EQ(items[0].id, QStringLiteral("i3"));
    EXPECT_EQ(server.last().decodedQuery(), QStringLiteral("select=*&order=created_at.desc.nullslast"));
    auto idsUnder = [this](const QString& key) {
        QStringList ids;
        const auto entry = f->entry(key);
        if (entry)
            for (const auto& row : entry->data)
                ids << QString::fromStdString(row["id"].get<std::string>());
        return entry ? ids : QStringList{QStringLiteral("<none>")};
    };
    // A list's entry is in the list's own order: by position, then oldest first.
    EXPECT_EQ(idsUnder(WishlistRepository::listItemsKey(QStringLiteral("a"))),
              (QStringList{QStringLiteral("i0"), QStringLiteral("i1")}));
    // The fetched i2 belongs to b but does not appear, because b's entry is newer than the
    // snapshot.
    EXPECT_EQ(idsUnder(WishlistRepository::listItemsKey(QStringLiteral("b"))),
              QStringList{QStringLiteral("newer")});
    // List c was passed in and has no items, so it gets an empty entry, which records that it was
    // read and found empty.
    EXPECT_EQ(idsUnder(WishlistRepository::listItemsKey(QStringLiteral("c"))), QStringList{});
    // List d was not passed in, yet gets an entry because a fetched row names it.
    EXPECT_EQ(idsUnder(WishlistRepository::listItemsKey(QStringLiteral("d"))),
              QStringList{QStringLiteral("i3")});
    const auto i1 = f->entry(WishlistRepository::itemKey(QStringLiteral("i1")));
    ASSERT_TRUE(i1);
    EXPECT_EQ(i1->data["model"], "i1");
    EXPECT_TRUE(f->entry(WishlistRepository::itemKey(QStringLiteral("i3"))));

    // Seeded entries answer the per-list and per-item reads without a request.
    server.clearRequests();
    EXPECT_EQ(runTask(f->repo->items(QStringLiteral("a"))).size(), 2U);
    // i2 has its own entry although list b's was kept: list entries and item entries are judged
    // separately.
    EXPECT_EQ(runTask(f->repo->getItem(QStringLiteral("i2"))).model, QStringLiteral("i2"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(WishlistRepositoryTest, ItemsAndOneItemAreReadByTheirKeys) {
    // Both reads use the same path, so the handler tells them apart by the list filter. A read
    // without that filter gets the error for a single row that was not found.
    server.on("GET", kItems, [](const test::RecordedRequest& request) {
        if (request.query.contains(QStringLiteral("list_id=eq.")))
            return ScriptedResponse::json(200, R"([{"id":"i1","list_id":"a"}])");
        return ScriptedResponse::json(
            406,
            R"({"code":"PGRST116","details":"The result contains 0 rows","hint":null,"message":"none"})");
    });
    f->offlineAccess = true;

    EXPECT_EQ(runTask(f->repo->items(QStringLiteral("a"))).size(), 1U);
    // The owner's view orders a list as the shared view does.
    EXPECT_EQ(server.last().decodedQuery(),
              QStringLiteral("select=*&list_id=eq.a&order=position.asc.nullslast,created_at.asc.nullslast"));
    // An item that is not there fails the read, as any missing row does.
    try {
        (void)runTask(f->repo->getItem(QStringLiteral("gone")));
        ADD_FAILURE() << "a missing item answered";
    } catch (const PostgrestException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("PGRST116"));
    }
    EXPECT_EQ(server.last().decodedQuery(), QStringLiteral("select=*&id=eq.gone"));
    EXPECT_TRUE(f->entry(WishlistRepository::listItemsKey(QStringLiteral("a"))));
    // A failed read must leave no entry, or later reads would find a cached item that does not
    // exist.
    EXPECT_FALSE(f->entry(WishlistRepository::itemKey(QStringLiteral("gone"))));
}

// A list's read seeds its items' own entries, so that an item page opens without a fetch; a cached
// item gives way only to a row changed after it.
TEST_F(WishlistRepositoryTest, AListsReadSeedsItsItemsReplacingOnlyThoseChangedEarlier) {
    f->offlineAccess = true;
    const QString member = f->member();
    const Timestamp start = clock.nowUtc();
    const auto item = [](const char* id, const char* model, const char* updated) {
        return Json{{"id", id}, {"list_id", "a"}, {"model", model}, {"updated_at", updated}};
    };
    // All cached before the list is fetched, so that only the change times decide.
    clock.setNow(start - 30s);
    runTask(f->cache->writeJson(member, WishlistRepository::itemKey(QStringLiteral("same")),
                                item("same", "cached", "2026-03-01T00:00:00.000001Z")));
    runTask(f->cache->writeJson(member, WishlistRepository::itemKey(QStringLiteral("later")),
                                item("later", "cached", "2026-03-01T00:00:00Z")));
    runTask(f->cache->writeJson(member, WishlistRepository::itemKey(QStringLiteral("earlier")),
                                item("earlier", "cached", "2026-03-02T00:00:00Z")));
    clock.setNow(start);
    // "later" differs from its cached row by one microsecond, so times must be compared in full.
    // Comparing the texts would go wrong, since "." sorts before "Z" and the later time would look
    // like the earlier one.
    server.on("GET", kItems,
              ScriptedResponse::json(200, dumpJson(Json::array({
                                              item("same", "listed", "2026-03-01T00:00:00.000001Z"),
                                              item("later", "listed", "2026-03-01T00:00:00.000001Z"),
                                              item("earlier", "listed", "2026-03-01T00:00:00Z"),
                                              item("fresh", "listed", "2026-03-01T00:00:00Z"),
                                          }))));

    (void)runTask(f->repo->items(QStringLiteral("a")));

    struct Case {
        const char* id;
        const char* model;
    };
    for (const Case& c : {Case{"same", "cached"}, Case{"later", "listed"}, Case{"earlier", "cached"},
                          Case{"fresh", "listed"}}) {
        const auto entry = f->entry(WishlistRepository::itemKey(QString::fromLatin1(c.id)));
        ASSERT_TRUE(entry) << c.id;
        EXPECT_EQ(entry->data["model"], c.model) << c.id;
    }
    // With the request log emptied, any request seen from here on would come from getItem, which
    // should find the seeded entry.
    server.clearRequests();
    EXPECT_EQ(runTask(f->repo->getItem(QStringLiteral("fresh"))).model, QStringLiteral("listed"));
    EXPECT_TRUE(server.requests().isEmpty());
}

// The container is given the fixture's client and cache, so the providers run against the scripted
// server.
TEST_F(WishlistRepositoryTest, ReadProvidersFollowTheSnapshotCacheRevision) {
    server.on("GET", kLists, ScriptedResponse::json(200, R"([{"id":"a","name":"Grails","position":0}])"));
    // This one answer serves the count query, the read of all items and the read of list a, which
    // is why each of them yields one.
    server.on("GET", kItems, ScriptedResponse::json(200, R"([{"id":"i1","list_id":"a"}])"));
    ProviderContainer container(
        {overrideWithValue(supabaseProvider, client), overrideWithValue(offlineCacheStoreProvider, f->cache),
         overrideWithValue(apiSiteUrlProvider, QStringLiteral("http://127.0.0.1:1"))});

    EXPECT_EQ(runTask(awaited(container.future(wishlistListsProvider)))[0].itemCount, 1);
    EXPECT_EQ(runTask(awaited(container.future(wishlistAllItemsProvider))).size(), 1U);
    EXPECT_EQ(runTask(awaited(container.future(wishlistItemsProvider(QStringLiteral("a"))))).size(), 1U);

    server.on("GET", kLists, ScriptedResponse::json(200, R"([{"id":"a","name":"Renamed","position":0}])"));
    // Changing the revision is what makes the lists provider load again. The name "Renamed" exists
    // only in the answer scripted just above, so an unchanged provider value would fail the check.
    container.notifier(offlineCacheRevisionProvider).setState(1);
    EXPECT_EQ(runTask(awaited(container.future(wishlistListsProvider)))[0].name, QStringLiteral("Renamed"));
}

// Offline access is on, and still both calls reach the server. Only the list id is required in a
// row: a null name becomes "Wishlist" and a null count becomes 0.
TEST_F(WishlistRepositoryTest, SharedWithMeIsReadStraightFromTheProcedureEveryTime) {
    server.on("POST", QStringLiteral("/rest/v1/rpc/list_wishlists_shared_with_me"),
              ScriptedResponse::json(200, R"([
                  {"list_id":"s1","name":"Dream","owner_handle":"ben","owner_name":null,"item_count":3},
                  {"list_id":"s2","name":null,"owner_handle":"amy","owner_name":"","item_count":null},
                  {"list_id":"s3"}])"));
    f->offlineAccess = true;

    const auto shared = runTask(f->repo->sharedWithMe());
    (void)runTask(f->repo->sharedWithMe());

    EXPECT_EQ(server.requests().size(), 2); // no snapshot: each read asks again
    ASSERT_EQ(shared.size(), 3U);
    // The whole value is compared, with a null owner name kept as nullopt and so distinct from the
    // empty text in the second row.
    EXPECT_EQ(shared[0], (SharedWishlistRef{QStringLiteral("s1"), QStringLiteral("Dream"),
                                            QStringLiteral("ben"), std::nullopt, 3}));
    EXPECT_EQ(shared[1].name, QStringLiteral("Wishlist"));
    EXPECT_EQ(shared[1].itemCount, 0);
    // The label takes the owner's name if there is one, then the handle with "@", then a general
    // wording when the row has neither.
    const std::pair<SharedWishlistRef, QString> labels[] = {
        {shared[0], QStringLiteral("@ben")},
        {shared[1], QString()}, // an empty name is still the name
        {shared[2], QStringLiteral("A collector")},
    };
    for (const auto& [ref, label] : labels)
        EXPECT_EQ(ref.ownerLabel(), label) << ref.listId.toStdString();
}

// Three shapes are refused: a bare object, a list holding a number, and a row with no list_id.
TEST_F(WishlistRepositoryTest, SharedWithMeFailsOnAnAnswerThatIsNotAListOfObjects) {
    for (const char* answer : {R"({"list_id":"s1"})", R"([1])", R"([{"name":"no id"}])"}) {
        SCOPED_TRACE(answer);
        server.on("POST", QStringLiteral("/rest/v1/rpc/list_wishlists_shared_with_me"),
                  ScriptedResponse::json(200, answer));
        EXPECT_THROW(runTask(f->repo->sharedWithMe()), JsonFormatError);
    }
}

} // namespace
} // namespace dadav
