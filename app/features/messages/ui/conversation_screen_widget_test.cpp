// SPDX-License-Identifier: GPL-3.0-or-later
// The conversation screen over a scripted backend and web API, driven by its keys: the bubbles and
// cards, the composer with its photo and shortcut, long presses, the menu and blocking.
#include "features/messages/ui/conversation_screen.h"

#include "core/platform/haptics.h"
#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "desktop/files/ui/qt_file_dialogs.h"
#include "features/messages/conversation_controller.h"
#include "features/messages/messages_repository.h"
#include "features/messages/messages_test_harness.h"
#include "features/messages/ui/thread_view.h"
#include "shared/knife_doodle.h"
#include "shared/snack_bar.h"
#include "testing/encoded_image.h"
#include "testing/fake_file_dialogs.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Drives a real conversation screen through its widgets and checks the layout it paints, the
// requests it sends and the location the router ends at. The fixture scripts two servers, the
// backend for thread, members and profiles and the site for sends, blocks and media, and stands in
// for photo storage, file dialogs and the clock. A test fills the thread first, since the replies
// are built from it when a request comes in, and then opens the screen, which waits for the rows.
// Work behind the screen is asynchronous, so a test waits for a visible result or a request count
// before it goes on.
const QString kMe = test::kScriptedMember;
// The other member: sender of the incoming messages, the one row of the members reply and the
// folder in the photo address.
const QString kPeer = u"22222222-2222-4222-8222-222222222222"_s;

// A photo as a member would send one: a knife on a dark, lit ground.
QByteArray photoBytes() {
    QImage image(800, 600, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient ground(0, 0, 800, 600);
    ground.setColorAt(0, QColor(u"#1d2b36"_s));
    ground.setColorAt(1, QColor(u"#3a5f7d"_s));
    painter.fillRect(image.rect(), ground);
    painter.setRenderHint(QPainter::Antialiasing);
    paintKnifeDoodle(painter, u"m3"_s, QRectF(120, 120, 560, 360));
    // The painter has to let go of the image before the image is encoded.
    painter.end();
    return test::encodedImage(image, "png");
}

// A started router that already stands at "/messages/c1". The tests build the screen themselves
// and read the router for its location alone.
std::shared_ptr<Router> conversationRouter() {
    std::vector<std::vector<Route>> branches(1);
    // ":id" is nested under "/messages", so "/messages/c1" matches with the id "c1" and the list
    // is the page above it.
    branches[0].push_back(routes::page(u"/messages"_s, u"MessagesScreen"_s, {},
                                       {routes::page(u":id"_s, u"ConversationScreen"_s)}));
    // Gives a tap on an item card somewhere to land. For the token "tok 1" the location becomes
    // "/k/tok%201".
    branches[0].push_back(routes::page(u"/k/:token"_s, u"SharedKnifeScreen"_s));
    RouterOptions options;
    options.initialLocation = u"/messages/c1"_s;
    auto router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
    router->start();
    return router;
}

// Holds the scripted window and the state its replies are made from. The handlers capture the
// fixture and look at its fields at each request, so a test can change them up to the moment it
// opens the screen.
class ConversationScreenTest : public test::WidgetTest {
protected:
    // Hands the fakes to the container as overrides, then scripts the replies that a plain opening
    // and a send need. Tests add or replace routes for what is special to them.
    ConversationScreenTest()
        : w(kMe, {test::messagesRepositoryWith(storage), overrideWithValue(routerProvider, router),
                  overrideWithValue(imagePickerProvider, std::shared_ptr<ImagePicker>(dialogs))}) {
        auto& server = w.backend.server;
        // Dumps the thread when the request arrives. A fixed reply made here would hold the empty
        // array, because the test body has not run yet.
        server.on("GET", u"/rest/v1/messages"_s, [this](const test::RecordedRequest&) {
            return ScriptedResponse::json(200, QByteArray::fromStdString(thread.dump()));
        });
        server.on("GET", u"/rest/v1/conversations"_s, ScriptedResponse::json(200, R"({"title":null})"));
        // With a peer the pieces join to [{"user_id":"22222222-..."}], and without one the reply
        // is an empty array, which is a conversation with nobody else in it.
        server.on("GET", u"/rest/v1/conversation_members"_s, [this](const test::RecordedRequest&) {
            return ScriptedResponse::json(
                200,
                withPeer ? QByteArray(R"([{"user_id":")" + kPeer.toUtf8() + R"("}])") : QByteArray("[]"));
        });
        server.on("PATCH", u"/rest/v1/conversation_members"_s, ScriptedResponse{204, {}, {}});
        // Supplies the name for the id in the members reply. The recipients line "To: Ben Ortiz"
        // needs both answers.
        server.on("POST", u"/rest/v1/rpc/related_profiles"_s,
                  ScriptedResponse::json(
                      200, QByteArray(R"([{"id":")" + kPeer.toUtf8() + R"(","display_name":"Ben Ortiz"}])")));
        server.on("DELETE", u"/rest/v1/messages"_s, ScriptedResponse{204, {}, {}});
        w.site.on("GET", u"/api/blocks"_s, ScriptedResponse::json(200, R"({"blocked":[]})"));
        w.site.on("POST", u"/api/conversations/c1/messages"_s, ScriptedResponse::json(200, "{}"));
        // Whatever picture is asked for, the answer is the same 800 by 600 PNG.
        w.site.on("GET", u"/api/media"_s,
                  ScriptedResponse{200, {{"Content-Type", "image/png"}}, photoBytes()});
    }

    // Reads still on their way finish while the scripted backend they talk to is alive.
    void TearDown() override {
        (void)test::processEventsUntil([] { return false; }, 300ms);
    }

    // Shows the screen for "c1" and returns once the view is visible and has one row per message.
    // The thread must be set before this call. The wait is an EXPECT because GoogleTest's ASSERT
    // macros need a function returning void, and this one returns the screen.
    ConversationScreen& open() {
        auto& screen = showFilling(
            [&](QWidget* parent) { return new ConversationScreen(*w.container, u"c1"_s, parent); });
        EXPECT_TRUE(waitFor(
            [&] { return screen.view().isVisible() && screen.model().rowCount() == int(thread.size()); }));
        return screen;
    }
    // Text of the snack bar on show. Both a window without a host and a host showing nothing give
    // an empty string, so it can be polled.
    [[nodiscard]] QString snack() const {
        SnackBarHost* host = SnackBarHost::find(&root());
        return host && host->isShowing() ? host->currentText() : QString();
    }
    // Counts the requests with this method and exact path over both servers, adding each
    // comparison as 0 or 1. Callers need not know which server a path belongs to.
    [[nodiscard]] int requests(const QByteArray& method, const QString& path) const {
        int n = 0;
        for (const auto& r : w.site.requests())
            n += r.method == method && r.path == path;
        for (const auto& r : w.backend.server.requests())
            n += r.method == method && r.path == path;
        return n;
    }
    // Moves the scripted clock, not real time, and then runs the waiting events so that their
    // effects are in place for the next check.
    void advance(Clock::Duration by) {
        w.backend.clock.advance(by);
        test::drainEvents();
    }
    // An address in the backend's own public storage, under the sender's id. The picture at
    // tracker.test in a later test is the contrast to it.
    [[nodiscard]] QString photoUrl() const {
        return w.backend.config().url.toString() + u"/storage/v1/object/public/knife-covers/"_s + kPeer +
               u"/messages/0b6f1c9e-2d7a-4c1e-9a55-8f3d2b1c4e7a.jpg"_s;
    }

    // This and the two fields below are passed to the window's overrides, so they must be declared
    // ahead of it: members are initialised in the order of declaration.
    std::shared_ptr<test::FakePhotoStorage> storage = std::make_shared<test::FakePhotoStorage>();
    std::shared_ptr<test::FakeFileDialogs> dialogs = std::make_shared<test::FakeFileDialogs>();
    std::shared_ptr<Router> router = conversationRouter();
    // Turned off before opening, it makes the members reply an empty array.
    bool withPeer = true;
    // The messages as the backend returns them, in row order: element 0 becomes row 0.
    Json thread = Json::array();
    test::ScriptedWindow w;
    TempDir files;
};

// One row of the messages reply. Without an attachment the field is sent as JSON null, and a
// message that is a card or picture alone has an empty body.
Json message(const char* id, const QString& sender, const char* body, Json attachment = nullptr) {
    return Json{{"id", id},
                {"sender_id", sender.toStdString()},
                {"body", body},
                {"attachment", std::move(attachment)}};
}

TEST_F(ConversationScreenTest, BubblesSitBySenderWithTheirCardsWithinTheWidthShare) {
    // One row for each kind of content: 0 plain text, 1 an item card, 2 a picture, 3 a link card
    // with a value, 4 text with an address in it. The checks below refer to these row numbers.
    thread = Json::array({
        message("m1", kPeer, "Hey — is the PM2 still for sale?"),
        message("m2", kMe, "Yes, still here. Spyderco PM2 in S30V, carried a month.",
                Json{{"type", "knife"},
                     {"token", "tok 1"},
                     {"title", "Spyderco Para Military 2 — S30V, black G10"}}),
        message("m3", kPeer, "", Json{{"type", "image"}, {"url", photoUrl().toStdString()}}),
        message("m4", kMe, "Benchmade Bugout — Vazez ~$130 used",
                Json{{"type", "link"},
                     {"url", "https://www.ebay.com/itm/1234"},
                     {"host", "ebay.com"},
                     {"title", "Benchmade Bugout"},
                     {"value", 129.5}}),
        message("m5", kPeer, "Nice. Specs are at https://example.com/bugout — deal at $120?"),
    });
    ConversationScreen& screen = open();
    ThreadModel& model = screen.model();
    test::WidgetTest::checkModel(model);
    // The name arrives after the rows do, so opening the screen is not enough to have it.
    EXPECT_TRUE(
        waitFor([&] { return find<QLabel>(u"conversationRecipients"_s).text() == u"To: Ben Ortiz"_s; }));

    const int width = screen.view().viewport()->width();
    for (int row = 0; row < model.rowCount(); ++row) {
        SCOPED_TRACE(row);
        const QRect rect = screen.view().visualRect(model.index(row));
        // The layout is computed from the row's rectangle in the viewport, so its parts come out
        // in viewport coordinates and can be compared with the viewport's width.
        const BubbleLayout layout = screen.delegate().layout(model.row(row), rect);
        // The half pixel leaves room for rounding.
        EXPECT_LE(layout.bubble.width(), width * ThreadDelegate::kMaxWidthShare + 0.5);
        const bool own = model.row(row).message.senderId == kMe;
        EXPECT_EQ(model.row(row).own, own);
        // Asks that the bubble's middle lie right of the viewport's middle. In a width of 800, a
        // bubble 300 wide would be centred at left 250, so an own one must start beyond that.
        if (own)
            EXPECT_GT(layout.bubble.left(), width / 2.0 - layout.bubble.width() / 2) << "right";
        else
            EXPECT_LT(layout.bubble.left(), 20) << "left";
    }
    // The body names the title with "~$130", the rounded form of the value 129.5, so it adds
    // nothing to the card.
    EXPECT_EQ(model.row(3).body, BodyShown::Hidden) << "the priced form of the title shows only the card";
    EXPECT_EQ(model.row(1).body, BodyShown::Plain);
    EXPECT_TRUE(waitFor([&] {
        return screen.view().verticalScrollBar()->value() == screen.view().verticalScrollBar()->maximum();
    })) << "the newest message in view";
    // The layout is worked out anew at each poll, because the picture's height changes when its
    // bytes arrive.
    ASSERT_TRUE(waitFor([&] {
        return screen.delegate()
                   .layout(model.row(2), screen.view().visualRect(model.index(2)))
                   .picture.height() != 180;
    })) << "the photo came through /api/media";
    EXPECT_GE(requests("GET", u"/api/media"_s), 1);
    // Rendered after the wait for the photo, so the shot has the picture in it.
    ASSERT_TRUE(test::renderGalleryShot(root(), u"conversation_cards"_s));

    // The item card opens the shared page with the token as one encoded segment.
    const QRect itemRect = screen.view().visualRect(model.index(1));
    // Needs no conversion before the click, being in viewport coordinates already.
    const QPointF onCard = screen.delegate().layout(model.row(1), itemRect).card.center();
    QTest::mouseClick(screen.view().viewport(), Qt::LeftButton, {}, onCard.toPoint());
    EXPECT_TRUE(waitFor([&] { return router->location() == u"/k/tok%201"_s; }))
        << router->location().toStdString();
}

TEST_F(ConversationScreenTest, CtrlEnterSendsUnlessComposingAndBlanksSendNothing) {
    thread = Json::array({message("m1", kPeer, "Hi")});
    open();
    EXPECT_EQ(find<QPlainTextEdit>(u"conversationComposer"_s).placeholderText(),
              u"Message… (Ctrl+Enter to send)"_s);
    // Blank text must be stopped before a request is made, hence the count of zero once the events
    // have run.
    type(u"conversationComposer"_s, u"   "_s);
    press(u"conversationComposer"_s, Qt::Key_Return, Qt::ControlModifier);
    test::drainEvents();
    EXPECT_EQ(requests("POST", u"/api/conversations/c1/messages"_s), 0) << "spaces only";

    auto& composer = find<QPlainTextEdit>(u"conversationComposer"_s);
    composer.setPlainText(u"Deal at $120"_s);
    // Starts a composition: "ka" is preedit text, shown at the cursor but not part of the
    // document, which still reads "Deal at $120". Enter belongs to the input method at this point.
    QInputMethodEvent composing(u"ka"_s, {});
    QCoreApplication::sendEvent(&composer, &composing);
    press(u"conversationComposer"_s, Qt::Key_Return, Qt::ControlModifier);
    test::drainEvents();
    EXPECT_EQ(requests("POST", u"/api/conversations/c1/messages"_s), 0)
        << "during an input-method composition";
    // An empty preedit and no commit string end the composition and drop "ka", so the text sent
    // below is the original sentence.
    QInputMethodEvent committed(QString(), {});
    QCoreApplication::sendEvent(&composer, &committed);

    // The Meta modifier sends just as Ctrl does. The count reaches 1 here, which also shows that
    // the two earlier presses sent nothing.
    press(u"conversationComposer"_s, Qt::Key_Return, Qt::MetaModifier);
    ASSERT_TRUE(waitFor([&] { return requests("POST", u"/api/conversations/c1/messages"_s) == 1; }));
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"body":"Deal at $120"})"));
    // The composer is emptied after the send has gone through, so this has to be waited for.
    EXPECT_TRUE(waitFor([&] { return composer.toPlainText().isEmpty(); }));

    press(u"conversationComposer"_s, Qt::Key_Return);
    EXPECT_EQ(composer.toPlainText(), u"\n"_s) << "Enter alone is a line break";

    // A failed send keeps the text.
    w.site.on("POST", u"/api/conversations/c1/messages"_s, ScriptedResponse::json(500, "{}"));
    // The send route now answers 500. Setting the text also replaces the line break left by the
    // Enter above.
    composer.setPlainText(u"Again"_s);
    click(u"conversationSend"_s);
    // The message on the snack bar marks the end of the failed send, so the text checked next is
    // what the user is left with.
    ASSERT_TRUE(waitFor([&] { return snack() == kSendMessageFailed; }));
    EXPECT_EQ(composer.toPlainText(), u"Again"_s);
}

TEST_F(ConversationScreenTest, APickedPhotoIsPendingStillUploadingShowsAndSendsAsTheAttachment) {
    thread = Json::array({message("m1", kPeer, "Send a photo?")});
    ConversationScreen& screen = open();
    EXPECT_FALSE(find(u"conversationPendingPhoto"_s).isVisible());
    // The upper-case extension is deliberate input: the stored path must end in ".png" all the
    // same.
    const QString picked = files.filePath(u"pick.PNG"_s);
    {
        // The inner scope closes the file, so its bytes are on disk before the dialog hands out
        // the path.
        QFile file(picked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The picker wrote a JPEG under a .PNG name: the bytes are made to match the extension.
        file.write(test::filledImage(QSize(64, 48), Qt::darkCyan, "jpeg"));
    }
    // Holds the upload open until answerUpload(), so the states in between can be looked at.
    storage->answerUploadsAtOnce = false;
    click(u"conversationAttachPhoto"_s);
    // The dialog opens some events after the click, and there is nothing to answer until then.
    ASSERT_TRUE(waitFor([&] { return dialogs->openDialogs() == 1; }));
    EXPECT_EQ(dialogs->requests().back().maxWidth, 1600);
    dialogs->answer({picked});
    ASSERT_TRUE(waitFor([&] { return storage->heldUploads() == 1; }));
    // While one upload runs a second photo cannot be picked.
    EXPECT_FALSE(find(u"conversationAttachPhoto"_s).isEnabled());
    EXPECT_FALSE(find(u"conversationSlowUpload"_s).isVisible());
    // The slow notice is hidden at the start of the upload and shown once ten seconds have passed
    // on the scripted clock.
    advance(10s);
    EXPECT_TRUE(find(u"conversationSlowUpload"_s).isVisible());
    EXPECT_EQ(find<QLabel>(u"conversationSlowUpload"_s).text(), u"Still uploading…"_s);
    EXPECT_TRUE(storage->calls.front().path.endsWith(u".png"_s));
    EXPECT_EQ(storage->calls.front().options.contentType, "image/png");
    storage->answerUpload();
    ASSERT_TRUE(waitFor([&] { return find(u"conversationPendingPhoto"_s).isVisible(); }));
    EXPECT_FALSE(find(u"conversationSlowUpload"_s).isVisible());
    const auto& stored = storage->objects.value(storage->calls.front().path);
    // A PNG begins with the byte 0x89 and the letters PNG, whereas the picked file held JPEG data.
    // The hex escape stops at 89 because P is not a hex digit.
    EXPECT_TRUE(stored.bytes.startsWith("\x89PNG")) << "re-encoded to the declared type";
    EXPECT_EQ(screen.controller().state().pendingPhotoUrl, storage->publicUrl(storage->calls.front().path));

    click(u"conversationSend"_s);
    // The composer is empty here, yet the message goes out: a pending photo is enough to send. The
    // body is then an empty string, not a missing field.
    ASSERT_TRUE(waitFor([&] { return requests("POST", u"/api/conversations/c1/messages"_s) == 1; }));
    EXPECT_EQ(w.site.last().jsonBody(),
              (Json{{"body", ""},
                    {"attachment",
                     {{"type", "image"},
                      {"url", storage->publicUrl(storage->calls.front().path).toStdString()}}}}));
    // A sent photo is no longer pending, so the next message would not carry it again.
    EXPECT_TRUE(waitFor([&] { return !find(u"conversationPendingPhoto"_s).isVisible(); }));

    // A file that does not decode fails with the general sentence, before any upload.
    const QString broken = files.filePath(u"broken.jpg"_s);
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture at all");
    }
    click(u"conversationAttachPhoto"_s);
    // The first dialog was answered and no longer counts as open, so the number is 1 again and not
    // 2.
    ASSERT_TRUE(waitFor([&] { return dialogs->openDialogs() == 1; }));
    dialogs->answer({broken});
    ASSERT_TRUE(waitFor([&] { return snack() == u"Couldn't upload that photo. Please try again."_s; }));
    // The one upload is that of the first photo. The broken file added none.
    EXPECT_EQ(storage->count(u"upload"_s), 1);
    // A failure must release the button too, or no other photo could be tried.
    EXPECT_TRUE(find(u"conversationAttachPhoto"_s).isEnabled());
}

TEST_F(ConversationScreenTest, LongPressDeletesOwnAndReportsOthers) {
    thread = Json::array({message("m1", kPeer, "Their message"), message("m2", kMe, "My message")});
    ConversationScreen& screen = open();
    // Row 1 is the own message, m2.
    const QRect own = screen.view().visualRect(screen.model().index(1));
    // A right click takes the place of the long press with a mouse. The event goes to the
    // viewport, where the view receives its mouse input, with the same point in local and global
    // coordinates.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, own.center(),
                           screen.view().viewport()->mapToGlobal(own.center()));
    QCoreApplication::sendEvent(screen.view().viewport(), &menu);
    // The dialog is built after the event. The search gives an empty list until it exists, which
    // makes it fit for polling.
    ASSERT_TRUE(waitFor([&] { return !root().findChildren<QWidget*>(u"dialogConfirm"_s).isEmpty(); }));
    click(u"dialogConfirm"_s);
    ASSERT_TRUE(waitFor([&] { return requests("DELETE", u"/rest/v1/messages"_s) == 1; }));
    // Looks at the filter of each DELETE: it must name m2, or the wrong message would be removed.
    for (const auto& request : w.backend.server.requests()) {
        if (request.method == "DELETE") {
            EXPECT_TRUE(request.decodedQuery().contains(u"id=eq.m2"_s))
                << request.decodedQuery().toStdString();
        }
    }

    // Row 0 is from the peer, so the same gesture, called directly here, leads to the report sheet
    // and not to a deletion.
    screen.longPress(0);
    ASSERT_TRUE(waitFor([&] { return !root().findChildren<QWidget*>(u"reportSheetTitle"_s).isEmpty(); }));
    EXPECT_EQ(find<QLabel>(u"reportSheetTitle"_s).text(), u"Report message"_s);
}

TEST_F(ConversationScreenTest, BlockingFromTheMenuGoesBackToTheList) {
    thread = Json::array({message("m1", kPeer, "Hi")});
    // Blocking has no reply in the fixture, so it is scripted here.
    w.site.on("POST", u"/api/blocks"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    open();
    // The menu button depends on the other member being known, which comes with a later reply than
    // the rows.
    ASSERT_TRUE(waitFor([&] { return find(u"conversationMenu"_s).isVisible(); }));
    // The menu is read and its action triggered without being opened, as an open popup would run
    // its own event handling.
    auto& menu = find<QMenu>(u"conversationMenuList"_s);
    QStringList labels;
    for (QAction* action : menu.actions())
        labels << action->text();
    EXPECT_EQ(labels, (QStringList{u"Report user"_s, u"Block user"_s}));
    menu.findChild<QAction*>(u"conversationBlockUser"_s)->trigger();
    // Blocking asks first, and the request waits for the confirmation.
    ASSERT_TRUE(waitFor([&] { return !root().findChildren<QWidget*>(u"dialogConfirm"_s).isEmpty(); }));
    click(u"dialogConfirm"_s);
    EXPECT_TRUE(waitFor([&] { return router->location() == u"/messages"_s; }))
        << router->location().toStdString();
}

TEST_F(ConversationScreenTest, CardsOpenOnlyWebAddressesAndOutsidePicturesAreNotFetched) {
    // Row 0 is an ordinary web link, row 1 has a scheme that merely starts with "http", row 2 is a
    // picture on a foreign host and row 3 has a token with a path step in it.
    thread = Json::array({
        message("m1", kPeer, "",
                Json{{"type", "link"}, {"url", "https://www.ebay.com/itm/1234"}, {"title", "Bugout"}}),
        message("m2", kPeer, "", Json{{"type", "link"}, {"url", "httpfoo:evil"}, {"title", "Odd"}}),
        message("m3", kPeer, "", Json{{"type", "image"}, {"url", "https://tracker.test/pixel.gif"}}),
        message("m4", kPeer, "", Json{{"type", "knife"}, {"token", "../admin"}, {"title", "Trap"}}),
    });
    QStringList opened;
    ConversationScreen::Options options;
    // Records the addresses in place of launching a browser, and reports success.
    options.opener = [&opened](QUrl url) -> QCoro::Task<bool> {
        opened << url.toString();
        co_return true;
    };
    // Built here and not through open(), which takes no options.
    auto& screen = showFilling(
        [&](QWidget* parent) { return new ConversationScreen(*w.container, u"c1"_s, options, parent); });
    ASSERT_TRUE(waitFor([&] { return screen.model().rowCount() == 4; }));
    ASSERT_TRUE(waitFor([&] { return screen.view().visualRect(screen.model().index(3)).isValid(); }));
    // Scrolls the row into view before measuring, since a click reaches just what is visible and
    // the scroll moves the row's rectangle. The events are run once after the scroll and once
    // after the click.
    const auto tapCard = [&](int row) {
        screen.view().scrollTo(screen.model().index(row));
        test::drainEvents();
        const QRect rect = screen.view().visualRect(screen.model().index(row));
        const QPointF at = screen.delegate().layout(screen.model().row(row), rect).card.center();
        QTest::mouseClick(screen.view().viewport(), Qt::LeftButton, {}, at.toPoint());
        test::drainEvents();
    };
    // Row 2 is left out, as it holds a picture and no card.
    tapCard(0);
    tapCard(1);
    tapCard(3);
    EXPECT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
    // The whole list is compared, so an address opened by row 1 or row 3 would show up as an extra
    // entry.
    EXPECT_EQ(opened, QStringList{u"https://www.ebay.com/itm/1234"_s}) << "\"httpfoo:\" opens nothing";
    EXPECT_EQ(router->location(), u"/messages/c1"_s) << "a token holding \"..\" opens no page";
    ASSERT_TRUE(waitFor([&] {
        return screen.delegate()
                   .layout(screen.model().row(2), screen.view().visualRect(screen.model().index(2)))
                   .picture.height() == 80;
    })) << "an outside picture shows the broken-image mark";
}

TEST_F(ConversationScreenTest, WithoutAnotherMemberThereIsNoMenu) {
    // Must come before open(), which sets off the request for the members.
    withPeer = false;
    thread = Json::array({message("m1", kMe, "Note to self")});
    open();
    EXPECT_TRUE(waitFor(
        [&] { return find<QLabel>(u"conversationRecipients"_s).text() == u"Recipients unavailable"_s; }));
    // Checked after the recipients line has settled, so the button is hidden because there is
    // nobody else and not because the reply is still on its way.
    EXPECT_FALSE(find(u"conversationMenu"_s).isVisible());
}

} // namespace
} // namespace dadav
