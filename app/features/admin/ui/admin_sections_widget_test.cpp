// SPDX-License-Identifier: GPL-3.0-or-later
// The console's list sections over a scripted profile and web API: support's filters and the
// all-filters refetch, invites' figures, comparisons' lines and badges, the appearance's cards and
// access line, the sponsors' body, weight rule, required fields and single delete, and nothing
// asked without the admin role.
#include "features/admin/ui/admin_appearance_screen.h"
#include "features/admin/ui/admin_comparisons_screen.h"
#include "features/admin/ui/admin_image_tiles.h"
#include "features/admin/ui/admin_images_screen.h"
#include "features/admin/ui/admin_invites_screen.h"
#include "features/admin/ui/admin_sponsors_screen.h"
#include "features/admin/ui/admin_support_screen.h"

#include "features/admin/admin_test_harness.h"
#include "shared/modal_overlay.h"
#include "testing/encoded_image.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Each test puts one console section into a widget and drives it by clicks over scripted answers.
// The order matters: script the site, answer the profile's role, open the screen, wait for a named
// widget, then check label texts and recorded requests. The tests share the fixture's window,
// where `w.site` answers and records, `w.profile` supplies the role and `w.container` feeds the
// screen. Requests pile up over a test, so each count includes the earlier ones.
const QString kSupport = u"/api/admin/support"_s;
const QString kSponsors = u"/api/admin/sponsors"_s;

// Top-level lookups here go by object name and skip hidden widgets, so a list that is present but
// not on display can't satisfy a check.
class AdminSectionsTest : public test::WidgetTest {
protected:
    // Call it after the answers are scripted, as the screen may start loading once shown. The
    // fixed size keeps the layout the same from run to run.
    template <typename Screen>
    void open() {
        auto& screen = show(std::make_unique<Screen>(*w.container));
        screen.resize(1280, 800);
    }
    [[nodiscard]] bool shows(const QString& key) const {
        const auto found = root().findChildren<QWidget*>(key);
        return std::any_of(found.begin(), found.end(), [](QWidget* x) { return x->isVisible(); });
    }
    // Returns the first visible match and throws when there is none, which googletest reports as a
    // failure of the running test. Check with `shows` first where absence is a normal state.
    [[nodiscard]] QWidget& shown(const QString& key) const {
        for (QWidget* x : root().findChildren<QWidget*>(key))
            if (x->isVisible())
                return *x;
        throw test::WidgetLookupError("nothing shown as " + key.toStdString());
    }
    // Texts come in the order findChildren yields the labels, so comparing them with a list also
    // checks the order of the rows.
    [[nodiscard]] QStringList texts(const QString& key) const {
        QStringList out;
        for (QLabel* l : root().findChildren<QLabel*>(key))
            if (l->isVisible())
                out << l->text();
        return out;
    }
    // Narrows the search to one card, because the labels inside carry the same names in every row.
    // The card must be visible; the child itself is not tested for visibility.
    template <typename T>
    T& in(const QString& card, const QString& key) const {
        auto* found = shown(card).findChild<T*>(key);
        if (!found)
            throw test::WidgetLookupError("no " + key.toStdString());
        return *found;
    }

    // The reference cast throws std::bad_cast if the widget isn't a button.
    [[nodiscard]] QAbstractButton& card(const QString& key) const {
        return dynamic_cast<QAbstractButton&>(shown(key));
    }
    // The requests of one method to one path.
    [[nodiscard]] QList<test::RecordedRequest> sent(const QString& path, const QByteArray& method) const {
        // The path match leaves the query aside, so `?status=open` and an unfiltered GET both
        // count for the support path. Filtering by method separates the reads from the posts.
        QList<test::RecordedRequest> out;
        for (const test::RecordedRequest& r : w.site.requestsTo(path))
            if (r.method == method)
                out << r;
        return out;
    }

    // googletest builds a new fixture for each test, so no scripted answer or recorded request
    // carries over.
    test::StaffWindow w;
};

TEST_F(AdminSectionsTest, SupportFiltersKeepTheirListsAndAStatusChangeRefetchesEveryFilter) {
    // Counts only unfiltered reads, so the first answer can list s1 and s2 and later ones just s1
    // as resolved. That difference shows whether the list was really read again.
    int allGets = 0;
    w.site.on("GET", kSupport, [&allGets](const test::RecordedRequest& r) {
        if (r.query == u"status=open"_s)
            return ScriptedResponse::json(
                200, R"({"requests":[{"id":"s1","status":"open","created_at":"2026-12-01T10:00:00Z"}]})");
        if (r.query == u"status=resolved"_s)
            return ScriptedResponse::json(200, R"({"requests":[]})");
        ++allGets;
        return ScriptedResponse::json(
            200,
            allGets == 1
                ? R"({"requests":[{"id":"s1","handle":"ava","display_name":"Ava","kind":"bug","subject":"Crash",)"
                  R"("body":"It closes.","email":"ava@example.test","status":"open","created_at":"2026-12-01T10:00:00Z"},)"
                  R"({"id":"s2","status":"waiting","created_at":"2026-12-02T10:00:00Z"}]})"
                : R"({"requests":[{"id":"s1","handle":"ava","status":"resolved","created_at":"2026-12-01"}]})");
    });
    w.site.on("POST", kSupport, ScriptedResponse::json(200, R"({"ok":true})"));
    w.profile.answer(u"admin"_s);
    open<AdminSupportScreen>();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminSupport:s1"_s); }));
    EXPECT_TRUE(w.site.requestsTo(kSupport).front().query.isEmpty()) << "All asks without a status";
    // s1 has both a handle "ava" and a display name "Ava", and the display name wins. s2 has
    // neither and falls back to "Unknown user".
    EXPECT_EQ(in<QLabel>(u"adminSupport:s1"_s, u"adminSupportName"_s).text(), u"Ava"_s);
    EXPECT_EQ(in<QLabel>(u"adminSupport:s1"_s, u"adminSupportKind"_s).text(), u"BUG"_s);
    EXPECT_EQ(in<QLabel>(u"adminSupport:s1"_s, u"adminSupportDate"_s).text(), u"2026-12-01"_s);
    EXPECT_EQ(in<QLabel>(u"adminSupport:s2"_s, u"adminSupportName"_s).text(), u"Unknown user"_s);
    EXPECT_EQ(in<QLabel>(u"adminSupport:s2"_s, u"adminSupportStatus"_s).text(), u"WAITING"_s);
    // A waiting request offers "Reopen", and so does the resolved one further down.
    EXPECT_EQ(in<QPushButton>(u"adminSupport:s2"_s, u"adminSupportToggle"_s).text(), u"Reopen"_s);
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_support"_s));

    click(u"adminSupportFilterOpen"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminSupport:s1"_s) && !shows(u"adminSupport:s2"_s); }));
    click(u"adminSupportFilterResolved"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminSupportEmpty"_s); }));
    click(u"adminSupportFilterAll"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminSupport:s2"_s); }));
    // Three reads so far: one each for All, Open and Resolved. The return to All is served from
    // the list already held.
    EXPECT_EQ(w.site.requestsTo(kSupport).size(), 3) << "a list seen before is not asked for again";

    in<QPushButton>(u"adminSupport:s1"_s, u"adminSupportToggle"_s).click();
    // s2 is absent from the second unfiltered answer, so its disappearance proves the All list was
    // fetched again after the post.
    ASSERT_TRUE(waitFor([&] { return !shows(u"adminSupport:s2"_s) && shows(u"adminSupport:s1"_s); }));
    const Json posted = sent(kSupport, "POST").front().jsonBody();
    EXPECT_EQ(posted, (Json{{"id", "s1"}, {"status", "resolved"}}));
    EXPECT_EQ(in<QPushButton>(u"adminSupport:s1"_s, u"adminSupportToggle"_s).text(), u"Reopen"_s);
    click(u"adminSupportFilterOpen"_s);
    // Five reads: the first three, the refetch of All after the status change, and Open asked
    // again because its stored list no longer counts.
    ASSERT_TRUE(waitFor([&] { return sent(kSupport, "GET").size() == 5; }))
        << "the open list was dropped as well";
    click(u"adminSupportRefresh"_s);
    ASSERT_TRUE(waitFor([&] { return sent(kSupport, "GET").size() == 6; }))
        << "the app bar's refresh loads again";
}

TEST_F(AdminSectionsTest, InvitesShowTheServersPendingCountAndEachRowsDates) {
    // The server says 5 pending while only one listed row has that status, so a figure counted
    // from the rows would read 1 and fail. The total, 2, does match the number of rows.
    w.site.on(
        "GET", u"/api/admin/invites"_s,
        ScriptedResponse::json(
            200,
            R"({"pending":5.0,"invites":[{"invitee_email":"a@x.test","inviter_handle":"ben","status":"pending",)"
            R"("created_at":"2026-11-01T00:00:00Z","expires_at":"2026-12-01T00:00:00Z"},)"
            R"({"invitee_email":"b@x.test","status":"bounced","created_at":"2026-11-02T00:00:00Z"}]})"));
    w.profile.answer(u"admin"_s);
    open<AdminInvitesScreen>();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminInvitesPending"_s); }));
    EXPECT_EQ(texts(u"adminInvitesPending"_s), QStringList{u"5"_s});
    EXPECT_EQ(texts(u"adminInvitesTotal"_s), QStringList{u"2"_s});
    // The second invite has neither an inviter handle nor an expiry, so the "from" and "Expires"
    // labels exist once, while the sent date and status appear twice.
    EXPECT_EQ(texts(u"adminInviteFrom"_s), QStringList{u"from @ben"_s});
    EXPECT_EQ(texts(u"adminInviteSent"_s), (QStringList{u"Sent 2026-11-01"_s, u"Sent 2026-11-02"_s}));
    EXPECT_EQ(texts(u"adminInviteExpires"_s), QStringList{u"Expires 2026-12-01"_s});
    EXPECT_EQ(texts(u"adminInviteStatus"_s), (QStringList{u"PENDING"_s, u"BOUNCED"_s}));
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_invites"_s));
}

TEST_F(AdminSectionsTest, ComparisonsReadBothHandlesOrAQuestionMark) {
    w.site.on(
        "GET", u"/api/admin/comparisons"_s,
        ScriptedResponse::json(
            200, R"({"comparisons":[{"initiator_handle":"ava","partner_handle":"ben","status":"active",)"
                 R"("created_at":"2026-11-01T00:00:00Z","expires_at":"2026-11-08T00:00:00Z"},)"
                 R"({"initiator_handle":"cole","status":"declined","created_at":"2026-11-03T00:00:00Z"}]})"));
    w.profile.answer(u"admin"_s);
    open<AdminComparisonsScreen>();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminComparison"_s); }));
    // The second comparison lacks a partner handle, which gives "cole vs ?". It also lacks an
    // expiry, so one expiry line is expected for two creation lines.
    EXPECT_EQ(texts(u"adminComparisonPair"_s), (QStringList{u"ava vs ben"_s, u"cole vs ?"_s}));
    EXPECT_EQ(texts(u"adminComparisonStatus"_s), (QStringList{u"ACTIVE"_s, u"DECLINED"_s}));
    EXPECT_EQ(texts(u"adminComparisonExpires"_s), QStringList{u"Expires 2026-11-08"_s});
    EXPECT_EQ(texts(u"adminComparisonCreated"_s).size(), 2);
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_comparisons"_s));
}

TEST_F(AdminSectionsTest, AppearanceSelectsTheCurrentSeasonAndSendsOnlyAChange) {
    // The first read answers "fall" and later ones "winter", so the season on the server changes
    // as it would after a successful post.
    int gets = 0;
    w.site.on("GET", u"/api/admin/theme"_s, [&gets](const test::RecordedRequest&) {
        ++gets;
        return ScriptedResponse::json(200, gets == 1 ? R"({"season":"fall"})" : R"({"season":"winter"})");
    });
    w.site.on("POST", u"/api/admin/theme"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    w.profile.answer(u"admin"_s);
    open<AdminAppearanceScreen>();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminSeason_winter"_s); }));
    EXPECT_EQ(texts(u"adminAppearanceSeason"_s), QStringList{u"Fall"_s});
    // The current season can be a value with no card of its own. The label still shows it, and
    // none of the cards is checked.
    for (const QString& season : AdminAppearanceScreen::seasons())
        EXPECT_FALSE(card(u"adminSeason_"_s + season).isChecked()) << "fall selects no card";
    card(u"adminSeason_winter"_s).click();
    ASSERT_TRUE(waitFor([&] { return texts(u"adminAppearanceSeason"_s) == QStringList{u"Winter"_s}; }));
    // The card is looked up again instead of keeping a reference from before the click, since a
    // reload may hide or rebuild it.
    ASSERT_TRUE(waitFor([&] { return shows(u"adminSeason_winter"_s); }));
    EXPECT_TRUE(card(u"adminSeason_winter"_s).isChecked());
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_appearance"_s));
    card(u"adminSeason_winter"_s).click();
    // Lets queued work run before counting; without it a second post still waiting in the event
    // loop would go unnoticed.
    test::drainEvents();
    EXPECT_EQ(sent(u"/api/admin/theme"_s, "POST").size(), 1) << "the selected card sends nothing";
    EXPECT_EQ(sent(u"/api/admin/theme"_s, "POST").front().jsonBody(), (Json{{"season", "winter"}}));
}

TEST_F(AdminSectionsTest, AppearanceWithoutTheRoleAsksNothingAndOffersNoCards) {
    w.profile.answer(u"member"_s);
    open<AdminAppearanceScreen>();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminAppearanceNoAccess"_s); }));
    EXPECT_EQ(texts(u"adminAppearanceNoAccess"_s),
              QStringList{u"Admin access required to change the season."_s});
    EXPECT_FALSE(shows(u"adminSeason_spring"_s));
    // Covers every path, not just the theme. Waiting for the notice first means the role has been
    // dealt with by the time the list is checked.
    EXPECT_TRUE(w.site.requests().isEmpty());
}

// p1 has nearly every field, p2 just an id and a name, so one answer covers both the filled and
// the missing case of each label.
const char* kTwoSponsors =
    R"({"sponsors":[{"id":"p1","name":"Edge Co","placement":"detail","active":true,"weight":3.7,)"
    R"("starts_at":"2025-03-01T00:00:00Z","impressions":120,"clicks":7,"image_url":"https://i.test/a.png",)"
    R"("link_url":"https://edge.test"},{"id":"p2","name":"Quiet"}]})";

TEST_F(AdminSectionsTest, SponsorsCountActiveOnesAndTheFormSendsItsBody) {
    w.site.on("GET", kSponsors, ScriptedResponse::json(200, kTwoSponsors));
    w.site.on("POST", kSponsors, ScriptedResponse::json(200, R"({"ok":true})"));
    w.profile.answer(u"admin"_s);
    open<AdminSponsorsScreen>();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminSponsor:p1"_s); }));
    EXPECT_EQ(texts(u"adminSponsorsTotal"_s), QStringList{u"2"_s});
    // p2 has no `active` field and counts as inactive, which leaves 1 active of 2.
    EXPECT_EQ(texts(u"adminSponsorsActive"_s), QStringList{u"1"_s});
    EXPECT_EQ(in<QLabel>(u"adminSponsor:p2"_s, u"adminSponsorState"_s).text(), u"INACTIVE"_s);
    // A missing placement makes no label at all, not an empty one.
    EXPECT_EQ(shown(u"adminSponsor:p2"_s).findChild<QLabel*>(u"adminSponsorPlacement"_s), nullptr);
    // The weight 3.7 is cut to 3; rounding would give 4.
    EXPECT_EQ(in<QLabel>(u"adminSponsor:p1"_s, u"adminSponsorWeightShown"_s).text(), u"wt 3"_s);
    EXPECT_EQ(in<QLabel>(u"adminSponsor:p1"_s, u"adminSponsorCounts"_s).text(),
              u"120 impr \u00b7 7 clicks"_s);
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_sponsors"_s));

    // A new sponsor with only the required texts, and a weight that is no integer.
    click(u"adminSponsorAdd"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminSponsorForm"_s); }));
    // Submitting the untouched form must stop at the message: the check below finds no post.
    click(u"adminSponsorSubmit"_s);
    ASSERT_TRUE(waitFor(
        [&] { return texts(u"snackBarText"_s).contains(u"Name, image URL, and link URL are required"_s); }));
    EXPECT_TRUE(sent(kSponsors, "POST").isEmpty());
    type(u"adminSponsorName"_s, u"  New Co "_s);
    type(u"adminSponsorImage"_s, u"https://i.test/n.png"_s);
    type(u"adminSponsorLink"_s, u"https://new.test"_s);
    // setText puts the text in directly, past any validator that would stop these characters while
    // typing.
    find<QLineEdit>(u"adminSponsorWeight"_s).setText(u"abc"_s);
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_sponsor_form"_s));
    click(u"adminSponsorSubmit"_s);
    ASSERT_TRUE(waitFor([&] { return !shows(u"adminSponsorForm"_s); }));
    ASSERT_EQ(sent(kSponsors, "POST").size(), 1);
    // Compares the whole object, so additional keys would fail too: a new sponsor sends no id and
    // no dates. The name loses its outer spaces, "abc" falls back to weight 1, and placement and
    // active keep the form's starting values.
    EXPECT_EQ(sent(kSponsors, "POST").front().jsonBody(), (Json{{"name", "New Co"},
                                                                {"image_url", "https://i.test/n.png"},
                                                                {"link_url", "https://new.test"},
                                                                {"placement", "global"},
                                                                {"active", true},
                                                                {"weight", 1}}));

    // Editing keeps the date's day; an emptied date sends no key; a negative weight is kept.
    ASSERT_TRUE(waitFor([&] { return shows(u"adminSponsor:p1"_s); }));
    // The first sponsor is opened only after the wait above, because saving may reload the list
    // and replace its cards.
    in<QPushButton>(u"adminSponsor:p1"_s, u"adminSponsorOpen"_s).click();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminSponsorForm"_s); }));
    EXPECT_EQ(find<QLabel>(u"adminSponsorFormTitle"_s).text(), u"Edit Sponsor"_s);
    // The stored `2025-03-01T00:00:00Z` is shown as its day alone.
    EXPECT_EQ(find<QLineEdit>(u"adminSponsorStarts"_s).text(), u"2025-03-01"_s);
    find<QLineEdit>(u"adminSponsorStarts"_s).clear();
    find<QLineEdit>(u"adminSponsorWeight"_s).setText(u"-3"_s);
    click(u"adminSponsorPlacement_collection"_s);
    click(u"adminSponsorSubmit"_s);
    ASSERT_TRUE(waitFor([&] { return sent(kSponsors, "POST").size() == 2; }));
    // The recorder still holds the post that created the new sponsor, so the edit is the last
    // entry, not the first.
    const Json edited = sent(kSponsors, "POST").back().jsonBody();
    EXPECT_EQ(edited["id"], "p1");
    EXPECT_EQ(edited["weight"], -3);
    EXPECT_EQ(edited["placement"], "collection");
    EXPECT_FALSE(edited.contains("starts_at"));
    // p1 never had an end date, so this covers a field left empty from the start, next to the one
    // cleared above.
    EXPECT_FALSE(edited.contains("ends_at"));
    ASSERT_TRUE(waitFor([&] { return !shows(u"adminSponsorForm"_s); })) << "a saved form closes";
}

TEST_F(AdminSectionsTest, ASponsorTappedTwiceForDeletionIsDeletedOnce) {
    w.site.on("GET", kSponsors, ScriptedResponse::json(200, kTwoSponsors));
    ScriptedResponse slow = ScriptedResponse::json(200, R"({"ok":true})");
    // The 150 ms delay keeps the first delete unanswered while the second click arrives; an
    // instant answer could hide a missing guard.
    slow.delay = std::chrono::milliseconds(150);
    w.site.on("DELETE", kSponsors, slow);
    w.profile.answer(u"admin"_s);
    open<AdminSponsorsScreen>();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminSponsor:p1"_s); }));
    // The first click may destroy the button. QPointer turns null in that case, so the second
    // click is skipped instead of using a dangling pointer.
    QPointer<QToolButton> remove = &in<QToolButton>(u"adminSponsor:p1"_s, u"adminSponsorDelete"_s);
    remove->click();
    if (remove)
        remove->click();
    ASSERT_TRUE(waitFor([&] { return sent(kSponsors, "DELETE").size() == 1; }));
    // Gives a second request the chance to surface before the count is checked once more.
    test::drainEvents();
    EXPECT_EQ(sent(kSponsors, "DELETE").size(), 1);
    EXPECT_EQ(sent(kSponsors, "DELETE").front().query, u"id=p1"_s);
}

// Each entry covers a case: i1 has an empty variant, i2 no names or contributor, a1 is primary, a2
// is not, and a3 has a picture address that the fetcher below refuses.
const char* kImages =
    R"({"pending":[{"id":"i1","brand":"Spyderco","model":"Para 3","variant":"","image_url":"https://img.test/1.png",)"
    R"("contributor_handle":"ava"},{"id":"i2","image_url":"https://img.test/2.png"}],)"
    R"("approved":[{"id":"a1","brand":"Benchmade","model":"Bugout","image_url":"https://img.test/a1.png","is_primary":true},)"
    R"({"id":"a2","brand":"Benchmade","model":"Bugout","image_url":"https://img.test/a2.png"},)"
    R"({"id":"a3","image_url":"https://img.test/broken.png"}],"rejected":3.0})";

TEST_F(AdminSectionsTest, ImageReviewCountsReviewsAndOffersTheTilesOptions) {
    int gets = 0;
    // Counts loads of the report, which lets the steps below wait for the reload that follows each
    // review.
    w.site.on("GET", u"/api/admin/images"_s, [&gets](const test::RecordedRequest&) {
        ++gets;
        return ScriptedResponse::json(200, kImages);
    });
    ScriptedResponse slow = ScriptedResponse::json(200, R"({"ok":true})");
    // Holds each review open for 200 ms, long enough for polling to see the busy tile and the card
    // without its buttons.
    slow.delay = std::chrono::milliseconds(200);
    w.site.on("POST", u"/api/admin/images/review"_s, slow);
    w.profile.answer(u"admin"_s);
    // `co_return` makes this a coroutine, so the exception for a3 reaches whoever awaits the task
    // and is not thrown at the call. The address is taken by value, which keeps it alive in the
    // coroutine frame, and nothing is captured.
    const CoverFetch fetch = [](QString url) -> QCoro::Task<QByteArray> {
        if (url.contains(u"broken"_s))
            throw std::runtime_error("no picture");
        co_return test::filledImage(QSize(64, 48), QColor(0x33, 0x66, 0x99), "PNG");
    };
    auto& screen = show(std::make_unique<AdminImagesScreen>(*w.container, fetch));
    screen.resize(1280, 800);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminImagePending:i1"_s); }));
    EXPECT_EQ(texts(u"adminImagesPending"_s), QStringList{u"2"_s});
    EXPECT_EQ(texts(u"adminImagesApprovedCount"_s), QStringList{u"3"_s});
    EXPECT_EQ(texts(u"adminImagesRejected"_s), QStringList{u"3"_s}) << "3.0 reads as 3";
    // The empty variant leaves no trailing space after "Spyderco Para 3". With no brand or model,
    // as in i2, the title is a dash.
    EXPECT_EQ(in<QLabel>(u"adminImagePending:i1"_s, u"adminImageTitle"_s).text(), u"Spyderco Para 3"_s);
    EXPECT_EQ(in<QLabel>(u"adminImagePending:i2"_s, u"adminImageTitle"_s).text(), u"\u2014"_s);
    EXPECT_EQ(shown(u"adminImagePending:i2"_s).findChild<QLabel*>(u"adminImageContributor"_s), nullptr);
    auto& grid = dynamic_cast<QListView&>(shown(u"adminImagesApproved"_s));
    // Stays attached for the rest of the test and checks the model's consistency as it changes. In
    // this mode Qt logs violations as warnings and doesn't abort.
    QAbstractItemModelTester tester(grid.model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_EQ(grid.model()->rowCount(), 3);
    EXPECT_TRUE(grid.model()->index(0, 0).data(AdminImageTilesModel::PrimaryRole).toBool());
    // Row 1 is a2, whose picture can be fetched. Waiting on row 2 would never end well, since a3's
    // fetch throws.
    ASSERT_TRUE(waitFor([&] {
        return !grid.model()->index(1, 0).data(AdminImageTilesModel::ThumbnailRole).value<QImage>().isNull();
    })) << "thumbnails arrive and repaint their tiles";
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_images"_s));

    // The primary photo's options offer only "Reject".
    grid.clicked(grid.model()->index(0, 0));
    ASSERT_TRUE(waitFor([&] { return shows(u"adminImageOptions"_s); }));
    EXPECT_FALSE(shows(u"adminImageSetPrimary"_s));
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_image_options"_s));
    // Closes the options with an empty result, meaning no choice. The final list of reviews has no
    // entry for a1, so dismissing sends nothing.
    ModalOverlay::of(&shown(u"adminImageOptions"_s))->finish(QVariant());
    ASSERT_TRUE(waitFor([&] { return !shows(u"adminImageOptions"_s); }));
    grid.clicked(grid.model()->index(1, 0));
    ASSERT_TRUE(waitFor([&] { return shows(u"adminImageSetPrimary"_s); }));
    dynamic_cast<QPushButton&>(shown(u"adminImageSetPrimary"_s)).click();
    ASSERT_TRUE(
        waitFor([&] { return grid.model()->index(1, 0).data(AdminImageTilesModel::BusyRole).toBool(); }));

    // While one pending photo is reviewed its card waits; the other stays usable.
    ASSERT_TRUE(waitFor([&] { return gets == 2 && shows(u"adminImageApprove"_s); }));
    in<QPushButton>(u"adminImagePending:i1"_s, u"adminImageApprove"_s).click();
    ASSERT_TRUE(waitFor([&] {
        // `shows` is tested first because `shown` throws when the card is absent, which would end
        // the wait at once instead of polling on.
        return shows(u"adminImagePending:i1"_s) &&
               shown(u"adminImagePending:i1"_s).findChild<QPushButton*>(u"adminImageApprove"_s) == nullptr;
    }));
    EXPECT_NO_THROW((void)in<QPushButton>(u"adminImagePending:i2"_s, u"adminImageReject"_s));
    ASSERT_TRUE(waitFor([&] { return gets == 3; })) << "each review loads the report again";
    QList<Json> reviews;
    for (const test::RecordedRequest& r : sent(u"/api/admin/images/review"_s, "POST"))
        reviews << r.jsonBody();
    // Two posts in click order: "primary" for a2, then "approve" for i1. A click sent twice would
    // add an entry and fail the comparison.
    EXPECT_EQ(reviews, (QList<Json>{Json{{"id", "a2"}, {"action", "primary"}},
                                    Json{{"id", "i1"}, {"action", "approve"}}}));
}

TEST_F(AdminSectionsTest, WithoutTheAdminRoleTheSectionsAskNothing) {
    w.profile.answer(u"member"_s);
    // The support screen is the one opened here; the appearance screen has its own wording for the
    // missing role and is tested separately.
    open<AdminSupportScreen>();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminAccessRequired"_s); }));
    EXPECT_EQ(texts(u"adminAccessRequired"_s), QStringList{u"Admin access required"_s});
    // Even the first read must be held back, not just the buttons, so the site's record has to be
    // empty.
    EXPECT_TRUE(w.site.requests().isEmpty());
}

} // namespace
} // namespace dadav
