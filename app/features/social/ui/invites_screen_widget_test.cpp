// SPDX-License-Identifier: GPL-3.0-or-later
// The invites screen and the accept screen offscreen: the editor's fields, counter and button, the
// link box and status, the account guard, and where an acceptance leads.
#include "features/social/ui/accept_invite_screen.h"
#include "features/social/ui/invites_screen.h"

#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "features/social/invite_editor.h"
#include "shared/snack_bar.h"
#include "shared/toggle_switch.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::kScriptedMember;
using test::ScriptedResponse;

// Runs the invites and accept screens in a scripted window, where canned HTTP replies stand in for
// the backend. A test scripts its replies, shows a screen, works the widgets by object name, and
// then checks the labels, the request bodies or the router's location. Replies arrive through the
// event loop, so results that depend on one are polled with waitFor, while effects of typing are
// checked directly. The fixture's router is the one the screens receive, so a test sees where they
// navigate.
const QString kInvites = u"/api/invites"_s;
const QString kAccept = u"/api/invites/accept"_s;

// Builds a router that already stands at /profile/gifts. The vault and friends pages are there
// because the accept screen leads to them, and a route has to exist for location() to reach it.
std::shared_ptr<Router> invitesRouter() {
    std::vector<std::vector<Route>> branches(1);
    branches[0].push_back(routes::page(u"/vault"_s, u"VaultScreen"_s));
    branches[0].push_back(routes::page(u"/messages/friends"_s, u"FriendsScreen"_s));
    branches[0].push_back(routes::page(u"/profile/gifts"_s, u"InvitesScreen"_s));
    std::vector<Route> top;
    top.push_back(routes::page(u"/invite/:token"_s, u"AcceptInviteScreen"_s));
    RouterOptions options;
    options.initialLocation = u"/profile/gifts"_s;
    auto router = std::make_shared<Router>(RouteTable(std::move(top), std::move(branches)), options);
    router->start();
    return router;
}

class InvitesScreenTest : public test::WidgetTest {
protected:
    InvitesScreenTest()
        : w(kScriptedMember, {overrideWithValue(routerProvider, router)}) {}

    // Gives an empty string while no snack bar host exists, so a waitFor can poll it before the
    // first message appears.
    [[nodiscard]] QString snack(QWidget& screen) const {
        const SnackBarHost* host = SnackBarHost::find(&screen);
        return host ? host->currentText() : QString();
    }

    // Has to stay declared before w: members are initialised in declaration order, and w's
    // initialiser hands this pointer to the container.
    std::shared_ptr<Router> router = invitesRouter();
    test::ScriptedWindow w;
};

// Follows the plain link path: no address field, a trimmed note in the request, the link box
// without a status line, and the clipboard after copying.
TEST_F(InvitesScreenTest, ALinkInviteShowsTheLinkWithoutStatusAndCopies) {
    w.site.on("POST", kInvites,
              ScriptedResponse::json(200, R"({"url":"https://dadav.example/invite/0f3c9a1e77b2"})"));
    InvitesScreen& screen =
        showFilling([&](QWidget* parent) { return new InvitesScreen(*w.container, parent); });
    ASSERT_TRUE(waitFor([&] { return find<QPushButton>(u"invitesInvite"_s).isVisible(); }));
    // The field itself is not hidden, its row is; isVisible also answers false when a parent is
    // hidden. The same holds for the link inside its box.
    EXPECT_FALSE(find<QWidget>(u"invitesEmail"_s).isVisible());
    EXPECT_FALSE(find<QWidget>(u"invitesLink"_s).isVisible());
    EXPECT_EQ(find<QPushButton>(u"invitesInvite"_s).text(), u"Generate invite link"_s);
    EXPECT_EQ(find<QLabel>(u"invitesNoteCounter"_s).text(), u"0/280"_s);

    // Two blanks on either side must not count: 23 characters are typed and the counter shows 19.
    type(u"invitesNote"_s, u"  See you at the show  "_s);
    EXPECT_EQ(find<QLabel>(u"invitesNoteCounter"_s).text(), u"19/280"_s);
    click(u"invitesInvite"_s);
    ASSERT_TRUE(waitFor([&] { return find<QWidget>(u"invitesLink"_s).isVisible(); }));
    // Comparing the whole body also shows that no email key is sent while the switch is off.
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"message":"See you at the show"})"));
    // The label may draw a long link shortened, so the check uses the accessible name, which
    // carries it in full.
    EXPECT_EQ(find<QWidget>(u"invitesLink"_s).accessibleName(),
              u"https://dadav.example/invite/0f3c9a1e77b2"_s);
    EXPECT_FALSE(find<QLabel>(u"invitesStatus"_s).isVisible());
    EXPECT_TRUE(find<QPushButton>(u"invitesInvite"_s).isEnabled());
    EXPECT_TRUE(test::renderGalleryShot(screen, u"invites"_s));

    click(u"invitesCopyLink"_s);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"https://dadav.example/invite/0f3c9a1e77b2"_s);
    EXPECT_TRUE(waitFor([&] { return snack(screen) == u"Link copied"_s; }));
}

// Covers two different brakes: a malformed address leaves the button enabled and is refused on
// click, while a note that is too long disables the button.
TEST_F(InvitesScreenTest, EmailInvitesCheckTheAddressAndTheNoteLimitsTheButton) {
    w.site.on(
        "POST", kInvites,
        ScriptedResponse::json(200, R"({"url":"https://dadav.example/invite/1","warning":"unconfirmed"})"));
    InvitesScreen& screen =
        showFilling([&](QWidget* parent) { return new InvitesScreen(*w.container, parent); });
    ASSERT_TRUE(waitFor([&] { return find<ToggleSwitch>(u"invitesSendByEmail"_s).isVisible(); }));
    click(u"invitesSendByEmail"_s);
    ASSERT_TRUE(waitFor([&] { return find<QLineEdit>(u"invitesEmail"_s).isVisible(); }));
    EXPECT_EQ(find<QPushButton>(u"invitesInvite"_s).text(), u"Send email invite"_s);

    type(u"invitesEmail"_s, u"ann@example"_s);
    click(u"invitesInvite"_s);
    EXPECT_TRUE(waitFor([&] { return snack(screen) == kInviteEmailInvalid; }));
    // The refusal has to come before any request goes out, not from the server's reply.
    EXPECT_TRUE(w.site.requestsTo(kInvites).isEmpty());

    // One character over the limit of 280, then exactly 280 below, which pins the limit as
    // inclusive. The labels follow in the same call, so no wait is needed.
    find<QPlainTextEdit>(u"invitesNote"_s).setPlainText(QString(281, u'x'));
    EXPECT_TRUE(find<QLabel>(u"invitesNoteError"_s).isVisible());
    EXPECT_EQ(find<QLabel>(u"invitesNoteError"_s).text(), kInviteNoteShorten);
    EXPECT_EQ(find<QLabel>(u"invitesNoteCounter"_s).text(), u"281/280"_s);
    EXPECT_FALSE(find<QPushButton>(u"invitesInvite"_s).isEnabled());
    find<QPlainTextEdit>(u"invitesNote"_s).setPlainText(QString(280, u'x'));
    EXPECT_FALSE(find<QLabel>(u"invitesNoteError"_s).isVisible());
    EXPECT_TRUE(find<QPushButton>(u"invitesInvite"_s).isEnabled());

    find<QLineEdit>(u"invitesEmail"_s).setText(u" Ann@Example.COM "_s);
    click(u"invitesInvite"_s);
    ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"invitesStatus"_s).isVisible(); }));
    EXPECT_EQ(find<QLabel>(u"invitesStatus"_s).text(), kInviteEmailUnconfirmed);
    EXPECT_EQ(w.site.last().jsonBody().at("email"), "ann@example.com");
    EXPECT_TRUE(find<QWidget>(u"invitesLink"_s).isVisible()) << "the link shows next to the warning";
}

// Signing out has to clear the editor pointer as well as the page, or the unsent draft could
// outlive the session.
TEST_F(InvitesScreenTest, SigningOutDropsTheEditorWithItsFields) {
    InvitesScreen& screen =
        showFilling([&](QWidget* parent) { return new InvitesScreen(*w.container, parent); });
    ASSERT_TRUE(waitFor([&] { return find<QPlainTextEdit>(u"invitesNote"_s).isVisible(); }));
    type(u"invitesNote"_s, u"draft"_s);
    ASSERT_NE(screen.editor(), nullptr);
    test::runTask(w.backend.client->auth().signOut());
    ASSERT_TRUE(waitFor([&] {
        // findChild returns null until the signed-out page is built, which lets the poll carry on.
        auto* text = root().findChild<QLabel*>(u"invitesSignedOut"_s);
        return text && text->isVisible();
    }));
    EXPECT_EQ(find<QLabel>(u"invitesSignedOut"_s).text(), u"Sign in to invite a collector."_s);
    EXPECT_EQ(screen.editor(), nullptr);
}

// Switches straight from one member to another and checks that neither the draft nor the finished
// link crosses over.
TEST_F(InvitesScreenTest, AnotherMemberGetsAFreshEditor) {
    const QString other = u"22222222-2222-4222-8222-222222222222"_s;
    w.site.on("POST", kInvites, ScriptedResponse::json(200, R"({"url":"https://dadav.example/invite/1"})"));
    InvitesScreen& screen =
        showFilling([&](QWidget* parent) { return new InvitesScreen(*w.container, parent); });
    ASSERT_TRUE(waitFor([&] { return find<QPlainTextEdit>(u"invitesNote"_s).isVisible(); }));
    type(u"invitesNote"_s, u"draft"_s);
    click(u"invitesInvite"_s);
    ASSERT_TRUE(waitFor([&] { return find<QWidget>(u"invitesLink"_s).isVisible(); }));

    // The reply carries a session for the other member, so verifying the code changes the account
    // without a sign-out in between.
    w.backend.server.on("POST", u"/auth/v1/verify"_s,
                        ScriptedResponse::json(200, w.backend.sessionJson({.member = other})));
    (void)test::runTask(w.backend.client->auth().verifyEmailOtp(u"other@example.com"_s, u"123456"_s));
    // The editor is tested for null first, since it may be missing for a moment during the switch.
    ASSERT_TRUE(waitFor([&] { return screen.editor() && screen.editor()->memberId() == other; }));
    // The first member's page is hidden at once and deleted a turn later: until then it holds a
    // note of the same name.
    ASSERT_TRUE(waitFor([&] {
        const auto notes = root().findChildren<QPlainTextEdit*>(u"invitesNote"_s);
        return notes.size() == 1 && notes.front()->isVisible();
    }));
    EXPECT_TRUE(find<QPlainTextEdit>(u"invitesNote"_s).toPlainText().isEmpty());
    EXPECT_FALSE(find<QWidget>(u"invitesLink"_s).isVisible()) << "the link stayed with its member";
}

// Shows the accept screen twice: a 409 keeps the viewer on the screen with the server's message,
// and a success moves on to the friends page.
TEST_F(InvitesScreenTest, AnAcceptedInviteLeadsToFriendsAndARefusalSaysWhy) {
    w.site.onceThen(
        "POST", kAccept,
        ScriptedResponse::json(409, R"({"error":"invite_used","message":"This invite was already used."})"));
    showFilling([&](QWidget* parent) { return new AcceptInviteScreen(*w.container, u"tok-1"_s, parent); });
    ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"acceptInviteFailed"_s).isVisible(); }));
    EXPECT_EQ(find<QLabel>(u"acceptInviteMessage"_s).text(), u"This invite was already used."_s);
    EXPECT_FALSE(find<QWidget>(u"acceptInviteBusy"_s).isVisible());
    click(u"acceptInviteGoToVault"_s);
    EXPECT_TRUE(waitFor([&] { return router->location() == u"/vault"_s; }));

    // The router still stands at /vault from the refusal, so arriving at /messages/friends can
    // only come from this second screen.
    w.site.on("POST", kAccept, ScriptedResponse::json(200, R"({"ok":true})"));
    showFilling([&](QWidget* parent) { return new AcceptInviteScreen(*w.container, u"tok-2"_s, parent); });
    EXPECT_TRUE(waitFor([&] { return router->location() == u"/messages/friends"_s; }));
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"token":"tok-2"})"));
}

} // namespace
} // namespace dadav
