// SPDX-License-Identifier: GPL-3.0-or-later
// Against the running local backend: the member's wishlists and items as the repository reads and
// caches them, and what another member's reads see of them.
#include "features/wishlist/wishlist_test_fixture.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

QString insertedId(BackendClient& client, const QString& table, Json row) {
    auto query = client.from(table).insert(std::move(row)).select(QStringLiteral("id"));
    query.single();
    return QString::fromStdString(runTask(query.execute()).data.at("id").get<std::string>());
}

class WishlistRepositoryE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
    }

    test::DevstackMembers members;
};

TEST_F(WishlistRepositoryE2eTest, ListsAndItemsAreReadCountedAndSeeded) {
    auto client = members.signIn("wisher");
    test::WishlistFixture f(client);
    f.offlineAccess = true;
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

    const auto all = runTask(f.repo->allItems(false, {grails, empty, later}));
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0].model, QStringLiteral("Para 3")); // newest first
    const auto seededGrails = f.entry(WishlistRepository::listItemsKey(grails));
    ASSERT_TRUE(seededGrails);
    EXPECT_EQ(seededGrails->data.size(), 2U);
    const auto seededEmpty = f.entry(WishlistRepository::listItemsKey(empty));
    ASSERT_TRUE(seededEmpty);
    EXPECT_EQ(seededEmpty->data, Json::array());

    const auto item = runTask(f.repo->getItem(first));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->targetPrice, 450.0);
    EXPECT_EQ(runTask(f.repo->items(later, true)).size(), 1U);
}

TEST_F(WishlistRepositoryE2eTest, AnotherMembersListsAndItemsAreNotRead) {
    auto owner = members.signIn("wish-owner");
    const QString list = insertedId(*owner, QStringLiteral("wishlists"), {{"name", "Mine"}});
    const QString item = insertedId(*owner, QStringLiteral("wishlist_items"),
                                    {{"list_id", list.toStdString()}, {"brand", "Benchmade"}});

    test::WishlistFixture other(members.signIn("wish-other"));
    EXPECT_TRUE(runTask(other.repo->lists()).empty());
    EXPECT_TRUE(runTask(other.repo->allItems()).empty());
    EXPECT_TRUE(runTask(other.repo->items(list)).empty());
    EXPECT_FALSE(runTask(other.repo->getItem(item)));
    // Nobody shared a list with them: the procedure answers, with nothing of the owner's.
    EXPECT_TRUE(runTask(other.repo->sharedWithMe()).empty());
}

} // namespace
} // namespace dadav
