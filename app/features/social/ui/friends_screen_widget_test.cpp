// SPDX-License-Identifier: GPL-3.0-or-later
// The friends screen offscreen: its sections and tiles, the empty and failed states, and each
// action with what it sends, asks and shows.
#include "features/social/ui/friends_screen.h"

#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "features/social/social_providers.h"
#include "features/social/ui/friends_model.h"
#include "shared/snack_bar.h"
#include "testing/accessible_tree.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::kScriptedMember;
using test::ScriptedResponse;

// Drives a real FriendsScreen against scripted servers and a small router. Each test scripts the
// friendship rows with answer(), calls open(), and waits for a page to become visible before it
// touches tiles. Actions go in through mouse clicks, accessible presses or direct calls, and are
// checked by the requests recorded, the model's roles, the router's location and the texts shown.
// Friendship reads and deletes go to the backend server, while answers and conversations go to the
// site server.
const QString kFriendships = u"/rest/v1/friendships"_s;

// Builds the pages these tests can navigate to and starts at the friends page, so a test can tell
// navigation from none by comparing the location.
std::shared_ptr<Router> friendsRouter() {
    std::vector<std::vector<Route>> branches(1);
    branches[0].push_back(routes::page(
        u"/messages"_s, u"MessagesScreen"_s, {},
        {routes::page(u"friends"_s, u"FriendsScreen"_s), routes::page(u":id"_s, u"ConversationScreen"_s)}));
    branches[0].push_back(routes::page(u"/u/:handle"_s, u"PublicProfileScreen"_s));
    branches[0].push_back(routes::page(u"/profile/gifts"_s, u"InvitesScreen"_s));
    RouterOptions options;
    options.initialLocation = u"/messages/friends"_s;
    auto router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
    router->start();
    return router;
}

// A friendship row as the member's read answers it; `mine` says who asked.
std::string row(const char* id, const char* other, const char* status, bool mine) {
    const std::string me = kScriptedMember.toStdString();
    // `mine` swaps the two ids: row("f-in", "u-ann", "pending", false) has u-ann as requester and
    // the scripted member as addressee, which makes it an incoming request. With true the same
    // status becomes a request of one's own.
    return std::string(R"({"id":")") + id + R"(","requester_id":")" + (mine ? me : other) +
           R"(","addressee_id":")" + (mine ? other : me) + R"(","status":")" + status + R"("})";
}

class FriendsScreenTest : public test::WidgetTest {
protected:
    FriendsScreenTest()
        : w(kScriptedMember, {overrideWithValue(routerProvider, router)}) {
        // The profiles cover the naming cases: u-ann has handle and display name, u-bo has no
        // handle, u-cy has no display name. An id that is absent here, such as u-zed, stands for a
        // member whose profile cannot be found.
        w.backend.server.on("POST", u"/rest/v1/rpc/related_profiles"_s, ScriptedResponse::json(200, R"([
            {"id":"u-ann","handle":"ann","display_name":"Ann Blade","avatar_url":null},
            {"id":"u-bo","handle":null,"display_name":"Bo","avatar_url":"https://tracker.example/p.png"},
            {"id":"u-cy","handle":"cy","display_name":null,"avatar_url":null}])"));
    }

    // Scripts the next friendship reads and can be called again to change them midway. The body
    // starts as "[", so its size is 1 before the first row and a comma is added from the second
    // row on.
    void answer(const std::vector<std::string>& rows) {
        std::string body = "[";
        for (const std::string& r : rows)
            body += (body.size() > 1 ? "," : "") + r;
        w.backend.server.on("GET", kFriendships,
                            ScriptedResponse::json(200, QByteArray::fromStdString(body + "]")));
    }

    // Creates the screen inside the test window. The constructor starts listening to the provider
    // at once, so answer() has to come before this call.
    FriendsScreen& open() {
        FriendsScreen& screen =
            showFilling([&](QWidget* parent) { return new FriendsScreen(*w.container, parent); });
        checkModel(screen.model());
        return screen;
    }

    // Lists the accessible text of the rows from top to bottom, captions included, so one
    // comparison covers order, grouping and wording.
    [[nodiscard]] QStringList rows(const FriendsScreen& screen) const {
        QStringList shown;
        for (int r = 0; r < screen.model().rowCount(); ++r)
            shown << screen.model().index(r).data(Qt::AccessibleTextRole).toString();
        return shown;
    }

    // Presses the middle of a painted button with a real mouse event, so the click takes the full
    // path through eventFilter() and clicked(). The list must already be laid out, since the point
    // comes from visualRect().
    void clickControl(FriendsScreen& screen, int row, bool second) {
        QListView& list = screen.list();
        const QRect rect = list.visualRect(screen.model().index(row));
        const QPoint at = second ? FriendsDelegate::secondButton(rect, screen.model().kind(row)).center()
                                 : FriendsDelegate::firstButton(rect).center();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
    }

    // Counts the friendship requests that are not reads. Here those are the deletes, so a write
    // with another method would be counted as well.
    [[nodiscard]] int deletes() const {
        return int(w.backend.server.requestsTo(kFriendships).size()) - gets();
    }
    [[nodiscard]] int gets() const {
        int count = 0;
        for (const auto& r : w.backend.server.requestsTo(kFriendships))
            count += r.method == "GET" ? 1 : 0;
        return count;
    }

    // Declared before `w` on purpose: members are initialised in declaration order, and the
    // constructor passes this router into the window's overrides.
    std::shared_ptr<Router> router = friendsRouter();
    test::ScriptedWindow w;
};

TEST_F(FriendsScreenTest, SectionsComeInTheirOrderWithTheirTiles) {
    // The rows arrive in mixed order and include a declined friendship, which must not appear in
    // the list.
    answer({row("f-out", "u-cy", "pending", true), row("f-bo", "u-bo", "accepted", false),
            row("f-gone", "u-ann", "declined", true), row("f-in", "u-ann", "pending", false),
            row("f-nobody", "u-zed", "accepted", true)});
    FriendsScreen& screen = open();
    ASSERT_TRUE(waitFor([&] { return find<QListView>(u"friendsList"_s).isVisible(); }));
    // The names show the fallbacks: u-cy appears by handle, and u-zed, without a profile, as
    // "Collector".
    EXPECT_EQ(rows(screen), (QStringList{u"REQUESTS"_s, u"Ann Blade, Wants to connect"_s, u"FRIENDS"_s,
                                         u"Bo"_s, u"Collector"_s, u"PENDING"_s, u"cy, Request sent"_s}));
    // Row 3 is u-bo: the REQUESTS caption is row 0, its tile row 1 and the FRIENDS caption row 2.
    EXPECT_FALSE(screen.model().index(3).data(FriendsModel::TappableRole).toBool())
        << "no handle, no profile";
    EXPECT_TRUE(test::renderGalleryShot(screen, u"friends"_s));

    // Calling open() directly tests its own check for a missing handle; the location has to stay
    // unchanged.
    screen.open(3);
    EXPECT_EQ(router->location(), u"/messages/friends"_s);
}

TEST_F(FriendsScreenTest, EmptyAndFailedStates) {
    // The reply is not empty, but its one friendship is declined, so the empty page must come from
    // the sections and not from the number of rows.
    answer({row("f-gone", "u-ann", "declined", true)});
    open();
    ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"friendsEmpty"_s).isVisible(); }));
    EXPECT_EQ(find<QLabel>(u"friendsEmpty"_s).text(), kFriendsEmpty);

    // The failure follows a successful read, which checks that the error page wins over the list
    // state shown before.
    w.backend.server.on("GET", kFriendships, ScriptedResponse::json(500, "{}"));
    w.container->invalidate(friendsProvider);
    ASSERT_TRUE(waitFor([&] { return root().findChild<QLabel*>(u"errorStateText"_s) != nullptr; }));
    EXPECT_EQ(find<QLabel>(u"errorStateText"_s).text(), kFriendsLoadFailed);
    // The good reply is scripted before the retry is pressed, because the press invalidates the
    // provider and starts a new read.
    answer({row("f-in", "u-ann", "pending", false)});
    click(u"errorStateRetry"_s);
    ASSERT_TRUE(waitFor([&] { return find<QListView>(u"friendsList"_s).isVisible(); }));
    EXPECT_EQ(find<QListView>(u"friendsList"_s).model()->rowCount(), 2)
        << "only the REQUESTS caption and its tile";
}

TEST_F(FriendsScreenTest, AnswersMessagesAndCancelsSendOnceEach) {
    answer({row("f-in", "u-ann", "pending", false), row("f-bo", "u-bo", "accepted", false),
            row("f-out", "u-cy", "pending", true)});
    FriendsScreen& screen = open();
    ASSERT_TRUE(waitFor([&] { return find<QListView>(u"friendsList"_s).isVisible(); }));

    w.site.on("POST", u"/api/friends/respond"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    // Taken before the click, so the later comparison proves a new read and not the one that
    // filled the list.
    const int before = gets();
    // Row 1 is the request tile under its caption, and the first button is Accept, hence
    // accept:true in the body checked below.
    clickControl(screen, 1, false);
    ASSERT_TRUE(waitFor([&] { return w.site.requestsTo(u"/api/friends/respond"_s).size() == 1; }));
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"friendship_id":"f-in","accept":true})"));
    EXPECT_TRUE(waitFor([&] { return gets() > before; })) << "the list is read again";

    // The delay keeps the first delete running while the second click arrives; with an instant
    // reply the busy flag might be gone by then.
    w.backend.server.on("DELETE", kFriendships,
                        ScriptedResponse{.status = 204, .delay = std::chrono::milliseconds(300)});
    // Looked up by id, since the list was read again after the answer. The scripted rows have not
    // changed, so the tile is still there.
    const int pending = screen.model().rowOf(u"f-out"_s);
    clickControl(screen, pending, true);
    clickControl(screen, pending, true);
    EXPECT_TRUE(screen.model().index(pending).data(FriendsModel::BusyRole).toBool());
    // The scripted read still returns f-out, so the row stays and the end of the request shows in
    // its busy flag.
    ASSERT_TRUE(waitFor([&] { return !screen.model().isBusy(u"f-out"_s); }));
    EXPECT_EQ(deletes(), 1) << "a second Cancel while one runs sends nothing";

    w.site.on("POST", u"/api/conversations"_s, ScriptedResponse::json(200, R"({"id":"c 9"})"));
    clickControl(screen, screen.model().rowOf(u"f-bo"_s), false);
    // The conversation id holds a space, so the expected location has it percent-encoded: "c 9"
    // becomes c%209.
    ASSERT_TRUE(waitFor([&] { return router->location() == u"/messages/c%209"_s; }))
        << router->location().toStdString();
    // The body must name the member u-bo and not the friendship f-bo.
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"member_ids":["u-bo"]})"));
}

// Each tile's painted buttons are on the accessibility tree by name and press as the clicks do; a
// caption has none.
TEST_F(FriendsScreenTest, TheTilesButtonsAreOnTheAccessibilityTree) {
    answer({row("f-in", "u-ann", "pending", false), row("f-bo", "u-bo", "accepted", false),
            row("f-out", "u-cy", "pending", true)});
    open();
    ASSERT_TRUE(waitFor([&] { return find<QListView>(u"friendsList"_s).isVisible(); }));
    QStringList names;
    for (const test::AccessibleControl& control : test::accessibleControls(find(u"friendsList"_s)))
        names << control.name;
    // A tile is followed by its buttons, left to right in the order rowActions() returns them, and
    // the captions stand without any.
    EXPECT_EQ(names, (QStringList{u"REQUESTS"_s, u"Ann Blade, Wants to connect"_s, u"Accept Ann Blade"_s,
                                  u"Decline Ann Blade"_s, u"FRIENDS"_s, u"Bo"_s, u"Message Bo"_s,
                                  u"Remove friend Bo"_s, u"PENDING"_s, u"cy, Request sent"_s,
                                  u"Cancel request to cy"_s}));

    w.site.on("POST", u"/api/friends/respond"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    const int before = gets();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&find(u"friendsList"_s));
    // The first child(1) is row 1, the request tile; the second is its button at index 1, Decline.
    // That is why the body below has accept:false.
    list->child(1)->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitFor([&] { return w.site.requestsTo(u"/api/friends/respond"_s).size() == 1; }));
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"friendship_id":"f-in","accept":false})"));
    // The answer's follow-up read finishes before the window goes.
    EXPECT_TRUE(waitFor([&] { return gets() > before; }));
}

TEST_F(FriendsScreenTest, RemovingAsksFirstAndAFailureKeepsTheFriend) {
    answer({row("f-bo", "u-bo", "accepted", false)});
    FriendsScreen& screen = open();
    ASSERT_TRUE(waitFor([&] { return find<QListView>(u"friendsList"_s).isVisible(); }));

    // Row 0 is the FRIENDS caption, so row 1 is the friend, and its second button is the removal.
    clickControl(screen, 1, true);
    ASSERT_TRUE(waitFor([&] {
        auto* cancel = root().findChild<QPushButton*>(u"dialogCancel"_s);
        return cancel && cancel->isVisible();
    }));
    press(u"dialogCancel"_s, Qt::Key_Escape);
    // Waits until the first dialog is gone, so the next click reaches the list and the later
    // search for a confirm button finds the new dialog.
    ASSERT_TRUE(waitFor([&] { return root().findChild<QPushButton*>(u"dialogCancel"_s) == nullptr; }));
    EXPECT_EQ(deletes(), 0) << "dismissed: nothing removed";

    // From here a delete fails, which tests the path after confirmation where the error is
    // reported and the list is not read again.
    w.backend.server.on("DELETE", kFriendships, ScriptedResponse::json(500, R"({"message":"down"})"));
    clickControl(screen, 1, true);
    ASSERT_TRUE(waitFor([&] {
        auto* confirm = root().findChild<QPushButton*>(u"dialogConfirm"_s);
        return confirm && confirm->isVisible();
    }));
    EXPECT_EQ(find<QPushButton>(u"dialogConfirm"_s).text(), u"Remove friend"_s);
    click(u"dialogConfirm"_s);
    ASSERT_TRUE(waitFor([&] {
        const SnackBarHost* host = SnackBarHost::find(&screen);
        return host && host->currentText() == kRemoveFriendFailed;
    }));
    // One delete in total: the dismissed dialog sent none, and the failed one is not repeated.
    EXPECT_EQ(deletes(), 1);
    EXPECT_EQ(screen.model().rowOf(u"f-bo"_s), 1) << "the friend stays";
    // Can be checked without waiting: remove() reports the failure and clears the flag with no
    // await in between, so the flag is already down when the message is seen.
    EXPECT_FALSE(screen.model().isBusy(u"f-bo"_s)) << "both buttons work again";
}

} // namespace
} // namespace dadav
