// SPDX-License-Identifier: GPL-3.0-or-later
// The records' parse rules, and the repository's writes, web-API calls and procedure reads on a
// scripted backend and site.
#include "core/api/api_exception.h"
#include "core/api/api_providers.h"
#include "core/errors/errors.h"
#include "features/wishlist/wishlist_records.h"
#include "features/wishlist/wishlist_test_fixture.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/scripted_http_server.h"

#include <gtest/gtest.h>

#include <functional>

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Pins down how wishlist records are parsed and what the repository's calls send, return and do to
// the offline cache. Table rows and procedures are served by the scripted backend; alerts,
// visibility and sharing go to the scripted site. Cache effects are measured against six entries
// seeded fresh for the signed-in member: touched() lists the ones that have turned stale or
// vanished, in a fixed order. A check that needs a fresh start after an earlier write has to write
// the entries again first.
const QString kWriter = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString kListsPath = QStringLiteral("/rest/v1/wishlists");
const QString kItemsPath = QStringLiteral("/rest/v1/wishlist_items");

// A missing name or visibility and a null one give the same default, while an empty name is kept
// as empty. Visibility is taken over as it stands, so link survives but does not count as public.
TEST(WishlistRecords, ListsAreReadWithTheirDefaultsAndTypeChecks) {
    struct Case {
        const char* row;
        QString name;
        QString visibility;
        std::optional<QString> token;
        bool isPublic;
    };
    const Case cases[] = {
        {R"({"id":"a"})", QStringLiteral("Wishlist"), QStringLiteral("private"), std::nullopt, false},
        {R"({"id":"a","name":null,"visibility":null,"share_token":null,"item_count":null})",
         QStringLiteral("Wishlist"), QStringLiteral("private"), std::nullopt, false},
        {R"({"id":"a","name":"Grails","visibility":"public","share_token":"t1","user_id":"u",
             "created_at":null,"updated_at":"2026-01-01","position":2,"share_count":1.5})",
         QStringLiteral("Grails"), QStringLiteral("public"), QStringLiteral("t1"), true},
        {R"({"id":"a","name":"","visibility":"link"})", QString(), QStringLiteral("link"), std::nullopt,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const Wishlist list = Wishlist::fromJson(parseJson(std::string_view(c.row)));
        EXPECT_EQ(list.name, c.name);
        EXPECT_EQ(list.visibility, c.visibility);
        EXPECT_EQ(list.shareToken, c.token);
        EXPECT_EQ(list.isPublic(), c.isPublic);
    }
    // The defaults do not cover a missing id or a wrong type: an item count sent as text is
    // refused, although the fractional share count 1.5 above passes.
    for (const char* bad :
         {R"({"name":"A"})", R"({"id":"a","updated_at":3})", R"({"id":"a","share_token":1})",
          R"({"id":"a","created_at":true})", R"({"id":"a","item_count":"2"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)Wishlist::fromJson(parseJson(std::string_view(bad))), JsonFormatError);
    }
}

// The owner is the name if there is one, else @ and the handle, else A collector. Only a missing
// or null name falls through: an empty one wins over the handle ben and leaves the owner empty,
// unlike in the share sheet's label.
TEST(WishlistRecords, SharedListsNameTheirOwnerAndKeepOnlyObjectItems) {
    struct Case {
        const char* row;
        QString name;
        QString owner;
        std::size_t items;
    };
    // In the third row five entries shrink to two: the number, the string and the null are skipped
    // without an error.
    const Case cases[] = {
        {R"({})", QStringLiteral("Wishlist"), QStringLiteral("A collector"), 0},
        {R"({"name":null,"owner_name":null,"owner_handle":null,"items":null,"is_owner":null})",
         QStringLiteral("Wishlist"), QStringLiteral("A collector"), 0},
        {R"({"name":"Dream","owner_handle":"ben","items":[{"id":"i1","brand":"B"},3,"x",null,{"id":"i2"}],
             "is_owner":false})",
         QStringLiteral("Dream"), QStringLiteral("@ben"), 2},
        {R"({"owner_name":"","owner_handle":"ben","is_owner":true})", QStringLiteral("Wishlist"), QString(),
         0},
        {R"({"owner_name":"Ava","owner_handle":"ava"})", QStringLiteral("Wishlist"), QStringLiteral("Ava"),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const SharedWishlist list = SharedWishlist::fromRpc(parseJson(std::string_view(c.row)));
        EXPECT_EQ(list.name, c.name);
        EXPECT_EQ(list.ownerName, c.owner);
        EXPECT_EQ(list.items.size(), c.items);
    }
    const SharedWishlist kept =
        SharedWishlist::fromRpc(parseJson(std::string_view(R"({"items":[{"id":"i1"},{"id":"i2"}]})")));
    ASSERT_EQ(kept.items.size(), 2U);
    EXPECT_EQ(kept.items[1].id, QStringLiteral("i2"));
    // Skipping stops at entries that are not objects. An item that is an object but has its price
    // as text fails the whole list, and so does an items field that is itself an object.
    for (const char* bad : {R"({"is_owner":"yes"})", R"({"items":{"id":"i1"}})", R"({"name":1})",
                            R"({"owner_handle":2})", R"({"items":[{"id":"i1","retail_price":"80"}]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)SharedWishlist::fromRpc(parseJson(std::string_view(bad))), JsonFormatError);
    }
}

class WishlistWritesTest : public ::testing::Test {
protected:
    WishlistWritesTest() {
        f.offlineAccess = true;
        // Every entry a write may touch, fresh.
        for (const QString& key : {WishlistRepository::kListsKey, WishlistRepository::kAllItemsKey,
                                   WishlistRepository::listItemsKey(QStringLiteral("a")),
                                   WishlistRepository::listItemsKey(QStringLiteral("b")),
                                   WishlistRepository::itemKey(QStringLiteral("i1")),
                                   WishlistRepository::itemKey(QStringLiteral("i2"))})
            runTask(f.cache->writeJson(kWriter, key, Json::array()));
    }

    // The keys among the seeded ones that are marked stale or gone now.
    QStringList touched() {
        QStringList out;
        for (const QString& key : {WishlistRepository::kListsKey, WishlistRepository::kAllItemsKey,
                                   WishlistRepository::listItemsKey(QStringLiteral("a")),
                                   WishlistRepository::listItemsKey(QStringLiteral("b")),
                                   WishlistRepository::itemKey(QStringLiteral("i1")),
                                   WishlistRepository::itemKey(QStringLiteral("i2"))}) {
            // Absence is tested first because stale() answers false for a missing entry too; such
            // an entry would otherwise look untouched. A removed entry comes out as gone plus its
            // key, a marked one as the key alone.
            if (!f.entry(key))
                out << QStringLiteral("gone ") + key;
            else if (f.stale(key))
                out << key;
        }
        return out;
    }

    // The signed-in member must be the one the constructor seeds for, since entry() and stale()
    // look under the signed-in id.
    test::ScriptedBackend backend{{.member = kWriter}};
    test::ScriptedHttpServer site;
    test::ScriptedHttpServer& server = backend.server;
    // Built after both servers, whose client and address it takes. It is therefore destroyed
    // before them, and its destructor can still pump events while they live.
    test::WishlistFixture f{backend.client, backend.clock,
                            apiClientSignedInOn(site.url().toString(), backend.client)};
};

// Runs four writes, each against a freshly seeded cache, and compares the full set of affected
// entries, so an entry marked without need fails the test as much as a missed one.
TEST_F(WishlistWritesTest, ItemWritesMarkTheirEntriesBeforeTheyReturn) {
    const QString all = WishlistRepository::kAllItemsKey;
    const QString lists = WishlistRepository::kListsKey;
    const QString listA = WishlistRepository::listItemsKey(QStringLiteral("a"));
    const QString listB = WishlistRepository::listItemsKey(QStringLiteral("b"));
    const QString i1 = WishlistRepository::itemKey(QStringLiteral("i1"));
    const QString i2 = WishlistRepository::itemKey(QStringLiteral("i2"));
    server.on("POST", kItemsPath,
              ScriptedResponse::json(201, R"({"id":"i3","list_id":"a","brand":"Benchmade"})"));
    // The answer places i1 in list b, and the caller of updateItem names no list at all, so list
    // b's entry is the one that must be marked.
    server.on("PATCH", kItemsPath,
              ScriptedResponse::json(200, R"({"id":"i1","list_id":"b","model":"Bugout"})"));
    server.on("PATCH", kListsPath, ScriptedResponse::json(204, ""));
    server.on("DELETE", kListsPath, ScriptedResponse::json(204, ""));
    struct Case {
        const char* name;
        std::function<void()> write;
        QStringList touched;
    };
    const std::vector<Case> cases = {
        {"insertItem",
         [&] {
             WishlistItem item;
             item.brand = QStringLiteral("Benchmade");
             EXPECT_EQ(runTask(f.repo->insertItem(QStringLiteral("a"), item)).id, QStringLiteral("i3"));
             const Json body = server.last().jsonBody();
             EXPECT_EQ(body["list_id"], "a");
             EXPECT_EQ(body["user_id"], kWriter.toStdString());
             EXPECT_EQ(body["brand"], "Benchmade");
         },
         {lists, all, listA}},
        {"updateItem",
         [&] {
             EXPECT_EQ(runTask(f.repo->updateItem(QStringLiteral("i1"), Json{{"model", "Bugout"}})).model,
                       QStringLiteral("Bugout"));
             // Asking for the whole row back is what lets the repository store it as the item's
             // new entry and learn its list. As the row replaces the entry, i1 is not among the
             // keys expected below.
             EXPECT_EQ(server.last().decodedQuery(), QStringLiteral("id=eq.i1&select=*"));
             // The answered row is the item's entry now, fresh.
             EXPECT_EQ(f.entry(i1)->data["model"], "Bugout");
         },
         {lists, all, listB}},
        {"renameList",
         [&] {
             // The name is trimmed before it is sent. A rename leaves the items alone, so just the
             // lists entry is marked.
             runTask(f.repo->renameList(QStringLiteral("a"), QStringLiteral("  Later ")));
             EXPECT_EQ(server.last().jsonBody(), (Json{{"name", "Later"}}));
             EXPECT_EQ(server.last().decodedQuery(), QStringLiteral("id=eq.a"));
         },
         {lists}},
        {"deleteList",
         [&] {
             // The entry with the deleted list's items is removed rather than marked, while the
             // entries of the single items i1 and i2 stay fresh.
             runTask(f.repo->deleteList(QStringLiteral("a")));
             EXPECT_EQ(server.last().method, "DELETE");
         },
         {lists, all, QStringLiteral("gone ") + listA}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeding again before each case undoes the previous marks. Without it those of insertItem
        // and updateItem would carry over, and renameList would seem to touch four entries in
        // place of one.
        for (const QString& key : {lists, all, listA, listB, i1, i2})
            runTask(f.cache->writeJson(kWriter, key, Json::array()));
        c.write();
        EXPECT_EQ(touched(), c.touched);
    }
}

TEST_F(WishlistWritesTest, DeleteItemTouchesTheCacheOnlyWhenARowWentAway) {
    server.onceThen("DELETE", kItemsPath, ScriptedResponse::json(200, "[]"));
    EXPECT_EQ(runTask(f.repo->deleteItem(QStringLiteral("gone"))), 0);
    // The server hands back the rows it deleted. Their number is the result, and list_id tells
    // which list's entry to mark; with no row there is nothing to mark.
    EXPECT_EQ(server.last().decodedQuery(), QStringLiteral("id=eq.gone&select=id,list_id"));
    EXPECT_TRUE(touched().isEmpty());

    server.on("DELETE", kItemsPath, ScriptedResponse::json(200, R"([{"id":"i2","list_id":"b"}])"));
    EXPECT_EQ(runTask(f.repo->deleteItem(QStringLiteral("i2"))), 1);
    EXPECT_EQ(touched(),
              (QStringList{WishlistRepository::kListsKey, WishlistRepository::kAllItemsKey,
                           WishlistRepository::listItemsKey(QStringLiteral("b")),
                           QStringLiteral("gone ") + WishlistRepository::itemKey(QStringLiteral("i2"))}));
}

TEST_F(WishlistWritesTest, AlertsGoThroughTheWebApiAndMarkEveryList) {
    const QString path = QStringLiteral("/api/wishlist/items/i1/alerts");
    // The answer names no list, so the repository cannot narrow the marks down: the entries of
    // both lists go stale, along with that of i1, but not that of i2.
    site.on("PATCH", path, ScriptedResponse::json(200, R"({"ok":true})"));
    // A missing target is sent as an explicit null, which sets clearing it apart from not
    // mentioning it.
    const std::pair<std::function<void()>, Json> calls[] = {
        {[&] { runTask(f.repo->setAlertTarget(QStringLiteral("i1"), 120.5)); },
         Json{{"target_price", 120.5}}},
        {[&] { runTask(f.repo->setAlertTarget(QStringLiteral("i1"), std::nullopt)); },
         Json{{"target_price", nullptr}}},
        {[&] { runTask(f.repo->setAlertsEnabled(QStringLiteral("i1"), true)); },
         Json{{"alerts_enabled", true}}},
    };
    for (const auto& [call, body] : calls) {
        SCOPED_TRACE(dumpJsonText(body));
        call();
        EXPECT_EQ(site.last().method, "PATCH");
        EXPECT_EQ(site.last().jsonBody(), body);
        EXPECT_EQ(site.last().header("Authorization"), "Bearer access-1");
        EXPECT_EQ(touched(), (QStringList{WishlistRepository::kListsKey, WishlistRepository::kAllItemsKey,
                                          WishlistRepository::listItemsKey(QStringLiteral("a")),
                                          WishlistRepository::listItemsKey(QStringLiteral("b")),
                                          WishlistRepository::itemKey(QStringLiteral("i1"))}));
    }

    site.on("PATCH", path, ScriptedResponse::json(404, R"({"error":"not_found","message":"Not found."})"));
    // The calls above left this entry stale, so it is made fresh again; otherwise the last check
    // could not tell a refused write from an accepted one.
    runTask(f.cache->writeJson(kWriter, WishlistRepository::kListsKey, Json::array()));
    EXPECT_THROW(runTask(f.repo->setAlertsEnabled(QStringLiteral("i1"), false)), ApiException);
    EXPECT_FALSE(f.stale(WishlistRepository::kListsKey)) << "a refused write touches no entry";
}

TEST_F(WishlistWritesTest, VisibilityAndSharingAnswersFallBackWhereTheyAreSilent) {
    const QString visibility = QStringLiteral("/api/wishlist/lists/a/visibility");
    struct Case {
        const char* answer;
        WishlistVisibility expected;
    };
    // Where the answer gives no visibility, the one that was asked for is taken as confirmed. The
    // link has no such fallback and stays unset, which leaves it to the share controller to keep
    // the one it knows.
    const Case cases[] = {
        {R"({"visibility":"public","url":"https://site/w/t1"})",
         {QStringLiteral("https://site/w/t1"), QStringLiteral("public")}},
        {R"({})", {std::nullopt, QStringLiteral("public")}},
        {R"({"visibility":null,"url":null})", {std::nullopt, QStringLiteral("public")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        site.on("POST", visibility, ScriptedResponse::json(200, c.answer));
        EXPECT_EQ(runTask(f.repo->setVisibility(QStringLiteral("a"), QStringLiteral("public"))), c.expected);
        EXPECT_EQ(site.last().jsonBody(), (Json{{"visibility", "public"}}));
        EXPECT_TRUE(f.stale(WishlistRepository::kListsKey));
    }
    // Silence is tolerated inside an object, but a body that is not an object is an error even
    // with status 200.
    site.on("POST", visibility, ScriptedResponse::json(200, "[]"));
    EXPECT_THROW((void)runTask(f.repo->setVisibility(QStringLiteral("a"), QStringLiteral("private"))),
                 JsonFormatError);

    const QString share = QStringLiteral("/api/wishlist/lists/a/share");
    site.on("GET", share, ScriptedResponse::json(200, R"({"recipients":[{"user_id":"u2","handle":"ben"}]})"));
    const auto recipients = runTask(f.repo->recipients(QStringLiteral("a")));
    ASSERT_EQ(recipients.size(), 1U);
    EXPECT_EQ(recipients[0]["handle"], "ben");
    site.on("GET", share, ScriptedResponse::json(200, R"({"recipients":null})"));
    EXPECT_TRUE(runTask(f.repo->recipients(QStringLiteral("a"))).empty());

    site.on("POST", share, ScriptedResponse::json(200, R"({"recipient":{"user_id":"u2"}})"));
    EXPECT_EQ(runTask(f.repo->addShare(QStringLiteral("a"), QStringLiteral("u2"))),
              (Json{{"user_id", "u2"}}));
    EXPECT_EQ(site.last().jsonBody(), (Json{{"user_id", "u2"}}));
    // A missing or null recipient gives an empty object, not null and not an exception. The share
    // controller meets the same answer when it has to build the recipient from the tapped member.
    for (const char* silent : {R"({})", R"({"recipient":null})"}) {
        site.on("POST", share, ScriptedResponse::json(200, silent));
        EXPECT_EQ(runTask(f.repo->addShare(QStringLiteral("a"), QStringLiteral("u2"))), Json::object())
            << silent;
    }
    site.on("DELETE", share, ScriptedResponse::json(200, R"({"ok":true})"));
    runTask(f.repo->removeShare(QStringLiteral("a"), QStringLiteral("u2")));
    EXPECT_EQ(site.last().method, "DELETE");
    EXPECT_EQ(site.last().jsonBody(), (Json{{"user_id", "u2"}}));
    // Sharing never touches the cache.
    runTask(f.cache->writeJson(kWriter, WishlistRepository::kListsKey, Json::array()));
    (void)runTask(f.repo->addShare(QStringLiteral("a"), QStringLiteral("u2")));
    // Just the lists entry was made fresh again, so the empty result also shows that the
    // visibility changes above left the other five entries alone.
    EXPECT_TRUE(touched().isEmpty());
}

TEST_F(WishlistWritesTest, SharedAndPublicListsAreReadThroughTheirProcedures) {
    const QString shared = QStringLiteral("/rest/v1/rpc/get_shared_wishlist");
    const QString byToken = QStringLiteral("/rest/v1/rpc/get_public_wishlist");
    // The procedure answers with an array of rows. An empty one means there is no such list and
    // gives an empty optional rather than an exception.
    server.on("POST", shared, ScriptedResponse::json(200, "[]"));
    EXPECT_FALSE(runTask(f.repo->sharedList(QStringLiteral("gone"))));
    EXPECT_EQ(server.last().jsonBody(), (Json{{"p_list_id", "gone"}}));
    server.on("POST", shared,
              ScriptedResponse::json(
                  200, R"([{"name":"Dream","owner_handle":"ben","items":[{"id":"i1"}],"is_owner":false}])"));
    const auto list = runTask(f.repo->sharedList(QStringLiteral("a")));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->ownerName, QStringLiteral("@ben"));
    EXPECT_EQ(list->items.size(), 1U);
    // A list object without the array around it is refused, so a malformed answer is not mistaken
    // for a list that does not exist.
    server.on("POST", shared, ScriptedResponse::json(200, R"({"name":"Dream"})"));
    EXPECT_THROW((void)runTask(f.repo->sharedList(QStringLiteral("a"))), JsonFormatError);

    // Signed out, a public link still opens.
    test::ScriptedBackend signedOut({.member = {}});
    signedOut.server.on("POST", byToken, ScriptedResponse::json(200, R"([{"name":"Open"}])"));
    // Built without a web API client and on a backend client with no session: reading by token
    // needs neither.
    WishlistRepository visitor(signedOut.client, f.cache);
    const auto open = runTask(visitor.publicList(QStringLiteral("t1")));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->name, QStringLiteral("Open"));
    EXPECT_EQ(signedOut.server.last().jsonBody(), (Json{{"p_token", "t1"}}));
    signedOut.server.on("POST", byToken, ScriptedResponse::json(200, "[]"));
    EXPECT_FALSE(runTask(visitor.publicList(QStringLiteral("unknown"))));

    server.on("POST", QStringLiteral("/rest/v1/rpc/search_public_profiles"),
              ScriptedResponse::json(200, R"([{"id":"u2","display_name":"Ben","handle":"ben"}])"));
    const auto found = runTask(f.repo->searchUsers(QStringLiteral("be")));
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0]["display_name"], "Ben");
    EXPECT_EQ(server.last().jsonBody(), (Json{{"p_q", "be"}}));
}

TEST_F(WishlistWritesTest, SignedOutInsertSendsNothing) {
    test::ScriptedBackend signedOut({.member = {}});
    WishlistRepository repo(signedOut.client, f.cache);
    // The row to insert carries the member's id, which a signed-out client cannot supply, so the
    // call fails before anything is sent.
    EXPECT_THROW((void)runTask(repo.insertItem(QStringLiteral("a"), WishlistItem{})), StateError);
    EXPECT_TRUE(signedOut.server.requests().isEmpty());
}

} // namespace
} // namespace dadav
