// SPDX-License-Identifier: GPL-3.0-or-later
// Against the running local backend: the member's wishlists and items as the repository reads and
// caches them, and what another member's reads see of them.
#include "core/api/api_exception.h"
#include "core/backend/backend_errors.h"
#include "core/backend/session_providers.h"
#include "core/backend/session_store.h"
#include "features/wishlist/wishlist_test_fixture.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

// Inserts one row through the table API rather than the repository, so no cache entry is written
// or marked stale; the tests therefore insert before the repository reads. None of the rows passed
// here names an owner, yet the signed-in member's reads find them, so the owner comes from the
// session.
QString insertedId(BackendClient& client, const QString& table, Json row) {
    auto query = client.from(table).insert(std::move(row)).select(QStringLiteral("id"));
    // Asks for one object instead of an array, which the lookup of "id" below depends on.
    query.single();
    return QString::fromStdString(runTask(query.execute()).data.at("id").get<std::string>());
}

// googletest builds a new fixture object for each test, so sign-ins held by one test's `members`
// are not carried into the next.
class WishlistRepositoryE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a missing backend shows up
        // as a failed test and not as a skipped one.
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
    }

    // A repository for the member signed in on `client`, with the local web API.
    std::unique_ptr<test::WishlistFixture> fixtureFor(const std::shared_ptr<BackendClient>& client) {
        // The third argument supplies the web API; without it the alert, visibility and share
        // calls throw StateError. Tests that only use table reads and writes build the fixture
        // directly.
        auto f = std::make_unique<test::WishlistFixture>(client, Clock::system(),
                                                         test::DevstackMembers::api(client));
        // Seeding from a snapshot happens only with Offline access on.
        f->offlineAccess = true;
        return f;
    }

    // Makes the member findable by the profile search under `handle`.
    static void makePublic(BackendClient& client, const char* handle) {
        auto query = client.from(QStringLiteral("profiles"))
                         .update(Json{{"is_public", true}, {"handle", handle}, {"display_name", handle}});
        // Limits the update to the caller's own profile row.
        query.eq(QStringLiteral("id"), signedInUserId(client).value_or(QString()));
        (void)runTask(query.execute());
    }

    test::DevstackMembers members;
};

// Reads lists with their counts, then all items, and checks which cache entries the second read
// leaves behind.
TEST_F(WishlistRepositoryE2eTest, ListsAndItemsAreReadCountedAndSeeded) {
    auto client = members.signIn("wisher");
    test::WishlistFixture f(client);
    f.offlineAccess = true;
    // The lists are inserted as Later, Grails, Empty with positions 2, 0, 1. The expected order
    // Grails, Empty, Later matches neither insertion nor name order, so only sorting by position
    // can produce it.
    const QString later =
        insertedId(*client, QStringLiteral("wishlists"), {{"name", "Later"}, {"position", 2}});
    const QString grails =
        insertedId(*client, QStringLiteral("wishlists"), {{"name", "Grails"}, {"position", 0}});
    const QString empty =
        insertedId(*client, QStringLiteral("wishlists"), {{"name", "Empty"}, {"position", 1}});
    const QString first = insertedId(*client, QStringLiteral("wishlist_items"),
                                     {{"list_id", grails.toStdString()},
                                      {"brand", "Chris Reeve"},
                                      {"model", "Sebenza 31"},
                                      {"target_price", 450}});
    (void)insertedId(*client, QStringLiteral("wishlist_items"),
                     {{"list_id", grails.toStdString()}, {"brand", "Hinderer"}, {"model", "XM-18"}});
    (void)insertedId(*client, QStringLiteral("wishlist_items"),
                     {{"list_id", later.toStdString()}, {"brand", "Spyderco"}, {"model", "Para 3"}});

    const auto lists = runTask(f.repo->lists());
    ASSERT_EQ(lists.size(), 3U);
    EXPECT_EQ(lists[0].id, grails);
    EXPECT_EQ(lists[0].itemCount, 2);
    EXPECT_EQ(lists[1].id, empty);
    EXPECT_EQ(lists[1].itemCount, 0);
    EXPECT_EQ(lists[2].id, later);
    EXPECT_EQ(lists[2].itemCount, 1);

    // The ids matter for the empty list: no item names it, so its entry can be seeded only because
    // the caller passed its id. Grails and Later would be found through their items as well.
    const auto all = runTask(f.repo->allItems(false, {grails, empty, later}));
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0].model, QStringLiteral("Para 3")); // newest first
    const auto seededGrails = f.entry(WishlistRepository::listItemsKey(grails));
    ASSERT_TRUE(seededGrails);
    EXPECT_EQ(seededGrails->data.size(), 2U);
    const auto seededEmpty = f.entry(WishlistRepository::listItemsKey(empty));
    ASSERT_TRUE(seededEmpty);
    // An empty array, not a missing entry, so a list known to have no items can be told from one
    // that was never fetched.
    EXPECT_EQ(seededEmpty->data, Json::array());

    EXPECT_EQ(runTask(f.repo->getItem(first)).targetPrice, 450.0);
    EXPECT_EQ(runTask(f.repo->items(later, true)).size(), 1U);
}

TEST_F(WishlistRepositoryE2eTest, AnotherMembersListsAndItemsAreNeitherReadNorChanged) {
    auto owner = members.signIn("wish-owner");
    const QString list = insertedId(*owner, QStringLiteral("wishlists"), {{"name", "Mine"}});
    const QString item = insertedId(*owner, QStringLiteral("wishlist_items"),
                                    {{"list_id", list.toStdString()}, {"brand", "Benchmade"}});

    test::WishlistFixture other(members.signIn("wish-other"));
    EXPECT_TRUE(runTask(other.repo->lists()).empty());
    EXPECT_TRUE(runTask(other.repo->allItems()).empty());
    EXPECT_TRUE(runTask(other.repo->items(list)).empty());
    // The list reads above answer another member's rows with an empty result, but a read of a
    // single item has no empty answer and throws instead.
    EXPECT_THROW((void)runTask(other.repo->getItem(item)), PostgrestException);
    // Nobody shared a list with them: the procedure answers, with nothing of the owner's.
    EXPECT_TRUE(runTask(other.repo->sharedWithMe()).empty());

    // Nor can they change anything of the owner's: their writes reach no row, or are refused.
    runTask(other.repo->renameList(list, QStringLiteral("Taken")));
    // A row the member cannot see counts as no row: the delete reports 0 and does not throw. The
    // rename above and the list delete below return nothing at all, so only the owner's reads at
    // the end show that they changed nothing.
    EXPECT_EQ(runTask(other.repo->deleteItem(item)), 0);
    WishlistItem planted;
    planted.brand = QStringLiteral("Planted");
    EXPECT_ANY_THROW((void)runTask(other.repo->insertItem(list, planted)));
    runTask(other.repo->deleteList(list));
    // Forced reads as the owner fetch the rows from the backend. One list with its old name and
    // one item with its old brand rule out the rename, both deletes and the planted item together.
    test::WishlistFixture mine(owner);
    const auto lists = runTask(mine.repo->lists(true));
    ASSERT_EQ(lists.size(), 1U);
    EXPECT_EQ(lists[0].name, QStringLiteral("Mine"));
    const auto items = runTask(mine.repo->items(list, true));
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].brand, QStringLiteral("Benchmade"));
}

TEST_F(WishlistRepositoryE2eTest, ListsAndItemsAreWrittenAndTheirAlertsSet) {
    auto client = members.signIn("wish-writer");
    auto f = fixtureFor(client);
    const Wishlist list = runTask(f->repo->createList(QStringLiteral("  Grails ")));
    EXPECT_EQ(list.name, QStringLiteral("Grails"));
    EXPECT_EQ(list.visibility, QStringLiteral("private"));
    runTask(f->repo->renameList(list.id, QStringLiteral(" Someday ")));
    ASSERT_EQ(runTask(f->repo->lists()).size(), 1U);
    EXPECT_EQ(runTask(f->repo->lists(true))[0].name, QStringLiteral("Someday"));

    WishlistItem wanted;
    wanted.brand = QStringLiteral("Chris Reeve");
    wanted.model = QStringLiteral("Sebenza 31");
    wanted.retailPrice = 495;
    const WishlistItem stored = runTask(f->repo->insertItem(list.id, wanted));
    ASSERT_TRUE(stored.id);
    EXPECT_EQ(stored.listId, list.id);
    EXPECT_EQ(runTask(f->repo->lists(true))[0].itemCount, 1);
    // The patch is keyed by column name, not by the field names of WishlistItem.
    const WishlistItem changed = runTask(f->repo->updateItem(*stored.id, Json{{"model", "Inkosi"}}));
    EXPECT_EQ(changed.model, QStringLiteral("Inkosi"));
    // Read without a refresh on purpose: updateItem replaces the item's cache entry with the
    // stored row, so the old model must not come back here.
    EXPECT_EQ(runTask(f->repo->getItem(*stored.id)).model, QStringLiteral("Inkosi"));

    runTask(f->repo->setAlertTarget(*stored.id, 400));
    runTask(f->repo->setAlertsEnabled(*stored.id, true));
    // The alert calls return nothing, so a forced read is needed to see what was stored.
    const WishlistItem alerted = runTask(f->repo->getItem(*stored.id, true));
    EXPECT_EQ(alerted.targetPrice, 400.0);
    EXPECT_TRUE(alerted.alertsEnabled);
    // No value clears the target, and the item then reads back without one, not with 0.
    runTask(f->repo->setAlertTarget(*stored.id, std::nullopt));
    EXPECT_FALSE(runTask(f->repo->getItem(*stored.id, true)).targetPrice);
    // Written as try and catch because the status is checked too. FAIL() returns from the test and
    // throws nothing, so the handler cannot swallow it.
    try {
        runTask(f->repo->setAlertTarget(*stored.id, -1));
        FAIL() << "a negative target was taken";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 400);
    }

    EXPECT_EQ(runTask(f->repo->deleteItem(*stored.id)), 1);
    EXPECT_EQ(runTask(f->repo->deleteItem(*stored.id)), 0);
    EXPECT_TRUE(runTask(f->repo->items(list.id, true)).empty());
    (void)runTask(f->repo->insertItem(list.id, wanted));
    // The item inserted just before gives the list something to lose; with an empty list, the
    // check that no items remain would prove nothing.
    runTask(f->repo->deleteList(list.id));
    EXPECT_TRUE(runTask(f->repo->lists(true)).empty());
    EXPECT_TRUE(runTask(f->repo->allItems(true)).empty()) << "the items go with their list";
}

TEST_F(WishlistRepositoryE2eTest, APublicLinkOpensForAnyoneAndAShareForTheMemberOnly) {
    auto owner = members.signIn("wish-sharer");
    // The suffix is the clock in milliseconds modulo 1,000,000, so 1700000123456 gives
    // "sharer123456" and runs close together get different handles. The pointer refers to a
    // temporary that lives until this call ends, which is enough because makePublic finishes its
    // query before returning.
    makePublic(
        *owner,
        QStringLiteral("sharer%1").arg(QDateTime::currentMSecsSinceEpoch() % 1000000).toUtf8().constData());
    auto f = fixtureFor(owner);
    const Wishlist list = runTask(f->repo->createList(QStringLiteral("Dream")));
    WishlistItem wanted;
    wanted.brand = QStringLiteral("Hinderer");
    (void)runTask(f->repo->insertItem(list.id, wanted));

    const WishlistVisibility opened = runTask(f->repo->setVisibility(list.id, QStringLiteral("public")));
    EXPECT_EQ(opened.visibility, QStringLiteral("public"));
    ASSERT_TRUE(opened.url);
    // Takes what follows the last slash, so "/w/abc" gives "abc". A link ending in a slash would
    // give an empty token and fail the length check below.
    const QString token = opened.url->section(u'/', -1);
    EXPECT_GE(token.size(), 16);
    EXPECT_TRUE(opened.url->endsWith(QStringLiteral("/w/") + token)) << opened.url->toStdString();
    const Wishlist stored = runTask(f->repo->lists(true))[0];
    EXPECT_TRUE(stored.isPublic());
    EXPECT_EQ(stored.shareToken, token);

    auto visitor = members.signIn("wish-visitor");
    auto v = fixtureFor(visitor);
    const auto seen = runTask(v->repo->publicList(token));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->name, QStringLiteral("Dream"));
    ASSERT_EQ(seen->items.size(), 1U);
    EXPECT_EQ(seen->items[0].brand, QStringLiteral("Hinderer"));
    EXPECT_FALSE(runTask(v->repo->publicList(QStringLiteral("no-such-token"))));
    InMemorySessionStore store;
    // A client over an empty session store stays signed out after initialize(). The repository
    // below also gets no web API, so opening a public list needs neither a member nor that API.
    auto signedOut = std::make_shared<BackendClient>(members.config(), store);
    runTask(signedOut->auth().initialize());
    EXPECT_TRUE(runTask(WishlistRepository(signedOut, f->cache).publicList(token)));

    // Private again: the same link opens nothing, and the token is kept for next time.
    const WishlistVisibility closed = runTask(f->repo->setVisibility(list.id, QStringLiteral("private")));
    EXPECT_EQ(closed.visibility, QStringLiteral("private"));
    EXPECT_FALSE(closed.url);
    EXPECT_FALSE(runTask(v->repo->publicList(token)));
    // Comparing the whole link shows that closing and reopening the list keeps the token, so links
    // handed out earlier work again.
    EXPECT_EQ(runTask(f->repo->setVisibility(list.id, QStringLiteral("public"))).url, opened.url);

    // Shared with the visitor, found by the profile search.
    const QString visitorId = v->member();
    makePublic(
        *visitor,
        QStringLiteral("visitor%1").arg(QDateTime::currentMSecsSinceEpoch() % 1000000).toUtf8().constData());
    bool found = false;
    // Looks for the visitor's id among the results instead of expecting exactly one, since other
    // public profiles may match the same text.
    for (const Json& profile : runTask(f->repo->searchUsers(QStringLiteral("VISITOR"))))
        found = found || profile.value("id", "") == visitorId.toStdString();
    EXPECT_TRUE(found) << "matched in any case";
    for (const Json& profile : runTask(f->repo->searchUsers(QStringLiteral("sharer"))))
        EXPECT_NE(profile.value("id", ""), f->member().toStdString()) << "the caller is left out";
    // In an SQL pattern a bare % matches everything, so an empty answer shows that it was escaped.
    EXPECT_TRUE(runTask(f->repo->searchUsers(QStringLiteral("%"))).empty()) << "matched literally";

    // The list is public again at this point, yet sharedList finds nothing: a public link does not
    // count as a share with the member.
    EXPECT_FALSE(runTask(v->repo->sharedList(list.id)));
    const Json recipient = runTask(f->repo->addShare(list.id, visitorId));
    EXPECT_EQ(recipient.value("user_id", ""), visitorId.toStdString());
    (void)runTask(f->repo->addShare(list.id, visitorId)); // once only
    ASSERT_EQ(runTask(f->repo->recipients(list.id)).size(), 1U);
    const auto shared = runTask(v->repo->sharedWithMe());
    ASSERT_EQ(shared.size(), 1U);
    EXPECT_EQ(shared[0].listId, list.id);
    EXPECT_EQ(shared[0].itemCount, 1);
    const auto opened2 = runTask(v->repo->sharedList(list.id));
    ASSERT_TRUE(opened2);
    EXPECT_EQ(opened2->items.size(), 1U);
    // Refused: the owner, a member who does not exist, another member's list.
    EXPECT_THROW((void)runTask(f->repo->addShare(list.id, f->member())), ApiException);
    // The id is a well-formed UUID, so the refusal is about the missing member and not about the
    // format.
    EXPECT_THROW(
        (void)runTask(f->repo->addShare(list.id, QStringLiteral("00000000-0000-4000-8000-000000000000"))),
        ApiException);
    EXPECT_THROW((void)runTask(v->repo->recipients(list.id)), ApiException);
    // The web API refuses outright with an exception, unlike the table writes below, which run
    // without error and reach no row.
    EXPECT_THROW((void)runTask(v->repo->setVisibility(list.id, QStringLiteral("private"))), ApiException);

    // The shared list stays the owner's: the tables neither show nor change it for the visitor.
    EXPECT_TRUE(runTask(v->repo->lists(true)).empty());
    EXPECT_TRUE(runTask(v->repo->allItems(true)).empty());
    runTask(v->repo->renameList(list.id, QStringLiteral("Taken")));
    runTask(v->repo->deleteList(list.id));
    // The one name check covers both calls: the list still exists, and it was not renamed.
    EXPECT_EQ(runTask(f->repo->lists(true))[0].name, QStringLiteral("Dream"));

    runTask(f->repo->removeShare(list.id, visitorId));
    EXPECT_TRUE(runTask(v->repo->sharedWithMe()).empty());
    EXPECT_FALSE(runTask(v->repo->sharedList(list.id)));
}

} // namespace
} // namespace dadav
