// SPDX-License-Identifier: GPL-3.0-or-later
// The inbox offscreen over a scripted backend: order and tiles, menus per kind, the staff message's
// sheet marking it read, the confirmations (a swiped row springs back on Cancel), "Inbox actions"
// only with message rows, the load failure, the bell's badge; gallery shots.
#include "features/inbox/ui/inbox_screen.h"

#include "core/platform/app_environment_providers.h"
#include "core/platform/haptics.h"
#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "features/inbox/inbox_repository.h"
#include "features/inbox/ui/inbox_bell.h"
#include "features/inbox/ui/inbox_list_model.h"
#include "shared/swipe_to_dismiss.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::ScriptedResponse;

// Runs the screen with its providers against a scripted server. The GET handlers answer from JSON
// members of the fixture, and the PATCH and DELETE handlers edit the held messages, so a write
// becomes visible in the list only through the reload that follows it. Tests that need other rows
// change those members before the screen is built, then act through clicks, swipes and menu
// actions and compare the recorded requests with the model. The bell tests at the end use their
// own windows and replace the counts provider, so no server rows are involved.
const QString kMessages = u"/rest/v1/messages"_s;

// One branch with just the places that rows lead to; the tests compare its location and never need
// the target screens. /messages/friends fits both child patterns, and the literal one is listed
// first.
std::shared_ptr<Router> inboxRouter() {
    std::vector<std::vector<Route>> branches(1);
    branches[0].push_back(routes::page(u"/inbox"_s, u"InboxScreen"_s));
    branches[0].push_back(routes::page(u"/vault"_s, u"VaultScreen"_s, {},
                                       {routes::page(u":id/maintenance"_s, u"MaintenanceScreen"_s)}));
    branches[0].push_back(routes::page(
        u"/messages"_s, u"MessagesScreen"_s, {},
        {routes::page(u"friends"_s, u"FriendsScreen"_s), routes::page(u":id"_s, u"ConversationScreen"_s)}));
    RouterOptions options;
    options.initialLocation = u"/inbox"_s;
    auto router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
    router->start();
    return router;
}

// The requester u1 is one of the two profiles the fixture's server names.
const Json kFriendRequest =
    Json::parse(R"([{"id":"f1","requester_id":"u1","created_at":"2026-03-01T10:00:00Z"}])");
// The knife id ends up in the row's route: k1 gives /vault/k1/maintenance.
const Json kReminder = Json::parse(R"([{"id":"r1","knife_id":"k1","action_type":"sharpening",
    "next_due":"2026-03-01","knives":{"brand":"Spyderco","model":"Para 3"}}])");

// Holds the scripted window, the rows the server answers with, and helpers that find rows by key
// and act on them with the mouse.
class InboxScreenTest : public test::WidgetTest {
protected:
    InboxScreenTest()
        : w(test::kScriptedMember, {overrideWithValue(routerProvider, router)}) {
        auto& server = w.backend.server;
        // The handler reads the member when a request arrives, not when it is registered, so a
        // reload sees what earlier writes changed.
        server.on("GET", kMessages, [this](const test::RecordedRequest&) {
            return ScriptedResponse::json(200, QByteArray::fromStdString(messages.dump()));
        });
        server.on("GET", u"/rest/v1/friendships"_s, [this](const test::RecordedRequest&) {
            return ScriptedResponse::json(200, QByteArray::fromStdString(friends.dump()));
        });
        // No comparison invites, so the default rows are one request, two messages and one
        // reminder.
        server.on("GET", u"/rest/v1/vault_comparisons"_s, ScriptedResponse::json(200, "[]"));
        server.on("GET", u"/rest/v1/maintenance_reminders"_s, [this](const test::RecordedRequest&) {
            return ScriptedResponse::json(200, QByteArray::fromStdString(reminders.dump()));
        });
        server.on("PATCH", u"/rest/v1/profiles"_s, ScriptedResponse{204, {}, {}});
        server.on("POST", u"/rest/v1/rpc/related_profiles"_s,
                  ScriptedResponse::json(200, R"([{"id":"u1","display_name":"Ana Ruiz"},
                                                 {"id":"u2","display_name":"Ben Ortiz"}])"));
        // Fixed counts that do not follow the writes; the screen tests make no claim about them.
        server.on("POST", u"/rest/v1/rpc/get_inbox_counts"_s,
                  ScriptedResponse::json(200, R"([{"messages":1,"friend_requests":1}])"));
        // A write of read_at lands on the held rows, so that the reload shows it.
        server.on("PATCH", kMessages, [this](const test::RecordedRequest& request) {
            // Null when a message is marked unread, which is then stored in the row as it came.
            const Json readAt = request.jsonBody()["read_at"];
            // This is a substring test on the query, so no row id may begin with another: with
            // rows m1 and m10, a write to m10 would change m1 too.
            for (Json& row : messages)
                if (request.decodedQuery().contains(u"id=eq."_s + QString::fromStdString(row["id"])))
                    row["read_at"] = readAt;
            return ScriptedResponse{204, {}, {}};
        });
        server.on("DELETE", kMessages, [this](const test::RecordedRequest& request) {
            // Notes how many rows the model has at the moment the request arrives, which shows
            // whether the row left before the write. The screen is null unless the test used
            // open().
            if (shown)
                rowsAtDelete = shown->model().rowCount();
            // Returns before the rows are touched, so the next load still has the message.
            if (deleteFails)
                return ScriptedResponse::json(500, R"({"message":"down"})");
            // Keeps each row the query does not name. A bulk delete names no id, so it leaves all
            // rows here, and its test looks at the query alone.
            Json kept = Json::array();
            for (const Json& row : messages)
                if (!request.decodedQuery().contains(u"id=eq."_s + QString::fromStdString(row["id"])))
                    kept.push_back(row);
            messages = kept;
            return ScriptedResponse{204, {}, {}};
        });
    }

    // The condition is never met, so this spends the full 200 ms on events. Detached tasks and
    // queued invalidations get to run while the members captured by the handlers still exist.
    void TearDown() override {
        (void)test::processEventsUntil([] { return false; }, 200ms);
    }

    // Returns once the load is done and the list is showing, so it suits only tests with at least
    // one row. An empty or failed load has to build the screen itself.
    InboxScreen& open() {
        auto& screen = showFilling([&](QWidget* parent) { return new InboxScreen(*w.container, parent); });
        shown = &screen;
        // An EXPECT, because a fatal assertion returns without a value and this function must
        // return a reference.
        EXPECT_TRUE(waitFor([&] {
            return w.container->read(inboxActivityProvider).isData() && find(u"inboxList"_s).isVisible();
        }));
        return screen;
    }
    // Counts requests to the messages path only, so the PATCH to profiles does not show up here.
    [[nodiscard]] QList<test::RecordedRequest> writes(const QByteArray& method) const {
        QList<test::RecordedRequest> found;
        for (const auto& r : w.backend.server.requestsTo(kMessages))
            if (r.method == method)
                found.append(r);
        return found;
    }
    // The rectangle is in viewport coordinates, which is what clickAt() and swipe() work in. An
    // unknown key fails the test without stopping it.
    [[nodiscard]] QRect rowRect(InboxScreen& screen, const QString& key) const {
        const int row = screen.model().rowOfKey(key);
        EXPECT_GE(row, 0) << key.toStdString();
        return screen.view().visualRect(screen.model().index(row));
    }
    void clickAt(InboxScreen& screen, QPoint at) {
        QTest::mouseClick(screen.view().viewport(), Qt::LeftButton, {}, at);
    }
    // The row's menu as its control opens it; none when the row has none.
    QMenu* rowMenu(InboxScreen& screen, const QString& key) {
        // A menu from an earlier call may not be destroyed yet; removing it makes sure the lookup
        // below finds only what this click opened. Deleting null is harmless.
        delete screen.findChild<QMenu*>(u"inboxRowMenu"_s);
        clickAt(screen,
                InboxTileDelegate::menuRect(InboxTileDelegate::tileRect(rowRect(screen, key))).center());
        return screen.findChild<QMenu*>(u"inboxRowMenu"_s);
    }
    // Compares object names, so the order and choice of entries are checked apart from their
    // wording.
    static QStringList entries(QMenu* menu) {
        QStringList names;
        for (QAction* action : menu->actions())
            names.append(action->objectName());
        return names;
    }
    void swipe(InboxScreen& screen, const QString& key) {
        swipeAcross(*screen.view().viewport(), rowRect(screen, key).center(), -800);
    }
    // A fatal assertion here leaves only this helper, and the calling test goes on.
    void reloadDone() {
        ASSERT_TRUE(waitFor([&] { return w.container->read(inboxActivityProvider).isData(); }));
    }

    // Must be declared before w: members are initialised in order of declaration, and the
    // constructor passes the router to w.
    std::shared_ptr<Router> router = inboxRouter();
    test::ScriptedWindow w;
    // The two messages cover both cases: m1 is unread and outside a conversation, so it can be
    // swiped and deleted; m2 is read and belongs to c1, so it can only be toggled. The empty
    // subject of m1 makes the sheet supply a title.
    Json messages = Json::parse(R"([
        {"id":"m1","subject":"","body":"Your drop reservation is confirmed. Details: https://dadav.example/drops",
         "is_admin":true,"sender_id":null,"conversation_id":null,"read_at":null,
         "created_at":"2026-03-02T09:30:00.000000Z","message_kind":"drop"},
        {"id":"m2","subject":"Trade offer","body":"Would you swap your Para 3 for my Bugout?","is_admin":false,
         "sender_id":"u2","conversation_id":"c1","read_at":"2026-03-02T10:00:00Z",
         "created_at":"2026-03-02T08:00:00.000000Z","message_kind":null}])");
    Json friends = kFriendRequest;
    Json reminders = kReminder;
    InboxScreen* shown = nullptr;
    // Stays -1 until a DELETE arrives with the screen open.
    int rowsAtDelete = -1;
    bool deleteFails = false;
};

TEST_F(InboxScreenTest, ListsEachKindInOrderWithItsMenuAndKeys) {
    InboxScreen& screen = open();
    InboxListModel& model = screen.model();
    checkModel(model);
    // One friend request, two messages and one reminder.
    ASSERT_EQ(model.rowCount(), 4);
    // The request comes first although both messages are newer, so the kinds are grouped; within
    // the messages, 09:30 comes before 08:00.
    const QStringList keys = {model.index(0).data(InboxListModel::KeyRole).toString(),
                              model.index(1).data(InboxListModel::KeyRole).toString(),
                              model.index(2).data(InboxListModel::KeyRole).toString(),
                              model.index(3).data(InboxListModel::KeyRole).toString()};
    EXPECT_EQ(keys, (QStringList{u"inbox-friendRequest-f1"_s, u"inbox-msg-m1"_s, u"inbox-message-m2"_s,
                                 u"inbox-maintenance-r1"_s}))
        << "only the message outside a conversation is swipeable";
    EXPECT_TRUE(find<QToolButton>(u"inboxActions"_s).isVisible());
    EXPECT_EQ(find<QToolButton>(u"inboxActions"_s).toolTip(), u"Inbox actions"_s);

    const struct {
        QString key;
        QStringList menu;
        QString toggle;
    } cases[] = {
        {u"inbox-msg-m1"_s, {u"inboxToggleRead"_s, u"inboxDeleteRow"_s}, u"Mark as read"_s},
        {u"inbox-message-m2"_s, {u"inboxToggleRead"_s}, u"Mark as unread"_s},
        {u"inbox-friendRequest-f1"_s, {}, {}},
        {u"inbox-maintenance-r1"_s, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        QMenu* menu = rowMenu(screen, c.key);
        // Rows without entries must open no menu at all, not an empty one.
        if (c.menu.isEmpty()) {
            EXPECT_EQ(menu, nullptr);
            continue;
        }
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(entries(menu), c.menu);
        // The label follows the read state: m1 is unread and offers reading, m2 is read and offers
        // the reverse.
        EXPECT_EQ(menu->actions().front()->text(), c.toggle);
        menu->close();
    }
    EXPECT_TRUE(test::renderGalleryShot(root(), u"inbox"_s));
}

// Follows m1 through two openings and then taps the rows that have routes, counting PATCH requests
// all the way: the count reaches one and has to stay there.
TEST_F(InboxScreenTest, AStaffMessageOpensItsSheetAndIsReadOnceOthersOpenTheirRoutes) {
    InboxScreen& screen = open();
    clickAt(screen, rowRect(screen, u"inbox-msg-m1"_s).center());
    ASSERT_TRUE(waitFor([&] { return find(u"inboxMessageSheet"_s).isVisible(); }));
    // The row's subject is empty, so this title was filled in on the way from the server to the
    // sheet.
    EXPECT_EQ(find<QLabel>(u"inboxSheetSubject"_s).text(), u"Message from DADAV"_s);
    EXPECT_TRUE(find(u"inboxSheetDelete"_s).isEnabled());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"inbox_message_sheet"_s));
    // The sheet is still open at this point, so the write came from opening it and not from
    // closing it.
    ASSERT_TRUE(waitFor([&] { return writes("PATCH").size() == 1; }));
    EXPECT_EQ(writes("PATCH").front().decodedQuery(), u"id=eq.m1&recipient_id=eq."_s + test::kScriptedMember);
    click(u"inboxSheetDone"_s);
    ASSERT_TRUE(waitFor([&] { return !screen.findChild<QWidget*>(u"inboxMessageSheet"_s); }));
    reloadDone();
    // The flag turns only when the reload brings the row that the PATCH handler changed.
    ASSERT_TRUE(
        waitFor([&] { return !screen.model().item(screen.model().rowOfKey(u"inbox-msg-m1"_s)).unread; }));

    // The same message again, now read, so tap() opens the sheet but skips the write.
    clickAt(screen, rowRect(screen, u"inbox-msg-m1"_s).center());
    ASSERT_TRUE(waitFor([&] { return find(u"inboxMessageSheet"_s).isVisible(); }));
    click(u"inboxSheetDone"_s);
    (void)test::processEventsUntil([] { return false; }, 100ms);
    EXPECT_EQ(writes("PATCH").size(), 1) << "a read message opens without a write";

    const struct {
        QString key;
        QString location;
    } routes[] = {
        {u"inbox-message-m2"_s, u"/messages/c1"_s},
        {u"inbox-friendRequest-f1"_s, u"/messages/friends"_s},
        {u"inbox-maintenance-r1"_s, u"/vault/k1/maintenance"_s},
    };
    for (const auto& r : routes) {
        SCOPED_TRACE(r.key.toStdString());
        // The screen was placed in the window directly and not by this router, so it stays
        // clickable while the location changes. Going back first makes each tap start from the
        // same place.
        router->go(u"/inbox"_s);
        clickAt(screen, rowRect(screen, r.key).center());
        EXPECT_TRUE(waitFor([&] { return router->location() == r.location; }))
            << router->location().toStdString();
    }
    EXPECT_EQ(writes("PATCH").size(), 1) << "opening a conversation's message leaves it as it is";
}

// m2 starts out read, so its toggle sends a null read_at. The row turns unread once the reload has
// fetched it.
TEST_F(InboxScreenTest, MarkAsUnreadHighlightsTheRowAgain) {
    InboxScreen& screen = open();
    QMenu* menu = rowMenu(screen, u"inbox-message-m2"_s);
    ASSERT_NE(menu, nullptr);
    menu->findChild<QAction*>(u"inboxToggleRead"_s)->trigger();
    ASSERT_TRUE(waitFor([&] { return writes("PATCH").size() == 1; }));
    EXPECT_EQ(writes("PATCH").front().jsonBody(), Json::parse(R"({"read_at":null})"));
    EXPECT_TRUE(waitFor([&] {
        // The lookup gives -1 when the key is absent, so the row is checked before item() indexes
        // with it.
        const int row = screen.model().rowOfKey(u"inbox-message-m2"_s);
        return row >= 0 && screen.model().item(row).unread;
    }));
}

// Three swipes: one on a row that must not move, one cancelled, one confirmed. Only the last may
// reach the server.
TEST_F(InboxScreenTest, ASwipedRowSpringsBackOnCancelAndLeavesOnDelete) {
    InboxScreen& screen = open();
    swipe(screen, u"inbox-message-m2"_s);
    (void)test::processEventsUntil([] { return false; }, 50ms);
    EXPECT_EQ(root().findChild<QWidget*>(u"dialogConfirm"_s), nullptr)
        << "a conversation's row does not swipe";

    swipe(screen, u"inbox-msg-m1"_s);
    ASSERT_TRUE(waitFor([&] { return find(u"dialogCancel"_s).isVisible(); }));
    click(u"dialogCancel"_s);
    // Cancelling writes nothing and so causes no reload, which keeps this index good during the
    // wait.
    const QModelIndex m1 = screen.model().index(screen.model().rowOfKey(u"inbox-msg-m1"_s));
    // The row may need some time to travel back, so the test waits for a zero offset and for the
    // swipe to have ended.
    EXPECT_TRUE(waitFor([&] { return screen.swipe().offset(m1) == 0 && !screen.swipe().isSwiping(); }));
    EXPECT_TRUE(writes("DELETE").isEmpty());

    swipe(screen, u"inbox-msg-m1"_s);
    ASSERT_TRUE(waitFor([&] { return find(u"dialogConfirm"_s).isVisible(); }));
    click(u"dialogConfirm"_s);
    ASSERT_TRUE(waitFor([&] { return writes("DELETE").size() == 1; }));
    // Four rows less the swiped one, counted inside the DELETE handler.
    EXPECT_EQ(rowsAtDelete, 3) << "the row left before the write";
    reloadDone();
    EXPECT_EQ(screen.model().rowOfKey(u"inbox-msg-m1"_s), -1);
    // Besides the id and the recipient, the query asks for messages without a conversation, so a
    // message in a conversation would not match it.
    EXPECT_EQ(writes("DELETE").front().decodedQuery(),
              u"id=eq.m1&recipient_id=eq."_s + test::kScriptedMember + u"&conversation_id=is.null"_s);
}

// The server answers 500 and keeps m1. The row is missing when the request arrives (3 of 4 left)
// and must be in the model again afterwards.
TEST_F(InboxScreenTest, AFailedDeleteBringsTheSwipedRowBack) {
    deleteFails = true;
    InboxScreen& screen = open();
    swipe(screen, u"inbox-msg-m1"_s);
    ASSERT_TRUE(waitFor([&] { return find(u"dialogConfirm"_s).isVisible(); }));
    click(u"dialogConfirm"_s);
    ASSERT_TRUE(waitFor([&] { return writes("DELETE").size() == 1; }));
    EXPECT_EQ(rowsAtDelete, 3);
    EXPECT_TRUE(waitFor([&] { return screen.model().rowOfKey(u"inbox-msg-m1"_s) >= 0; }));
}

// The action is triggered directly, without opening the menu. The first round is cancelled and
// must send nothing.
TEST_F(InboxScreenTest, DeleteAllAsksFirstAndDeletesOnlyMessagesOutsideConversations) {
    open();
    QAction* deleteAll =
        find<QToolButton>(u"inboxActions"_s).menu()->findChild<QAction*>(u"inboxDeleteAll"_s);
    deleteAll->trigger();
    ASSERT_TRUE(waitFor([&] { return find(u"dialogCancel"_s).isVisible(); }));
    click(u"dialogCancel"_s);
    (void)test::processEventsUntil([] { return false; }, 50ms);
    EXPECT_TRUE(writes("DELETE").isEmpty());

    deleteAll->trigger();
    ASSERT_TRUE(waitFor([&] { return find(u"dialogConfirm"_s).isVisible(); }));
    click(u"dialogConfirm"_s);
    ASSERT_TRUE(waitFor([&] { return writes("DELETE").size() == 1; }));
    // No id in the query: the recipient and the missing conversation are the whole filter.
    EXPECT_EQ(writes("DELETE").front().decodedQuery(),
              u"recipient_id=eq."_s + test::kScriptedMember + u"&conversation_id=is.null"_s);
}

// The friend request and the reminder remain, so the list page shows but the bulk menu does not.
TEST_F(InboxScreenTest, OnlyRequestsAndRemindersShowNoActionsMenu) {
    messages = Json::array();
    InboxScreen& screen = open();
    EXPECT_EQ(screen.model().rowCount(), 2);
    EXPECT_FALSE(find<QToolButton>(u"inboxActions"_s).isVisible());
}

// Builds the screen without open(), which would wait for a list that never appears here.
TEST_F(InboxScreenTest, EmptyAndFailedLoads) {
    messages = Json::array();
    friends = Json::array();
    reminders = Json::array();
    showFilling([&](QWidget* parent) { return new InboxScreen(*w.container, parent); });
    ASSERT_TRUE(waitFor([&] { return find(u"inboxEmpty"_s).isVisible(); }));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"inbox_empty"_s));

    // Replaces the handler while the screen holds an empty list, so this also shows that an error
    // takes over from a value loaded earlier.
    w.backend.server.on("GET", kMessages, ScriptedResponse::json(500, R"({"message":"down"})"));
    w.container->invalidate(inboxActivityProvider);
    ASSERT_TRUE(waitFor([&] { return find(u"inboxError"_s).isVisible(); }));
    EXPECT_TRUE(find(u"inboxError"_s).findChildren<QLabel*>().size() > 0);
    // The error box can hold several labels, so the text is looked for among all of them.
    bool named = false;
    for (QLabel* label : find(u"inboxError"_s).findChildren<QLabel*>())
        named = named || label->text() == u"Couldn't load your alerts."_s;
    EXPECT_TRUE(named);
}

// A value the test can set by hand. The replaced counts provider watches it, so each change makes
// the bell's count load again.
const StateProvider<InboxCounts> bellCounts([](Ref&) { return InboxCounts{}; }, {.name = "bellCounts"});

class InboxBellTest : public test::WidgetTest {};

// First checks the text function at its limits, where 99 is still written out and 100 becomes 99+,
// then the bell itself with counts set from outside.
TEST_F(InboxBellTest, BadgeReadsTheCountUpTo99ThenNinetyNinePlusAndTheBellGoesToTheInbox) {
    const struct {
        int count;
        QString text;
    } cases[] = {{0, {}}, {1, u"1"_s}, {99, u"99"_s}, {100, u"99+"_s}, {1234, u"99+"_s}};
    for (const auto& c : cases)
        EXPECT_EQ(inboxBellBadgeText(c.count), c.text) << c.count;

    std::shared_ptr<Router> router = inboxRouter();
    // Starts away from the inbox, so that the final location can only come from the click.
    router->go(u"/vault"_s);
    test::ScriptedWindow w(test::kScriptedMember,
                           {overrideWithValue(routerProvider, router),
                            overrideWith(inboxCountsProvider, [](Ref& ref) -> QCoro::Task<InboxCounts> {
                                co_return ref.watch(bellCounts);
                            })});
    auto& bell = show(std::make_unique<InboxBell>(*w.container));
    // The totals are 0, 1 + 2 = 3, and 60 + 40 = 100, so the badge is hidden, then reads 3, then
    // 99+.
    for (const auto& [value, text] :
         {std::pair{InboxCounts{}, QString()},
          std::pair{InboxCounts{.messages = 1, .maintenanceDue = 2}, u"3"_s},
          std::pair{InboxCounts{.messages = 60, .friendRequests = 40}, u"99+"_s}}) {
        w.container->notifier(bellCounts).setState(value);
        // The init-capture gives the lambda a variable of its own in place of the structured
        // binding.
        ASSERT_TRUE(waitFor([&, value = value] { return bell.count() == value.total(); }));
        QLabel& badge = find<QLabel>(u"inboxBellBadge"_s);
        EXPECT_EQ(badge.isVisible(), !text.isEmpty());
        if (!text.isEmpty()) {
            EXPECT_EQ(badge.text(), text);
        }
    }
    ASSERT_TRUE(test::renderGalleryShot(bell, u"inbox_bell"_s, bell.size()));
    click(u"inboxBell"_s);
    EXPECT_TRUE(waitFor([&] { return router->location() == u"/inbox"_s; }));
    EXPECT_FALSE(w.container->read(hapticsProvider)->played().empty());
}

// Counts how often the provider is built, to show that the bell waits for the first frame and then
// reads once.
TEST_F(InboxBellTest, TheCountsAreReadOnceTheWindowsFirstFrameIsOut) {
    int reads = 0;
    test::ScriptedWindow w(test::kScriptedMember,
                           {overrideWith(inboxCountsProvider, [&reads](Ref&) -> QCoro::Task<InboxCounts> {
                               ++reads;
                               co_return InboxCounts{.messages = 4};
                           })});
    // Has to happen before the bell is made, or the bell could read the counts straight away.
    w.container->notifier(firstFrameDrawnProvider).setState(false);
    auto& bell = show(std::make_unique<InboxBell>(*w.container));
    // Lets pending work run, so that zero reads below means the bell is waiting and not merely
    // that nothing has run yet.
    test::drainEvents();
    EXPECT_EQ(reads, 0);
    EXPECT_FALSE(find<QLabel>(u"inboxBellBadge"_s).isVisible());

    w.container->notifier(firstFrameDrawnProvider).setState(true);
    ASSERT_TRUE(waitFor([&] { return bell.count() == 4; }));
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(find<QLabel>(u"inboxBellBadge"_s).text(), u"4"_s);
}

} // namespace
} // namespace dadav
