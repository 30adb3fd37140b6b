// SPDX-License-Identifier: GPL-3.0-or-later
// The wanted-item editor and the item page against the running local backend, in a window's
// container as start-up builds it: an item added with blank names and then edited with its alert
// target, and Move to Vault landing on the new collection item whose notes carry the wishlist line.
#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "features/item_pages/ui/knife_detail_screen.h"
#include "features/wishlist/ui/wishlist_item_detail_screen.h"
#include "features/wishlist/ui/wishlist_item_editor_screen.h"
#include "features/wishlist/wishlist_providers.h"
#include "main/window_overrides.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace dadav {

// Declared outside the unnamed namespace on purpose: inside it, the name would introduce a
// different, local type.
class BackendClient;

namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::runTask;

// SetUp() prepares only the router. Container, client and repository stay null until a test calls
// signIn(), which must therefore come first.
class WishlistUiE2eTest : public test::WidgetTest {
protected:
    // A missing backend is a failure and not a skip. GTEST_FAIL() returns from SetUp() at once,
    // and googletest then doesn't run the test body.
    void SetUp() override {
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        std::vector<std::vector<Route>> branches(1);
        branches[0].push_back(
            routes::page(u"/wishlist"_s, u"WishlistScreen"_s, {},
                         {routes::page(u"new"_s, u"WishlistItemEditorScreen"_s),
                          routes::page(u"item/:id"_s, u"WishlistItemDetailScreen"_s, {},
                                       {routes::page(u"edit"_s, u"WishlistItemEditorScreen"_s)})}));
        branches[0].push_back(routes::page(u"/vault"_s, u"VaultScreen"_s, {},
                                           {routes::page(u":id"_s, u"KnifeDetailScreen"_s)}));
        RouterOptions options;
        // Starts on the editor's own address, so that arriving at "/wishlist" shows that the save
        // went through.
        options.initialLocation = u"/wishlist/new"_s;
        router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
        router->start();
    }
    void TearDown() override {
        // The screen is replaced and its deferred deletions are run first, since it still uses the
        // container. Only then is the container reset, and the last drain delivers whatever that
        // left behind.
        test::drainEvents();
        show(std::make_unique<QWidget>());
        test::drainEvents();
        container.reset();
        test::drainEvents();
    }

    // Each test signs in a member of its own.
    void signIn(const char* who) {
        client = members.signIn(who);
        container = WindowOverrides()
                        .backend(client)
                        .appSupportDir(dir.path())
                        .apiSiteUrl(qEnvironmentVariable("DADAV_API_BASE"))
                        .with(overrideWith(routerProvider, [this](Ref&) { return router; }))
                        .container();
        // Taken from the same container that the screens use.
        repository = container->read(wishlistRepositoryProvider);
    }

    // The dialog opens some time after the click that asks for it, so its button is awaited first.
    // A failed ASSERT leaves this helper only; the test itself continues.
    void confirm() {
        ASSERT_TRUE(waitFor([&] { return root().findChild<QPushButton*>(u"dialogConfirm"_s) != nullptr; }));
        QTest::mouseClick(root().findChild<QPushButton*>(u"dialogConfirm"_s), Qt::LeftButton);
    }

    // Selecting everything first makes the keys replace the old text. Key events reach the field
    // as typing does, including signals that setText() doesn't send.
    void typeInto(const QString& key, const QString& text) {
        auto& field = find<QLineEdit>(key);
        field.selectAll();
        QTest::keyClicks(&field, text);
    }

    test::DevstackMembers members;
    TempDir dir;
    std::shared_ptr<Router> router;
    std::shared_ptr<BackendClient> client;
    std::unique_ptr<ProviderContainer> container;
    std::shared_ptr<WishlistRepository> repository;
};

TEST_F(WishlistUiE2eTest, AnItemIsAddedWithBlankNamesThenEditedWithItsAlertTarget) {
    signIn("wish-editor");
    const Wishlist list = runTask(repository->createList(u"Grails"_s));
    showFilling([&](QWidget* parent) {
        return new WishlistItemEditorScreen(*container, {.listId = list.id}, parent);
    });
    // Only the target is filled in; brand and model stay blank, which leads to "Unknown" and
    // "Unnamed" below.
    typeInto(u"target_price"_s, u"120"_s);
    QTest::mouseClick(&find<QPushButton>(u"wishlistEditorSave"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return router->location() == u"/wishlist"_s; }, 10s));
    auto items = runTask(repository->items(list.id, true));
    // Has to stop the test on failure, as the next lines read items[0].
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].brand, u"Unknown"_s);
    EXPECT_EQ(items[0].model, u"Unnamed"_s);
    EXPECT_EQ(items[0].targetPrice, 120.0);
    const QString id = items[0].id.value_or(QString());

    // The router still stands on "/wishlist" from the first save. Without this step the wait after
    // the second save would succeed at once, before anything was stored.
    router->go(u"/wishlist/item/"_s + id + u"/edit?list="_s + list.id);
    showFilling([&](QWidget* parent) {
        return new WishlistItemEditorScreen(*container, {.listId = list.id, .itemId = id}, parent);
    });
    // The editor fills its fields once the item has been loaded. Typing before that could be
    // overwritten by the stored values.
    ASSERT_TRUE(waitFor(
        [&] {
            auto* brand = root().findChild<QLineEdit*>(u"brand"_s);
            return brand && brand->text() == u"Unknown"_s;
        },
        10s));
    typeInto(u"brand"_s, u"Hinderer"_s);
    typeInto(u"model"_s, u"XM-18"_s);
    typeInto(u"target_price"_s, u"99.5"_s);
    QTest::mouseClick(&find<QPushButton>(u"wishlistEditorSave"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return router->location() == u"/wishlist"_s; }, 10s));
    const WishlistItem stored = runTask(repository->getItem(id, true));
    EXPECT_EQ(stored.brand, u"Hinderer"_s);
    EXPECT_EQ(stored.model, u"XM-18"_s);
    EXPECT_EQ(stored.targetPrice, 99.5) << "the target goes through the alerts call";
}

TEST_F(WishlistUiE2eTest, MoveToVaultLandsOnTheCollectionItemWithTheWishlistNotes) {
    signIn("wish-mover");
    const Wishlist list = runTask(repository->createList(u"Grails"_s));
    // The target price and the source address are set because the notes on the collection item are
    // made from them.
    WishlistItem wanted;
    wanted.brand = u"Benchmade"_s;
    wanted.model = u"Bugout"_s;
    wanted.targetPrice = 120;
    wanted.sourceUrl = u"https://shop.example/bugout"_s;
    const WishlistItem stored = runTask(repository->insertItem(list.id, wanted));
    const QString id = stored.id.value_or(QString());
    router->go(u"/wishlist/item/"_s + id + u"?list="_s + list.id);
    showFilling([&](QWidget* parent) {
        return new WishlistItemDetailScreen(*container, {.id = id, .listId = list.id}, parent);
    });
    ASSERT_TRUE(
        waitFor([&] { return root().findChild<QPushButton*>(u"wishlistMoveToVault"_s) != nullptr; }, 10s));
    QTest::mouseClick(root().findChild<QPushButton*>(u"wishlistMoveToVault"_s), Qt::LeftButton);
    confirm();
    ASSERT_TRUE(waitFor([&] { return router->location().startsWith(u"/vault/"_s); }, 10s));
    // "/vault/" is seven characters long, so "/vault/abc" leaves "abc", the id of the new
    // collection item.
    const QString vaultId = router->location().mid(7);

    // Reads the stored row directly through the client, so the check doesn't depend on what a
    // screen or repository makes of it.
    auto query = client->from(u"knives"_s).select(u"id,brand,model,notes"_s);
    query.eq(u"id"_s, vaultId);
    const Json rows = runTask(query.execute()).data;
    ASSERT_EQ(rows.size(), 1U) << rows.dump();
    EXPECT_EQ(rows[0]["model"], "Bugout");
    EXPECT_EQ(QString::fromStdString(rows[0]["notes"].get<std::string>()),
              u"From wishlist \u2014 target $120 \u00B7 source: https://shop.example/bugout"_s);
    EXPECT_ANY_THROW((void)runTask(repository->getItem(id, true))) << "the wanted item is gone";
}

} // namespace
} // namespace dadav
