// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/auth/ui/login_screen.h"

#include "core/platform/haptics.h"
#include "features/auth/auth_test_harness.h"
#include "features/auth/login_controller.h"
#include "features/auth/sign_in_error_text.h"
#include "features/auth/ui/keyring_wait_note.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/widget_test.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>

namespace dadav {
namespace {

using test::ScriptedResponse;
using namespace std::chrono_literals;

// The two paths serve twice: to script the server's replies and to look up the requests it
// received. A mismatch with the client's paths would break both.
const QString kSend = QStringLiteral("/auth/v1/otp");
const QString kCheck = QStringLiteral("/auth/v1/verify");

// Runs the real screen over a scripted server. The constructor makes both sending and checking a
// code succeed; a test that needs another outcome scripts the same path again before its click,
// then drives the controls by their keys and reads back the label texts, the requests received and
// the signed-in member.
class LoginScreenTest : public test::WidgetTest {
protected:
    LoginScreenTest() {
        backend.server.on("POST", kSend, ScriptedResponse::json(200, "{}"));
        backend.server.on("POST", kCheck, ScriptedResponse::json(200, backend.sessionJson()));
    }

    LoginScreen& showScreen() {
        return show(std::make_unique<LoginScreen>(auth.repository(), auth.haptics()));
    }
    // Returns the text whether or not the label is on view, so a test that cares about what the
    // member sees has to ask errorShown too.
    [[nodiscard]] QString errorText() const { return find<QLabel>(QStringLiteral("login_error")).text(); }
    [[nodiscard]] bool errorShown() const { return find<QLabel>(QStringLiteral("login_error")).isVisible(); }

    // The client starts without a member, so backend.member() turning into the scripted one proves
    // a sign-in. The order of these two fields matters: auth is built from backend.client, and
    // members are initialized in the order of declaration.
    test::ScriptedBackend backend{{.member = {}}};
    test::AuthHarness auth{backend.client};
};

TEST_F(LoginScreenTest, EveryControlHasAKeyAndANameAndTabFollowsTheReadingOrder) {
    showScreen();
    // Both lists are in reading order, which tabsThrough takes as the expected Tab order; a
    // control added to a stage belongs at its place here.
    const QStringList signIn{QStringLiteral("login_channel_email"), QStringLiteral("login_channel_phone"),
                             QStringLiteral("login_contact"), QStringLiteral("login_send")};
    const QStringList code{QStringLiteral("login_code"), QStringLiteral("login_verify"),
                           QStringLiteral("login_use_different_contact")};
    for (const QString& key : signIn + code)
        EXPECT_FALSE(find(key).accessibleName().isEmpty()) << key.toStdString();
    EXPECT_FALSE(errorShown());

    // Focuses the first control, then presses Tab on each one and expects the next to have the
    // focus: four keys make three presses. Where Tab leads from the last control is not checked.
    auto tabsThrough = [this](const QStringList& keys) {
        find(keys.first()).setFocus(Qt::TabFocusReason);
        for (qsizetype i = 1; i < keys.size(); ++i) {
            press(keys[i - 1], Qt::Key_Tab);
            EXPECT_TRUE(find(keys[i]).hasFocus()) << "after " << keys[i - 1].toStdString();
        }
    };
    tabsThrough(signIn);

    // The code stage has to be reached before its order can be walked, because hidden widgets do
    // not take the focus.
    type(QStringLiteral("login_contact"), QStringLiteral("collector@example.com"));
    click(QStringLiteral("login_send"));
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("login_code")).isVisible(); }));
    EXPECT_TRUE(find(QStringLiteral("login_code")).hasFocus());
    EXPECT_FALSE(find(QStringLiteral("login_contact")).isVisible());
    tabsThrough(code);
}

// The contact field takes the typing as soon as the screen shows, also when the screen is placed
// into a window that was already shown, as the router does after a sign-out.
TEST_F(LoginScreenTest, TheContactFieldTakesTheFocusWhenTheScreenShows) {
    auto window = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(window.get());
    auto* before = new QPushButton(QStringLiteral("Elsewhere"), window.get());
    column->addWidget(before);
    // The window passes to the fixture here, but column and before stay usable, as they are owned
    // by the window and live as long as it does.
    QWidget& shown = show(std::move(window));
    // Focus is first put elsewhere and waited for, so that the window is active and the contact
    // field cannot have had the focus from the start.
    before->setFocus();
    ASSERT_TRUE(waitFor([&] { return before->hasFocus(); }));
    before->hide();
    // Qt shows a widget added to the layout of a visible window from the event loop, not within
    // this call, so the focus has to be waited for.
    column->addWidget(new LoginScreen(auth.repository(), auth.haptics(), &shown));
    EXPECT_TRUE(waitFor([&] { return find(QStringLiteral("login_contact")).hasFocus(); }));
}

TEST_F(LoginScreenTest, EnterSendsAndVerifiesAndTheCodeLineShowsThePhoneAsTyped) {
    showScreen();
    click(QStringLiteral("login_channel_phone"));
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("login_send")).text(), QStringLiteral("Text me a code"));
    type(QStringLiteral("login_contact"), QStringLiteral("(555) 123-4567"));
    press(QStringLiteral("login_contact"), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("login_code")).isVisible(); }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("login_sent_to")).text(),
              QStringLiteral("We sent a 6-digit code to\n(555) 123-4567"));
    // Only the request carries the normalized number: (555) 123-4567 goes out as +15551234567,
    // while the label above keeps the typed form.
    EXPECT_EQ(backend.server.requestsTo(kSend).at(0).jsonBody().at("phone"), "+15551234567");

    type(QStringLiteral("login_code"), QStringLiteral("1234567")); // one past the field's six
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("login_code")).text(), QStringLiteral("123456"));
    press(QStringLiteral("login_code"), Qt::Key_Return);
    // Signing in does not take the screen away by itself, which is why the way back to the contact
    // stage can still be tried below.
    ASSERT_TRUE(waitFor([&] { return backend.member() == test::kScriptedMember; }));
    EXPECT_EQ(backend.server.requestsTo(kCheck).at(0).jsonBody().at("token"), "123456");

    // Going back keeps what was typed, clears the code and shows the contact stage again.
    click(QStringLiteral("login_use_different_contact"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("login_contact")).text(), QStringLiteral("(555) 123-4567"));
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("login_code")).text().isEmpty());
    EXPECT_TRUE(find(QStringLiteral("login_contact")).hasFocus());
}

TEST_F(LoginScreenTest, TheBusyStateClearsWhenTheServiceCannotBeReached) {
    // A harness of its own points at a closed port, so the send fails at the connection and the
    // fixture's scripted replies play no part.
    test::AuthHarness closed(test::AuthHarness::closedPortUrl(), QStringLiteral("anon-key"));
    show(std::make_unique<LoginScreen>(closed.repository(), closed.haptics()));

    type(QStringLiteral("login_contact"), QStringLiteral("collector@example.com"));
    click(QStringLiteral("login_send"));
    // The same button is followed through the whole attempt. Its busy state is read right after
    // the click, before the wait below lets the failure arrive.
    auto& send = find<QAbstractButton>(QStringLiteral("login_send"));
    EXPECT_FALSE(send.isEnabled());
    EXPECT_TRUE(send.text().isEmpty()); // the spinner shows instead
    ASSERT_TRUE(waitFor([&] { return send.isEnabled(); }));
    EXPECT_EQ(send.text(), QStringLiteral("Email me a code"));
    EXPECT_TRUE(errorShown());
    // Only the presence of a message is checked here, not its wording.
    EXPECT_FALSE(errorText().isEmpty());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("login_contact")).text(),
              QStringLiteral("collector@example.com"));
    EXPECT_TRUE(find(QStringLiteral("login_contact")).isVisible());
}

// The secret store holds the verifier and then the session; while it is slow to answer (its own
// prompt may be open) the screen says what it waits for, and takes nothing of what was typed.
TEST_F(LoginScreenTest, TheKeyringLineShowsOnlyWhileTheSecretStoreWaitsAndKeepsWhatWasTyped) {
    LoginScreen& screen = showFilling(
        [this](QWidget* parent) { return new LoginScreen(auth.repository(), auth.haptics(), parent); });
    const QString line = QStringLiteral("login_keyring_wait");
    auto& note = find<QLabel>(line);
    EXPECT_FALSE(note.isVisible());
    EXPECT_EQ(note.text(), kKeyringWaitText);
    EXPECT_FALSE(note.accessibleName().isEmpty());

    // With the store held, the send stalls at its first step, saving the verifier, and stays there
    // until the release.
    backend.store->holdOperations();
    type(QStringLiteral("login_contact"), QStringLiteral("collector@example.com"));
    click(QStringLiteral("login_send"));
    // The clock moves only by hand, so the limit is tested exactly: one millisecond short of
    // kWaitingAfter shows nothing, and the next one brings up the line.
    backend.clock.advance(SessionStore::kWaitingAfter - 1ms);
    // Lets whatever is already due run, so that the line's absence is a result and not just work
    // that has not happened yet.
    test::drainEvents();
    EXPECT_FALSE(note.isVisible()); // a store that answers within the moment shows nothing
    backend.clock.advance(1ms);
    ASSERT_TRUE(waitFor([&] { return note.isVisible(); }));
    // The request must not go out before the verifier is stored; otherwise a code could arrive
    // that the client has no verifier for.
    EXPECT_TRUE(backend.server.requestsTo(kSend).isEmpty());
    EXPECT_FALSE(find(QStringLiteral("login_send")).isEnabled());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("login_contact")).text(),
              QStringLiteral("collector@example.com"));
    EXPECT_TRUE(test::renderGalleryShot(screen, QStringLiteral("login_keyring_wait")));

    // After the release the send finishes without a second click, and the count of one below shows
    // that waiting did not send it twice.
    backend.store->releaseOperations();
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("login_code")).isVisible(); }));
    EXPECT_FALSE(note.isVisible());
    EXPECT_EQ(backend.server.requestsTo(kSend).size(), 1);
    EXPECT_EQ(find<QLabel>(QStringLiteral("login_sent_to")).text(),
              QStringLiteral("We sent a 6-digit code to\ncollector@example.com"));

    // The session is written to the store once the code is verified.
    backend.store->holdOperations();
    type(QStringLiteral("login_code"), QStringLiteral("123456"));
    click(QStringLiteral("login_verify"));
    // The client takes the session as it starts writing it.
    ASSERT_TRUE(waitFor([&] { return backend.member() == test::kScriptedMember; }));
    // Taken while the session's write is still held, so that write is not in it; the release has
    // to add exactly one.
    const int writes = backend.store->writeCount();
    backend.clock.advance(SessionStore::kWaitingAfter);
    ASSERT_TRUE(waitFor([&] { return note.isVisible(); }));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("login_code")).text(), QStringLiteral("123456"));
    EXPECT_TRUE(find(QStringLiteral("login_code")).isVisible());
    backend.store->releaseOperations();
    ASSERT_TRUE(waitFor([&] { return !note.isVisible(); }));
    EXPECT_EQ(backend.store->writeCount(), writes + 1);
    EXPECT_FALSE(errorShown());
}

TEST_F(LoginScreenTest, GalleryOfBothStagesAndOfTheErrorText) {
    LoginScreen& screen = showScreen();
    // The contact goes in through the controller instead of the keyboard, and the screen picks it
    // up because it renders the controller's state.
    screen.controller().setContact(QStringLiteral("collector@example.com"));
    EXPECT_TRUE(test::renderGalleryShot(screen, QStringLiteral("login_sign_in")));

    // Scripting the path again replaces the fixture's immediate reply. The delay of one second
    // keeps the button busy long enough for the shot of the sending state.
    backend.server.on("POST", kSend,
                      ScriptedResponse{.status = 200, .body = "{}", .delay = std::chrono::seconds(1)});
    click(QStringLiteral("login_send"));
    EXPECT_TRUE(test::renderGalleryShot(screen, QStringLiteral("login_sending")));
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("login_code")).isVisible(); }));
    type(QStringLiteral("login_code"), QStringLiteral("123"));
    EXPECT_TRUE(test::renderGalleryShot(screen, QStringLiteral("login_enter_code")));

    // The server's own msg is not what the member reads: the text expected below is the app's
    // sentence.
    backend.server.on(
        "POST", kCheck,
        ScriptedResponse::json(
            403, R"({"code":403,"error_code":"otp_expired","msg":"Token has expired or is invalid"})"));
    click(QStringLiteral("login_verify"));
    ASSERT_TRUE(waitFor([&] { return errorShown(); }));
    EXPECT_EQ(errorText(), QStringLiteral("That code isn't valid — double-check it, or request a new one."));
    EXPECT_TRUE(test::renderGalleryShot(screen, QStringLiteral("login_error")));
}

// Each channel shows its own icon in the contact field; the phone's is drawn when first chosen.
TEST_F(LoginScreenTest, TheContactFieldShowsTheIconOfTheChosenChannel) {
    showScreen();
    // The test tells the icons apart by position alone: the e-mail icon comes first, the phone's
    // second. Adding them to the field in another order would break it.
    const QList<QAction*> icons = find<QLineEdit>(QStringLiteral("login_contact")).actions();
    // An ASSERT, because the lines below index both entries.
    ASSERT_EQ(icons.size(), 2);
    EXPECT_TRUE(icons[0]->isVisible());
    EXPECT_FALSE(icons[0]->icon().isNull());
    EXPECT_FALSE(icons[1]->isVisible());
    click(QStringLiteral("login_channel_phone"));
    ASSERT_TRUE(waitFor([&] { return icons[1]->isVisible(); }));
    EXPECT_FALSE(icons[1]->icon().isNull());
    EXPECT_FALSE(icons[0]->isVisible());
}

// The page over the glow is see-through: the glow's cyan shows in the top left corner, the plain
// ground at the bottom.
TEST_F(LoginScreenTest, TheGlowShowsThroughThePage) {
    LoginScreen& screen = showScreen();
    // A fixed size keeps the two sampled points over the same parts of the page, whatever size the
    // test window would get.
    screen.resize(1280, 800);
    const QImage shot = screen.grab().toImage();
    // The image is in device pixels and the points are in logical ones, so they are scaled: at a
    // ratio of 2, (30, 4) is read at (60, 8).
    const QColor corner = shot.pixelColor(QPoint(30, 4) * shot.devicePixelRatio());
    // In the middle of the width and 10 above the lower edge, away from the corner with the glow.
    const QColor ground = shot.pixelColor(QPoint(640, 790) * shot.devicePixelRatio());
    // Cyan shows up as more green than the ground has. The margin of 20 keeps small rendering
    // differences from passing as a glow.
    EXPECT_GT(corner.green(), ground.green() + 20) << corner.name().toStdString();
}

// Uses neither the fixture nor a server: the null repository alone must bring up the message.
TEST(LoginScreenWithoutBackend, SaysSoAtOnceAndInTheGallery) {
    LoginScreen screen(nullptr, std::make_shared<Haptics>());
    const auto* error = screen.findChild<QLabel*>(QStringLiteral("login_error"));
    ASSERT_NE(error, nullptr);
    // Read before the screen has been shown, so the constructor itself must have set the text.
    // Only the beginning is compared, which leaves room for more after it.
    EXPECT_TRUE(error->text().startsWith(kBackendNotConfiguredText));
    EXPECT_TRUE(test::renderGalleryShot(screen, QStringLiteral("login_backend_not_configured")));
    // A child of a window that was never shown counts as not visible, so this can be asked only
    // after the gallery shot.
    EXPECT_TRUE(error->isVisible());
}

} // namespace
} // namespace dadav
