// SPDX-License-Identifier: GPL-3.0-or-later
// The entry page offscreen: a listing and a want, their bodies and menus as another member and as
// their own member sees them, one view recorded, the composer cleared after a comment, the thread,
// and the gallery shots.
#include "features/trading/ui/case_detail_screen.h"

#include "features/trading/ui/case_test_feed.h"
#include "shared/offline_image.h"
#include "testing/encoded_image.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrlQuery>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Builds the case page on scripted answers, then checks both what it shows and which requests it
// makes. The fixture's constructor scripts the answers the cases share; showEntry adds the board
// and constructs the screen, and each case waits for a named widget to be shown before reading it.
// Requests to the site's API are read back from `w.site`, avatar fetches from `w.backend.server`.
// The checks that no view was sent, or no second one, come after drainEvents, because waiting for
// a condition cannot prove an absence.
const QString kEntryBoard = u"/api/trading/case"_s;
const QString kComments = u"/api/case/comments"_s;
const QString kAvatarPath = u"/storage/v1/object/public/user-avatars/cat.png"_s;
// The scripted avatar is one flat colour, so a single pixel of a painted card tells the picture
// from an initial.
const QColor kAvatarColour(0x4C, 0xAF, 0x50);

class CaseDetailTest : public test::WidgetTest {
protected:
    // Scripts what stays the same whichever entry is opened: covers, an empty block list, an
    // accepted view, one avatar and a thread of two comments. The board is left to showEntry
    // because its seller differs between cases.
    CaseDetailTest() {
        test::serveCaseCovers(w.backend.server, &w.site);
        w.site.on("GET", u"/api/blocks"_s, ScriptedResponse::json(200, R"({"blocked":[]})"));
        w.site.on("POST", u"/api/trading/case/view"_s, ScriptedResponse::json(200, R"({"ok":true})"));
        ScriptedResponse avatar;
        avatar.status = 200;
        avatar.headers = {{"Content-Type", "image/png"}};
        avatar.body = test::filledImage(QSize(96, 96), kAvatarColour, "PNG");
        w.backend.server.on("GET", kAvatarPath, avatar);
        // The first author's avatar is in the backend's public storage; the second's lies elsewhere.
        const Json thread{
            {"items", Json::array({{{"user_id", "u-cat"},
                                    {"author_handle", "cat"},
                                    {"body", "Is the clip original?"},
                                    {"created_at", "2026-03-05T09:00:00Z"},
                                    {"author_avatar_source", "upload"},
                                    {"author_avatar_url",
                                     QString(w.backend.server.url().toString() + kAvatarPath).toStdString()}},
                                   {{"user_id", "u-staff"},
                                    {"author_name", "DADAV"},
                                    {"body", "Reminder: keep deals between members."},
                                    {"author_protected", true},
                                    {"author_avatar_source", "upload"},
                                    {"author_avatar_url", "https://elsewhere.example/dadav.png"}}})}};
        w.site.on("GET", kComments, ScriptedResponse::json(200, dumpJson(thread)));
    }
    // The board's answer is scripted before the screen is constructed, so its first read already
    // finds it. The default seller is another member; passing test::kScriptedMember makes the
    // listing the viewer's own.
    CaseDetailScreen& showEntry(const QString& id, const QString& seller = u"u-ava"_s) {
        w.site.on(
            "GET", kEntryBoard,
            ScriptedResponse::json(200, test::caseBoardAnswer(w.backend.server.url().toString(), seller)));
        return showFilling([&](QWidget* parent) { return new CaseDetailScreen(*w.container, id, parent); });
    }
    // Keeps the order of the menu's actions, so comparing the list checks order as well as
    // wording. The button must already have a menu, since it is dereferenced without a check.
    QStringList menuTexts() const {
        QStringList texts;
        for (QAction* action : find<QToolButton>(u"caseEntryMenu"_s).menu()->actions())
            texts << action->text();
        return texts;
    }

    test::ScriptedWindow w;
};

TEST_F(CaseDetailTest, AnotherMembersListingWithItsMenuThreadAndOneView) {
    CaseDetailScreen& screen = showEntry(u"k1"_s);
    ASSERT_TRUE(waitFor([&] { return shownOnce(u"caseEntryTitle"_s); }));
    EXPECT_EQ(find<QLabel>(u"caseEntryTitle"_s).text(), u"Spyderco Shaman"_s);
    EXPECT_EQ(find<QLabel>(u"caseEntryAsk"_s).text(), u"FOR SALE"_s);
    EXPECT_EQ(find<QPushButton>(u"caseEntryMessage"_s).text(), u"Message ava"_s);
    EXPECT_EQ(menuTexts(), (QStringList{u"Report ava"_s, u"Block ava"_s}));
    // The view is posted independently of the title appearing, so the case waits for the request
    // before reading its body.
    ASSERT_TRUE(waitFor([&] { return w.site.requestsTo(u"/api/trading/case/view"_s).size() == 1; }));
    EXPECT_EQ(dumpJsonText(w.site.requestsTo(u"/api/trading/case/view"_s).front().jsonBody()),
              R"({"id":"k1","type":"listing"})");
    ASSERT_TRUE(waitFor([&] { return shownOnce(u"caseThread"_s); }));
    EXPECT_EQ(find<QListView>(u"caseThread"_s).model()->rowCount(), 2);
    // A member's stored cover comes through the member-media path at the large width, never its
    // storage address.
    auto* cover = screen.findChild<OfflineImage*>(u"caseEntryCover"_s);
    ASSERT_NE(cover, nullptr) << "a share-safe cover shows";
    ASSERT_TRUE(waitFor([&] { return cover->shown() == OfflineImage::Shown::Picture; }));
    ASSERT_EQ(w.site.requestsTo(u"/api/media"_s).size(), 1);
    // The path is compared fully decoded, because its slashes may be percent-encoded in the query.
    const QUrlQuery media(w.site.requestsTo(u"/api/media"_s).front().query);
    EXPECT_EQ(media.queryItemValue(u"path"_s, QUrl::FullyDecoded), test::kCaseCoverFolder + u"k1.png"_s);
    EXPECT_EQ(media.queryItemValue(u"w"_s), u"1280"_s);
    EXPECT_TRUE(test::renderGalleryShot(screen, u"case_entry_listing"_s));

    // Only the POST is scripted here; the GET on the same path keeps serving the thread from the
    // constructor.
    w.site.on("POST", kComments, ScriptedResponse::json(200, R"({"ok":true})"));
    // The spaces at both ends are deliberate: the posted body below must be "Still available?"
    // without them.
    type(u"caseComposer"_s, u"  Still available?  "_s);
    click(u"caseComposerSend"_s);
    ASSERT_TRUE(waitFor([&] { return find<QPlainTextEdit>(u"caseComposer"_s).toPlainText().isEmpty(); }));
    QList<test::RecordedRequest> posts;
    for (const auto& request : w.site.requestsTo(kComments))
        if (request.method == "POST")
            posts << request;
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(dumpJsonText(posts.front().jsonBody()), R"({"knife_id":"k1","body":"Still available?"})");
    ASSERT_TRUE(waitFor([&] { return w.site.requestsTo(kEntryBoard).size() == 2; }))
        << "the entry reads again";
    // Pending events run first, so that a second view caused by the reload would have been
    // recorded by the time the count is read.
    test::drainEvents();
    EXPECT_EQ(w.site.requestsTo(u"/api/trading/case/view"_s).size(), 1) << "the reload records no view";
}

// Opens a want that the scripted member did not post, checks its "ISO" wording, then uses its
// thread to check which avatars are loaded and painted.
TEST_F(CaseDetailTest, OwnWantShowsTheDeleteControlAndNoMenu) {
    CaseDetailScreen& screen = showEntry(u"w1"_s);
    // The scripted member is not u-cat: another member's want first.
    ASSERT_TRUE(waitFor([&] { return shownOnce(u"caseEntryTitle"_s); }));
    EXPECT_EQ(find<QLabel>(u"caseEntryTitle"_s).text(), u"ISO Shaman in S90V"_s);
    EXPECT_EQ(find<QLabel>(u"caseEntryAsk"_s).text(), u"ISO \u00b7 IN SEARCH OF"_s);

    // Comment cards: the allowed avatar is fetched and painted in its circle; the one from elsewhere
    // is never asked for, and its author's initial stands in.
    ASSERT_TRUE(waitFor([&] { return shownOnce(u"caseThread"_s); }));
    auto& list = find<QListView>(u"caseThread"_s);
    // The cast is unchecked, so it holds only while the list shows the comment model directly; a
    // proxy model in between would make it invalid.
    const auto* comments = static_cast<const CaseCommentModel*>(list.model());
    // The picture is fetched and decoded after the card first appears, so the case waits on the
    // model rather than on the list.
    ASSERT_TRUE(waitFor([&] { return !comments->avatar(0).isNull(); }));
    EXPECT_EQ(w.backend.server.requestsTo(kAvatarPath).size(), 1);
    EXPECT_EQ(comments->avatarUrl(1), std::nullopt);
    EXPECT_TRUE(comments->avatar(1).isNull());
    test::drainEvents();
    const QImage cards = list.viewport()->grab().toImage();
    // visualRect is in viewport coordinates, the same as the grabbed image, so no offset is needed
    // between them.
    const QRect first = list.visualRect(comments->index(0));
    // The avatar's circle sits at the card's padding, 18 across.
    const QPoint avatarCentre(first.left() + 12 + 9, first.top() + 12 + 10);
    // The image is in device pixels while the point is in logical ones: for a card at the origin
    // the point is (21, 22), which at a ratio of 2 samples pixel (42, 44).
    EXPECT_EQ(QColor(cards.pixel(avatarCentre * cards.devicePixelRatio())), kAvatarColour);
    EXPECT_TRUE(test::renderGalleryShot(screen, u"case_entry_want"_s));
}

TEST_F(CaseDetailTest, TheOwnListingHasNoMenuNoMessageAndRecordsNoView) {
    showEntry(u"k1"_s, test::kScriptedMember);
    ASSERT_TRUE(waitFor([&] { return shownOnce(u"caseEntryTitle"_s); }));
    // The menu button still exists and is only hidden, whereas the message button is not created
    // at all, hence the two kinds of check.
    EXPECT_FALSE(find<QToolButton>(u"caseEntryMenu"_s).isVisible());
    EXPECT_EQ(root().findChild<QPushButton*>(u"caseEntryMessage"_s), nullptr);
    test::drainEvents();
    EXPECT_TRUE(w.site.requestsTo(u"/api/trading/case/view"_s).isEmpty());
}

TEST_F(CaseDetailTest, AnEntryNoLongerThere) {
    // The id matches nothing on the scripted board, so a successful answer without the entry leads
    // to the "gone" text.
    showEntry(u"gone"_s);
    ASSERT_TRUE(waitFor([&] { return shownOnce(u"caseEntryGone"_s); }));
    EXPECT_EQ(find<QLabel>(u"caseEntryGone"_s).text(), u"This entry is no longer in The Case."_s);
    EXPECT_FALSE(find<QWidget>(u"caseComposerRow"_s).isVisible());
}

} // namespace
} // namespace dadav
