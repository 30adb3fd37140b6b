// SPDX-License-Identifier: GPL-3.0-or-later
// The conversation list offscreen: the unread look and shown names, a swipe that springs back on
// Cancel and hides on Delete, "Delete all", the failure with "Try again", the empty view; gallery
// shots.
#include "features/messages/ui/messages_screen.h"

#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "features/messages/messages_providers.h"
#include "features/messages/ui/conversation_list_model.h"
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

#include <stdexcept>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::ScriptedResponse;

// Every write these tests expect is a PATCH on this one table. The body tells them apart:
// "deleted_at" hides a conversation, "last_read_at" marks it read.
const QString kMembers = u"/rest/v1/conversation_members"_s;

// Stands in for the server's rows. The conversationsProvider override watches it, so setting a new
// value is enough to make the list load again.
const StateProvider<std::vector<Conversation>> listRows([](Ref&) { return std::vector<Conversation>{}; },
                                                        {.name = "listRows"});
// Switches the overridden load between answering rows and throwing, without touching listRows.
const StateProvider<bool> listFails([](Ref&) { return false; }, {.name = "listFails"});

// Each row covers a different naming case. c1 is unread and named after its peer; c2 is a group
// without a title, so "Group" wins over the peer; c3 has neither body nor time; c4 has a title,
// which wins over the peer's name.
std::vector<Conversation> someConversations() {
    return {
        {.id = u"c1"_s,
         .lastMessageAt = u"2026-03-02T09:30:00.000000Z"_s,
         .peerName = u"Ana Ruiz"_s,
         .lastBody = u"Still up for the trade on Saturday?"_s,
         .unread = true},
        {.id = u"c2"_s,
         .isGroup = true,
         .lastMessageAt = u"2026-02-27T18:00:00.000000Z"_s,
         .peerName = u"Ben Ortiz"_s,
         .lastBody = u"Photos from the show are up"_s},
        {.id = u"c3"_s, .peerName = u"\u00e9lodie"_s},
        {.id = u"c4"_s,
         .title = u"Slipjoint swap"_s,
         .lastMessageAt = u"2026-01-05T12:00:00Z"_s,
         .peerName = u"Cy"_s,
         .peerAvatarUrl = u"https://tracker.example/a.png"_s,
         .lastBody = u"Deal"_s},
    };
}

// Routes just deep enough for the taps under test. The children are relative, so ":id" with c2
// gives "/messages/c2", and the tests check where a tap led by reading router->location().
std::shared_ptr<Router> messagesRouter() {
    std::vector<std::vector<Route>> branches(1);
    branches[0].push_back(routes::page(
        u"/messages"_s, u"MessagesScreen"_s, {},
        {routes::page(u"friends"_s, u"FriendsScreen"_s), routes::page(u":id"_s, u"ConversationScreen"_s)}));
    RouterOptions options;
    options.initialLocation = u"/messages"_s;
    auto router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
    router->start();
    return router;
}

class MessagesScreenTest : public test::WidgetTest {
protected:
    // The window gets its overrides while it is constructed, before any screen exists, so even the
    // first load goes through the counting provider below.
    MessagesScreenTest()
        : w(test::kScriptedMember,
            {overrideWithValue(routerProvider, router),
             overrideWith(conversationsProvider, [this](Ref& ref) -> QCoro::Task<std::vector<Conversation>> {
                 // Counted before anything can throw, so failed loads count too and a retry shows
                 // up as an increase.
                 ++loads;
                 // Both providers are watched before the throw, so a failing load depends on
                 // listRows as well as on listFails.
                 const bool fails = ref.watch(listFails);
                 std::vector<Conversation> rows = ref.watch(listRows);
                 if (fails)
                     throw std::runtime_error("down");
                 co_return rows;
             })}) {
        w.backend.server.on("PATCH", kMembers, [this](const test::RecordedRequest& request) {
            // Hiding takes the row off the list the next load reads.
            if (request.jsonBody().contains("deleted_at")) {
                const QString query = request.decodedQuery();
                // The id is whatever follows the 19 characters of "conversation_id=eq.", so the
                // filter has to be the last one in the query: "...&conversation_id=eq.c2" gives
                // "c2". Without the filter `one` is -1, no row is kept, and the list empties as
                // "Delete all" expects.
                const qsizetype one = query.indexOf(u"conversation_id=eq."_s);
                std::vector<Conversation> kept;
                for (const Conversation& c : w.container->read(listRows))
                    if (one >= 0 && query.mid(one + 19) != c.id)
                        kept.push_back(c);
                // Setting the state also triggers the reload, since the overridden provider
                // watches listRows.
                w.container->notifier(listRows).setState(kept);
            }
            return ScriptedResponse{204, {}, {}};
        });
    }

    // The condition is never true, so this simply runs the event loop for 200 ms. Coroutines and
    // animations still under way get to run while the window and router exist.
    void TearDown() override {
        (void)test::processEventsUntil([] { return false; }, 200ms);
    }

    // The rows are set before the screen is built, so its first load already finds them. The check
    // is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
    MessagesScreen& open(std::vector<Conversation> rows) {
        w.container->notifier(listRows).setState(std::move(rows));
        auto& screen = showFilling([&](QWidget* parent) { return new MessagesScreen(*w.container, parent); });
        EXPECT_TRUE(waitFor([&] { return w.container->read(conversationsProvider).isData(); }));
        return screen;
    }
    // Filters out the other requests to the table, so a count of zero means that nothing was
    // written.
    [[nodiscard]] QList<test::RecordedRequest> patches() const {
        QList<test::RecordedRequest> found;
        for (const auto& r : w.backend.server.requestsTo(kMembers))
            if (r.method == "PATCH")
                found.append(r);
        return found;
    }
    // The row's place is looked up by id at the time of the swipe, so the helper works after rows
    // have moved. The id must be in the model and the view already laid out.
    void swipe(MessagesScreen& screen, const QString& id) {
        swipeAcross(*screen.view().viewport(),
                    screen.view().visualRect(screen.model().index(screen.model().rowOf(id))).center(), -800);
    }
    // Finds the action through the button's menu without opening it, so a test can trigger an
    // entry directly.
    [[nodiscard]] QAction* menuEntry(const QString& key) {
        return find<QToolButton>(u"messagesActions"_s).menu()->findChild<QAction*>(key);
    }

    // Members are initialised in this order, and the initialiser of `w` copies `router` into its
    // overrides, so `router` has to stay declared above `w`.
    std::shared_ptr<Router> router = messagesRouter();
    int loads = 0;
    test::ScriptedWindow w;
};

TEST_F(MessagesScreenTest, ListsConversationsWithTheirNamesAndUnreadMarks) {
    MessagesScreen& screen = open(someConversations());
    ConversationListModel& model = screen.model();
    checkModel(model);
    ASSERT_TRUE(waitFor([&] { return screen.view().isVisible(); }));
    ASSERT_EQ(model.rowCount(), 4);
    // The spoken text is the shown name, then the last body, with "Unread: " in front for c1
    // alone. A row without a body says "No messages yet".
    const struct {
        int row;
        QString key;
        QString name;
        QString spoken;
    } cases[] = {
        {0, u"conversation-c1"_s, u"Ana Ruiz"_s, u"Unread: Ana Ruiz, Still up for the trade on Saturday?"_s},
        {1, u"conversation-c2"_s, u"Group"_s, u"Group, Photos from the show are up"_s},
        {2, u"conversation-c3"_s, u"\u00e9lodie"_s, u"\u00e9lodie, No messages yet"_s},
        {3, u"conversation-c4"_s, u"Slipjoint swap"_s, u"Slipjoint swap, Deal"_s},
    };
    for (const auto& c : cases) {
        const QModelIndex at = model.index(c.row);
        EXPECT_EQ(at.data(ConversationListModel::KeyRole).toString(), c.key);
        EXPECT_EQ(at.data(Qt::DisplayRole).toString(), c.name);
        EXPECT_EQ(at.data(Qt::AccessibleTextRole).toString(), c.spoken);
    }
    EXPECT_TRUE(find<QToolButton>(u"messagesActions"_s).isVisible());
    EXPECT_EQ(find<QToolButton>(u"messagesActions"_s).toolTip(), u"Message actions"_s);
    EXPECT_TRUE(find(u"messagesDadav"_s).isVisible());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"conversation_list"_s));

    // Taken before the trigger, so that a reload which follows at once is still seen as an
    // increase.
    const int before = loads;
    menuEntry(u"messagesMarkAllRead"_s)->trigger();
    ASSERT_TRUE(waitFor([&] { return patches().size() == 1; }));
    EXPECT_TRUE(patches().front().jsonBody().contains("last_read_at"));
    EXPECT_TRUE(waitFor([&] { return loads > before; })) << "the list is read again";

    // Row 1 is c2, so a tap on its centre has to lead to "/messages/c2".
    QTest::mouseClick(screen.view().viewport(), Qt::LeftButton, {},
                      screen.view().visualRect(model.index(1)).center());
    EXPECT_TRUE(waitFor([&] { return router->location() == u"/messages/c2"_s; }))
        << router->location().toStdString();
}

TEST_F(MessagesScreenTest, ASwipeSpringsBackOnCancelAndHidesOnDelete) {
    MessagesScreen& screen = open(someConversations());
    ASSERT_TRUE(waitFor([&] { return screen.view().isVisible(); }));
    swipe(screen, u"c2"_s);
    ASSERT_TRUE(waitFor([&] { return find(u"dialogCancel"_s).isVisible(); }));
    click(u"dialogCancel"_s);
    // The row slides back over time, so the offset is checked after the swipe has ended.
    EXPECT_TRUE(waitFor([&] { return !screen.swipe().isSwiping(); }));
    EXPECT_EQ(screen.swipe().offset(screen.model().index(1)), 0);
    EXPECT_EQ(screen.model().rowOf(u"c2"_s), 1);
    EXPECT_TRUE(patches().isEmpty()) << "Cancel writes nothing";

    const int before = loads;
    swipe(screen, u"c2"_s);
    ASSERT_TRUE(waitFor([&] { return find(u"dialogConfirm"_s).isVisible(); }));
    click(u"dialogConfirm"_s);
    ASSERT_TRUE(waitFor([&] { return patches().size() == 1; }));
    EXPECT_TRUE(patches().front().jsonBody().contains("deleted_at"));
    EXPECT_TRUE(patches().front().decodedQuery().endsWith(u"conversation_id=eq.c2"_s));
    // Waiting for the count alone could catch the load halfway; isData() makes sure the new rows
    // have arrived before the model is checked.
    EXPECT_TRUE(waitFor([&] { return loads > before && w.container->read(conversationsProvider).isData(); }));
    EXPECT_EQ(screen.model().rowOf(u"c2"_s), -1);
    EXPECT_EQ(screen.model().rowCount(), 3);
}

TEST_F(MessagesScreenTest, AFailedHideBringsTheRowBack) {
    // The hide is answered with 500 and listRows stays untouched, so the reload after the failure
    // finds c1 again, at its old row 0.
    w.backend.server.on("PATCH", kMembers, ScriptedResponse::json(500, R"({"message":"down"})"));
    MessagesScreen& screen = open(someConversations());
    ASSERT_TRUE(waitFor([&] { return screen.view().isVisible(); }));
    swipe(screen, u"c1"_s);
    ASSERT_TRUE(waitFor([&] { return find(u"dialogConfirm"_s).isVisible(); }));
    click(u"dialogConfirm"_s);
    ASSERT_TRUE(waitFor([&] { return patches().size() == 1; }));
    EXPECT_TRUE(waitFor([&] { return screen.model().rowOf(u"c1"_s) == 0; }));
}

TEST_F(MessagesScreenTest, DeleteAllAsksThenHidesEverythingAndTheMenuGoes) {
    MessagesScreen& screen = open(someConversations());
    ASSERT_TRUE(waitFor([&] { return screen.view().isVisible(); }));
    menuEntry(u"messagesDeleteAll"_s)->trigger();
    ASSERT_TRUE(waitFor([&] { return find(u"dialogCancel"_s).isVisible(); }));
    click(u"dialogCancel"_s);
    (void)test::processEventsUntil([] { return false; }, 50ms);
    // Nothing happens that could be waited for, so the loop runs for a fixed 50 ms before the
    // absence of a write is checked.
    EXPECT_TRUE(patches().isEmpty());

    menuEntry(u"messagesDeleteAll"_s)->trigger();
    ASSERT_TRUE(waitFor([&] { return find(u"dialogConfirm"_s).isVisible(); }));
    click(u"dialogConfirm"_s);
    ASSERT_TRUE(waitFor([&] { return find(u"messagesEmpty"_s).isVisible(); }));
    // One request hides all four conversations. Its query is compared whole, which also proves
    // that it names no single conversation.
    ASSERT_EQ(patches().size(), 1);
    EXPECT_EQ(patches().front().decodedQuery(), u"user_id=eq."_s + test::kScriptedMember)
        << "only the member's own hide marks";
    EXPECT_FALSE(find<QToolButton>(u"messagesActions"_s).isVisible());
}

TEST_F(MessagesScreenTest, EmptyAndFailedLists) {
    // No rows and no failure: the empty page shows and the actions menu is hidden, as there is
    // nothing to mark or delete.
    open({});
    ASSERT_TRUE(waitFor([&] { return find(u"messagesEmpty"_s).isVisible(); }));
    EXPECT_FALSE(find<QToolButton>(u"messagesActions"_s).isVisible());
    EXPECT_TRUE(find(u"messagesEmptyDadav"_s).isVisible());
    EXPECT_TRUE(find(u"messagesYourFriends"_s).isVisible());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"conversation_list_empty"_s));
    click(u"messagesYourFriends"_s);
    EXPECT_TRUE(waitFor([&] { return router->location() == u"/messages/friends"_s; }));

    w.container->notifier(listFails).setState(true);
    ASSERT_TRUE(waitFor([&] { return find(u"messagesError"_s).isVisible(); }));
    EXPECT_EQ(find<QLabel>(u"messagesErrorText"_s).text(), u"Couldn't load your messages."_s);
    const int before = loads;
    // The load recovers and then fails again, so the error page is tested on a second failure too.
    w.container->notifier(listFails).setState(false);
    (void)test::processEventsUntil([] { return false; }, 50ms);
    w.container->notifier(listFails).setState(true);
    ASSERT_TRUE(waitFor([&] { return find(u"messagesError"_s).isVisible(); }));
    // Read once the error page is up, so the next increase comes from the click on "Try again".
    const int failedLoads = loads;
    click(u"messagesRetry"_s);
    EXPECT_TRUE(waitFor([&] { return loads > failedLoads; })) << "Try again reads the list again";
    EXPECT_GT(loads, before);
}

} // namespace
} // namespace dadav
