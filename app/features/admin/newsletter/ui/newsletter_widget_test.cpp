// SPDX-License-Identifier: GPL-3.0-or-later
// The newsletter's screens offscreen, by key: the preview's blocks, https-only images, chips and the
// operational brand; the send history's requests as a dispatch is opened, paged and closed; the
// composer's confirmation, lock and access; and their gallery shots.
#include "features/admin/newsletter/ui/admin_communications_screen.h"
#include "features/admin/newsletter/ui/admin_newsletter_screen.h"
#include "features/admin/newsletter/ui/newsletter_preview.h"

#include "core/theme/theme.h"
#include "features/admin/admin_test_harness.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/time_zone_scope.h"
#include "testing/widget_test.h"

#include <nlohmann/json.hpp>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Drives the newsletter screens through a scripted site: SetUp() registers the replies, a test
// answers the profile with a role, shows a widget and then works it by object name. Results are
// checked on two sides, in the text the widgets show and in the requests the site recorded.
// Screens load asynchronously, so steps that depend on a reply or a dialog go through waitFor()
// first.
const QString kHistory = u"/api/admin/communications"_s;
const QString kSend = u"/api/admin/newsletter/send"_s;

// A total of 62 at the 50 rows a page that the screen asks for makes two pages, which the paging
// test needs. The second row has no sender and a scheduled time, unlike the first.
const char* const kHistoryAnswer = R"json({
  "history":{"rows":[
    {"id":"d1","channel":"email","title":"Spring dispatch","audience":"subscribers","status":"sent","sent":118,
     "failed":2,"recipients":120,"createdAt":"2026-03-01T18:05:00Z","scheduledAt":null,"sentBy":"s1"},
    {"id":"d2","channel":"sms","title":"Downtime notice","audience":"operational","status":"scheduled","sent":0,
     "failed":0,"recipients":40,"createdAt":"2026-03-02T09:00:00Z","scheduledAt":"2026-03-05T15:00:00Z","sentBy":null}],
   "page":1,"total":62,"has_more":true},
  "selected":null,
  "profiles":[{"id":"s1","display_name":"Dana (staff)","handle":"dana"},{"id":"m1","handle":"knifefan"}],
  "scope":{}})json";

// The reply once a dispatch is open. Its body mixes a heading, bold text, a list and a link so
// that the conversion to plain text is covered. The total stays at 62, so there is still a next
// page, and one recipient has no matching profile.
const char* const kOpenedAnswer = R"json({
  "history":{"rows":[
    {"id":"d1","channel":"email","title":"Spring dispatch","audience":"subscribers","status":"sent","sent":118,
     "failed":2,"recipients":120,"createdAt":"2026-03-01T18:05:00Z","sentBy":"s1"}],"page":1,"total":62,"has_more":true},
  "selected":{"subject":"Spring dispatch","channel":"email","status":"sent","audience":"subscribers","sent_by":"s1",
     "completed_at":"2026-03-01T18:07:00Z",
     "body_html":"<h1>New drops</h1><p>Three <b>folders</b> arrive Friday.</p><ul><li>Titanium</li><li>Micarta</li></ul><p><a href=\"https://dadav.test/drops\">See them</a></p>"},
  "recipients":{"rows":[
     {"user_id":"m1","destination":"fan@example.test","status":"delivered","provider_id":"pm-1","error":null,"updated_at":"2026-03-01T18:06:00Z"},
     {"user_id":"gone","destination":"old@example.test","status":"bounced","error":"Mailbox full","updated_at":null}],
   "page":1,"total":2,"has_more":false},
  "profiles":[{"id":"s1","display_name":"Dana (staff)"},{"id":"m1","handle":"knifefan"}]})json";

class NewsletterScreensTest : public test::WidgetTest {
protected:
    void SetUp() override {
        // Only the id in the query picks the reply; the page number is ignored, so page 2 brings
        // the same rows and the tests check the request instead.
        w.site.on("GET", kHistory, [](const test::RecordedRequest& r) {
            return ScriptedResponse::json(200, r.decodedQuery().contains(u"id=d1"_s) ? kOpenedAnswer
                                                                                     : kHistoryAnswer);
        });
        w.site.on("GET", u"/api/admin/newsletter/stats"_s,
                  ScriptedResponse::json(200, R"({"active":118,"total":131})"));
        // Reads sendReply when the request arrives, not when the route is registered, so a test
        // may replace it after SetUp().
        w.site.on("POST", kSend, [this](const test::RecordedRequest&) { return sendReply; });
    }
    [[nodiscard]] QStringList historyQueries() const {
        QStringList out;
        for (const auto& r : w.site.requestsTo(kHistory))
            out << r.decodedQuery();
        return out;
    }
    // Gives the first widget of that name that is not hidden within the root, or null. Null makes
    // it usable in waitFor() both for things that should appear and for things that should go
    // away.
    [[nodiscard]] QWidget* shown(const QString& key) const {
        for (QWidget* found : root().findChildren<QWidget*>(key))
            if (found->isVisibleTo(&root()))
                return found;
        return nullptr;
    }
    // A missing or hidden label reads as an empty string, so an expected empty text would not
    // prove that the label is there.
    [[nodiscard]] QString textOf(const QString& key) const {
        auto* label = qobject_cast<QLabel*>(shown(key));
        return label ? label->text() : QString();
    }
    // A failed ASSERT leaves only this helper: the test is marked as failed but goes on with its
    // next line.
    void clickShown(const QString& key) {
        auto* button = qobject_cast<QAbstractButton*>(shown(key));
        ASSERT_TRUE(button) << key.toStdString();
        ASSERT_TRUE(button->isEnabled()) << key.toStdString();
        button->click();
    }

    // Declared before the window, so the zone is already set when the window is built. It fixes
    // the local times the history test expects, whatever the machine's own zone.
    const test::TimeZoneScope zone{"America/Chicago"};
    test::StaffWindow w;
    // The three numbers come back in the composer's status line: 118 recipients, 0 failed and 3
    // text pointers skipped.
    ScriptedResponse sendReply =
        ScriptedResponse::json(200, R"({"recipients":118,"failed":0,"sms":{"skipped":3}})");
};

// The body pairs things that must be drawn with things that must not: an http image, a script and
// a hidden paragraph. The subject holds mark-up and outer spaces, which have to show unchanged.
TEST_F(NewsletterScreensTest, ThePreviewDrawsTheSafeSubsetAndSwitchesWidth) {
    w.profile.answer(u"admin"_s);
    NewsletterPreviewContent content{
        .subject = u" Spring <b>dispatch</b> "_s,
        .preheader = u"   "_s,
        .bodyHtml =
            u"<h2>New drops</h2><p>Plain <i>and <b>styled</b></i><img src=\"https://img.test/in.png\" "
            u"alt=\"Inline\"></p><p><img src=\"http://img.test/no.png\"></p><script>alert(1)</script>"
            u"<p style=\"display:none\">hidden</p><hr>loose"_s,
        .operational = true,
        .siteDomain = u"dadav.test"_s};
    auto& preview = show(std::make_unique<NewsletterPreview>(*w.container, content));
    preview.resize(800, 700);
    // Six blocks fit in the first batch of 24, so the constructor has already placed them and this
    // holds at once.
    ASSERT_TRUE(waitFor([&] { return preview.complete(); }));
    // Two spaces follow the colon: one from the label's prefix, one from the untrimmed subject.
    EXPECT_EQ(find<QLabel>(u"newsletterPreviewSubject"_s).text(), u"Subject:  Spring <b>dispatch</b> "_s);
    EXPECT_EQ(find<QLabel>(u"newsletterPreviewSubject"_s).textFormat(), Qt::PlainText);
    EXPECT_EQ(find<QLabel>(u"newsletterPreviewInbox"_s).text(), u"Inbox preview:    "_s)
        << "spaces still show";
    EXPECT_EQ(find<QLabel>(u"newsletterPreviewBrand"_s).text(), u"DADAV \u00b7 SERVICE NOTICE"_s);
    EXPECT_EQ(find<QLabel>(u"newsletterPreviewFooter"_s).text(),
              u"You're receiving this service message because you have a DADAV account."_s);
    // Heading, paragraph, its image, the empty paragraph of the refused image, divider, loose text.
    EXPECT_EQ(find<QLabel>(u"newsletterPreviewBlock0"_s).font(), theme::uiFont(22, QFont::Bold));
    EXPECT_EQ(find<QLabel>(u"newsletterPreviewBlock1"_s).font(), theme::uiFont(15));
    // richRuns() puts bold inside italic, which the second pattern matches; the first allows for
    // the opposite nesting.
    EXPECT_TRUE(
        find<QLabel>(u"newsletterPreviewBlock1"_s).text().contains(u"<i>and </i><b><i>styled</i></b>"_s) ||
        find<QLabel>(u"newsletterPreviewBlock1"_s).text().contains(u"<i><b>styled</b></i>"_s));
    // An image's alt text is its accessible name, which shows here that block 2 is the image.
    EXPECT_EQ(find<QWidget>(u"newsletterPreviewBlock2"_s).accessibleName(), u"Inline"_s);
    EXPECT_EQ(find<QLabel>(u"newsletterPreviewBlock5"_s).text().contains(u"loose"_s), true);
    EXPECT_EQ(root().findChild<QWidget*>(u"newsletterPreviewBlock6"_s), nullptr) << "nothing else";
    // Looks through the labels of the whole preview, so script or hidden text would be caught
    // outside the numbered blocks too.
    for (QLabel* label : preview.findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(u"alert"_s) || label->text().contains(u"hidden"_s));

    QWidget& card = find<QWidget>(u"newsletterPreviewCard"_s);
    EXPECT_EQ(card.width(), NewsletterPreview::kCardWidth);
    click(u"newsletterPreviewMobile"_s);
    EXPECT_TRUE(preview.mobileWidth());
    EXPECT_TRUE(waitFor([&] { return card.width() == NewsletterPreview::kMobileCardWidth; }));
    // A second click on the checked chip would untick it if setMobileWidth() did not set both
    // chips again.
    click(u"newsletterPreviewMobile"_s);
    EXPECT_TRUE(preview.mobileWidth()) << "the selected chip changes nothing";
    EXPECT_TRUE(find<QPushButton>(u"newsletterPreviewMobile"_s).isChecked());
    click(u"newsletterPreviewDesktop"_s);
    EXPECT_FALSE(preview.mobileWidth());

    // The same draft as an ordinary dispatch. Clearing the preheader makes it truly empty, so its
    // line has to vanish, while the three spaces above kept it.
    NewsletterPreviewContent dispatch = content;
    dispatch.operational = false;
    dispatch.preheader.clear();
    auto& second = show(std::make_unique<NewsletterPreview>(*w.container, dispatch));
    (void)second;
    EXPECT_EQ(find<QLabel>(u"newsletterPreviewBrand"_s).text(), u"DADAV \u00b7 DISPATCH"_s);
    EXPECT_EQ(find<QLabel>(u"newsletterPreviewFooter"_s).text(),
              u"You subscribed at dadav.test. Unsubscribe."_s);
    EXPECT_EQ(root().findChild<QWidget*>(u"newsletterPreviewInbox"_s), nullptr);
}

TEST_F(NewsletterScreensTest, TheSendHistoryOpensPagesAndClosesADispatch) {
    w.profile.answer(u"admin"_s);
    auto& screen = show(std::make_unique<AdminCommunicationsScreen>(*w.container));
    screen.resize(1280, 800);
    // Rows are numbered from 0, so waiting for row 1 means that both dispatches are listed.
    ASSERT_TRUE(waitFor([&] { return shown(u"communicationsDispatch1"_s) != nullptr; }));
    // 18:05 UTC on 1 March is 12:05 in Chicago, six hours behind in winter. The sender's name
    // comes from the profile with id s1.
    EXPECT_EQ(textOf(u"communicationsCreated"_s), u"2026-03-01 12:05 \u00b7 By Dana (staff)"_s);
    EXPECT_EQ(historyQueries().back(), u"type=all&page=1&limit=50&recipientPage=1"_s);
    clickShown(u"communicationsView0"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"communicationsSelected"_s) != nullptr; }));
    // Opening a dispatch adds its channel and id to the list's query and leaves the other
    // parameters as they were.
    EXPECT_EQ(historyQueries().back(), u"type=all&page=1&limit=50&recipientPage=1&channel=email&id=d1"_s);
    EXPECT_EQ(textOf(u"communicationsSelectedKinds"_s), u"email \u00b7 sent \u00b7 subscribers"_s);
    // Blocks are parted by a blank line, list items get a bullet, bold leaves no trace and a link
    // is followed by its address in brackets.
    EXPECT_EQ(
        textOf(u"communicationsBody"_s),
        u"New drops\n\nThree folders arrive Friday.\n\n\u2022 Titanium\n\n\u2022 Micarta\n\nSee them (https://dadav.test/drops)"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"admin_send_history_dispatch_open"_s));
    auto* pager = shown(u"communicationsPager"_s);
    ASSERT_TRUE(pager);
    // The button is looked up inside this pager, so a Next button elsewhere on the screen cannot
    // be hit by mistake.
    pager->findChild<QPushButton*>(u"adminPagerNext"_s)->click();
    ASSERT_TRUE(waitFor([&] { return historyQueries().back().startsWith(u"type=all&page=2"_s); }));
    EXPECT_TRUE(historyQueries().back().endsWith(u"&channel=email&id=d1"_s))
        << "paging keeps the dispatch open";
    ASSERT_TRUE(waitFor([&] { return shown(u"communicationsClose"_s) != nullptr; }));
    clickShown(u"communicationsClose"_s);
    // Closing drops channel and id but stays on page 2 of the list.
    ASSERT_TRUE(
        waitFor([&] { return historyQueries().back() == u"type=all&page=2&limit=50&recipientPage=1"_s; }));
    auto* type = qobject_cast<QComboBox*>(shown(u"communicationsType"_s));
    ASSERT_TRUE(type);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so the test
    // emits it itself. The new type also takes the list back to page 1.
    type->setCurrentIndex(2);
    Q_EMIT type->activated(2);
    ASSERT_TRUE(
        waitFor([&] { return historyQueries().back() == u"type=sms&page=1&limit=50&recipientPage=1"_s; }));
}

TEST_F(NewsletterScreensTest, TheComposerConfirmsLocksAndStartsAgain) {
    w.profile.answer(u"admin"_s);
    auto& screen = show(std::make_unique<AdminNewsletterScreen>(*w.container));
    screen.resize(1280, 800);
    ASSERT_TRUE(waitFor(
        [&] { return textOf(u"newsletterStats"_s) == u"Mailing list: 118 active \u00b7 131 total"_s; }));
    type(u"newsletter-subject"_s, u"Spring dispatch"_s);
    auto& content = find<QPlainTextEdit>(u"newsletter-content"_s);
    // The blank line matters: it splits the text into the two paragraphs checked in the sent body
    // below.
    content.setPlainText(u"Three new folders arrive Friday.\n\nSee them first."_s);
    click(u"newsletterImagesToggle"_s);
    type(u"newsletter-image-url"_s, u"https://img.test/folders.jpg"_s);
    type(u"newsletter-image-alt"_s, u"Three folders on a bench"_s);
    click(u"newsletterAddImageUrl"_s);
    // Image rows count from 1, unlike the preview's blocks. Adding an image also empties the
    // address field, ready for the next one.
    ASSERT_TRUE(waitFor([&] { return shown(u"newsletterImage1"_s) != nullptr; }));
    EXPECT_EQ(find<QLineEdit>(u"newsletter-image-url"_s).text(), QString());
    find<QComboBox>(u"newsletterAudience"_s).setCurrentIndex(1);
    Q_EMIT find<QComboBox>(u"newsletterAudience"_s).activated(1);
    // Compares the first 22 characters only, so the rest of the help text can change freely.
    EXPECT_EQ(find<QLabel>(u"newsletterAudienceHelp"_s).text().left(22), u"Respects email unsubsc"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"admin_newsletter_composer"_s));

    // Send only opens the confirmation; the request goes out from the dialog's own button.
    click(u"newsletterSend"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"newsletterConfirmCancel"_s) != nullptr; }));
    EXPECT_EQ(textOf(u"adminDialogTitle"_s), u"Send dispatch?"_s);
    EXPECT_EQ(textOf(u"adminDialogMessage"_s),
              u"Spring dispatch\nAll users \u2014 announcement\nSend now."_s);
    EXPECT_FALSE(find<QPushButton>(u"newsletterTest"_s).isEnabled()) << "confirming";
    EXPECT_TRUE(find<QPushButton>(u"newsletterPreview"_s).isEnabled());
    clickShown(u"newsletterConfirmCancel"_s);
    // Send being enabled again shows that the cancelled dialog has let go of the form; only then
    // does it mean something that no request was recorded.
    ASSERT_TRUE(waitFor([&] { return find<QPushButton>(u"newsletterSend"_s).isEnabled(); }));
    EXPECT_TRUE(w.site.requestsTo(kSend).isEmpty()) << "Cancel sends nothing";

    click(u"newsletterSend"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"newsletterConfirmDispatch"_s) != nullptr; }));
    clickShown(u"newsletterConfirmDispatch"_s);
    ASSERT_TRUE(waitFor([&] { return textOf(u"newsletterStatus"_s).startsWith(u"Dispatch submitted"_s); }));
    EXPECT_EQ(textOf(u"newsletterStatus"_s),
              u"Dispatch submitted \u00b7 118 email recipients \u00b7 0 failed. Text pointers skipped: 3"_s);
    // The first Send was cancelled, so one request in total is right. It is an ASSERT because the
    // next check reads element 0.
    ASSERT_EQ(w.site.requestsTo(kSend).size(), 1);
    // Each paragraph of the draft is wrapped in its own tags, and the added image follows the text
    // as a last paragraph with its alt text.
    EXPECT_EQ(w.site.requestsTo(kSend)[0].jsonBody()["content"]["bodyHtml"],
              "<p>Three new folders arrive Friday.</p>\n<p>See them first.</p>\n"
              "<p><img src=\"https://img.test/folders.jpg\" alt=\"Three folders on a bench\"></p>");
    // A successful send locks the draft, so the same dispatch cannot be sent again by another
    // click; only the preview stays usable.
    for (const QString& key : {u"newsletter-subject"_s, u"newsletter-content"_s, u"newsletterSend"_s,
                               u"newsletterTest"_s, u"newsletterAudience"_s})
        EXPECT_FALSE(find<QWidget>(key).isEnabled()) << key.toStdString() << " locked";
    EXPECT_TRUE(find<QPushButton>(u"newsletterPreview"_s).isEnabled());

    click(u"newsletterPreview"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"newsletterPreviewCard"_s) != nullptr; }));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"admin_newsletter_preview"_s));
    clickShown(u"newsletterPreviewClose"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"newsletterPreviewCard"_s) == nullptr; }));

    click(u"newsletterStartNew"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"newsletterResetClear"_s) != nullptr; }));
    clickShown(u"newsletterResetClear"_s);
    // The subject being enabled again is the sign that the reset has run, so the field checks come
    // after it.
    ASSERT_TRUE(waitFor([&] { return find<QLineEdit>(u"newsletter-subject"_s).isEnabled(); }));
    EXPECT_EQ(find<QLineEdit>(u"newsletter-subject"_s).text(), QString());
    // content still refers to the editor found at the start, so this also relies on the reset
    // emptying the form in place, not building a new one.
    EXPECT_EQ(content.toPlainText(), QString());
    EXPECT_FALSE(find<QPushButton>(u"newsletterStartNew"_s).isVisible());
    EXPECT_EQ(find<QComboBox>(u"newsletterAudience"_s).currentIndex(), 0);
}

TEST_F(NewsletterScreensTest, NoComposerWithoutTheRole) {
    w.profile.answer(u"user"_s);
    auto& screen = show(std::make_unique<AdminNewsletterScreen>(*w.container));
    screen.resize(1280, 800);
    // The label is found by its text. Waiting for it matters: before the role is known there might
    // be no composer either, and the check below would prove nothing.
    ASSERT_TRUE(waitFor([&] {
        for (QLabel* l : root().findChildren<QLabel*>())
            if (l->isVisible() && l->text() == u"Admin access required"_s)
                return true;
        return false;
    }));
    EXPECT_EQ(root().findChild<QWidget*>(u"newsletterComposer"_s), nullptr);
}

} // namespace
} // namespace dadav
