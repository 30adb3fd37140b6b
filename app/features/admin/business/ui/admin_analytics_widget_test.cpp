// SPDX-License-Identifier: GPL-3.0-or-later
// The analytics screen over a scripted web API: the report per kind, the window and the pager's
// paths, the grant dialog from preview to its single grant and the report's reload, and the page
// without the admin role; with their gallery shots.
#include "features/admin/business/ui/admin_analytics_screen.h"

#include "features/admin/admin_test_harness.h"
#include "features/admin/business/admin_credit_grant.h"
#include "features/admin/business/ui/admin_business_screen_test.h"
#include "testing/gallery.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Drives the screen from the outside: a test registers the site's answers, opens the screen for
// one report kind, then answers the profile with a role, which is what lets a report load. Work
// finishes asynchronously, so steps wait for a widget or a request count before going on. Checks
// cover both the visible widgets, found by key, and the queries the site recorded. This answer
// holds one user with a handle and one without, a null date and a truncated scope.
const char* const kVazezAnswer = R"json({
  "summary": {"checks_total": 1840, "checks_24h": 37, "checks_7d": 212, "matched": 1502, "snipers": 96,
              "connected_users": 140, "active_tokens": 88, "tokens_used_7d": 51, "spent": 2210, "refunded": 64},
  "scope": {"rows_truncated": true},
  "tiers": [{"tier": "exact", "count": 980}, {"tier": "close", "count": 522}],
  "brands": [{"brand": "Benchmade", "count": 311}, {"brand": "Spyderco", "count": 287}],
  "actions": [{"action": "price_check", "count": 1840, "spent": 2210, "refunded": 64, "free": 120}],
  "users": {"rows": [{"id": "u1", "handle": "edc_ann", "checks": 44, "matched": 40, "credits": 52,
                      "last": "2026-03-04T05:06:07Z"},
                     {"id": "7f3c2a", "checks": 3, "matched": 1, "credits": 3, "last": null}],
            "page": 1, "total": 2, "has_more": false}
})json";

class AnalyticsScreenTest : public test::BusinessScreenTest {
protected:
    // The queries sent to one path, in the order they were recorded, so the size counts the
    // fetches and the last entry is the newest one.
    [[nodiscard]] QStringList asked(const QString& path) const {
        QStringList queries;
        for (const test::RecordedRequest& r : w.site.requestsTo(path))
            queries << r.decodedQuery();
        return queries;
    }
    // Tests index into this list, so a new or reordered table in a report shifts the expected
    // positions.
    [[nodiscard]] QList<QTableWidget*> tables() const {
        QList<QTableWidget*> shown;
        for (QTableWidget* table : root().findChildren<QTableWidget*>(u"adminTable"_s))
            if (table->isVisible())
                shown << table;
        return shown;
    }
    AdminAnalyticsScreen& open(AdminAnalytics kind) {
        return showFilling(
            [&](QWidget* parent) { return new AdminAnalyticsScreen(*w.container, kind, parent); });
    }

    test::StaffWindow w;
};

TEST_F(AnalyticsScreenTest, TheVazezReportShowsItsFiguresTablesAndPartialWarning) {
    w.site.on("GET", u"/api/admin/vazez"_s, ScriptedResponse::json(200, kVazezAnswer));
    open(AdminAnalytics::vazez);
    w.profile.answer(u"admin"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminFacts"_s); }));
    // The first load asks for page 1 with a limit of 50 and no `win` part, which the activity
    // report does send.
    EXPECT_EQ(asked(u"/api/admin/vazez"_s), QStringList{u"page=1&limit=50"_s});
    EXPECT_FALSE(shows(u"analyticsWindow"_s));
    EXPECT_FALSE(shows(u"analyticsGrant"_s));
    // The scope note comes from `rows_truncated` being true in the scripted answer.
    EXPECT_TRUE(shows(u"adminScope"_s));
    const QList<QTableWidget*> shown = tables();
    // Tiers, brands, actions and users make four tables, so index 1 holds the brands and index 3
    // the users.
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[1]->item(0, 0)->text(), u"Benchmade"_s);
    EXPECT_EQ(shown[3]->item(0, 0)->text(), u"@edc_ann"_s);
    // A user without a handle is named by the bare id; one with a handle gets an "@" in front.
    EXPECT_EQ(shown[3]->item(1, 0)->text(), u"7f3c2a"_s);
    // Column 4 is the last check; its null value shows as a dash instead of an empty cell.
    EXPECT_EQ(shown[3]->item(1, 4)->text(), u"\u2014"_s);
    EXPECT_FALSE(find<QPushButton>(u"adminPagerNext"_s).isEnabled());
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_analytics_vazez"_s));
}

TEST_F(AnalyticsScreenTest, TheActivityWindowFromALaterPageAsksPageOneAndRefreshRefetches) {
    w.site.on("GET", u"/api/admin/activity"_s, [](const test::RecordedRequest& r) {
        // The trailing "&" keeps the prefix from matching page 10 and up. Page 1 reports more rows
        // and page 2 does not.
        const bool first = r.decodedQuery().startsWith(u"page=1&"_s);
        return ScriptedResponse::json(
            200, QByteArray::fromStdString(Json{
                     {"summary", {{"confirmed_users", 12}, {"active_users", 5}, {"total_logins", 31}}},
                     {"users",
                      {{"rows", Json::array({{{"name", "Ann"}, {"logins", 3}, {"knives", 9}}})},
                       {"page", first ? 1 : 2},
                       {"total", 120},
                       {"has_more", first}}}}.dump()));
    });
    open(AdminAnalytics::activity);
    w.profile.answer(u"admin"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminPagerNext"_s); }));
    EXPECT_EQ(find<QComboBox>(u"analyticsWindow"_s).currentText(), u"Last 30 days"_s);
    click(u"adminPagerNext"_s);
    ASSERT_TRUE(waitFor([&] { return asked(u"/api/admin/activity"_s).size() == 2; }));
    EXPECT_EQ(asked(u"/api/admin/activity"_s).last(), u"page=2&limit=50&win=30d"_s);
    // The replaced report's pager can still be a hidden child, so it is enough that one Previous
    // button is both visible and enabled.
    ASSERT_TRUE(waitFor([&] {
        const auto buttons = root().findChildren<QPushButton*>(u"adminPagerPrevious"_s);
        return std::any_of(buttons.begin(), buttons.end(),
                           [](QPushButton* b) { return b->isVisible() && b->isEnabled(); });
    })) << "page 2 offers Previous";

    auto& window = find<QComboBox>(u"analyticsWindow"_s);
    window.setCurrentIndex(2);
    // QComboBox emits `activated` for a user's choice but not for setCurrentIndex, so the test
    // emits it by hand.
    Q_EMIT window.activated(2);
    ASSERT_TRUE(waitFor([&] { return asked(u"/api/admin/activity"_s).size() == 3; }));
    // The view was on page 2; a new window starts over at page 1 because the old position belongs
    // to another result.
    EXPECT_EQ(asked(u"/api/admin/activity"_s).last(), u"page=1&limit=50&win=90d"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminFacts"_s); }));
    click(u"analyticsRefresh"_s);
    ASSERT_TRUE(waitFor([&] { return asked(u"/api/admin/activity"_s).size() == 4; }));
    // Refresh repeats the same path, so the text of the query proves nothing alone; the fourth
    // request shows the refetch.
    EXPECT_EQ(asked(u"/api/admin/activity"_s).last(), u"page=1&limit=50&win=90d"_s);
}

TEST_F(AnalyticsScreenTest, AFailedReportNamesItsKindAndAMissingMemberTableIsEmpty) {
    // The first request fails with 500 and the retry falls through to the standing answer
    // registered next.
    w.site.onceThen("GET", u"/api/admin/credits"_s, ScriptedResponse::json(500, R"({"error":"down"})"));
    w.site.on("GET", u"/api/admin/credits"_s, ScriptedResponse::json(200, R"({"summary":{}})"));
    open(AdminAnalytics::credits);
    w.profile.answer(u"admin"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminDataUnavailableText"_s); }));
    EXPECT_EQ(find<QLabel>(u"adminDataUnavailableText"_s).text(),
              u"Credits is unavailable right now. No figures are shown until it can be loaded."_s);
    EXPECT_TRUE(find<QPushButton>(u"analyticsRefresh"_s).isEnabled()) << "the controls stay usable";
    click(u"adminDataRetry"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminPagerLabel"_s); }));
    // The answer has no `users` member, and the pager then reads as page 1 with a zero total, with
    // both buttons disabled.
    EXPECT_EQ(find<QLabel>(u"adminPagerLabel"_s).text(), u"Page 1 \u00b7 0 total"_s);
    EXPECT_FALSE(find<QPushButton>(u"adminPagerPrevious"_s).isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"adminPagerNext"_s).isEnabled());
    EXPECT_EQ(root().findChildren<QLabel*>(u"adminTableEmpty"_s).size(), 3);
}

TEST_F(AnalyticsScreenTest, TheGrantDialogGrantsThePreviewOnceAndReloadsTheReport) {
    int dryRuns = 0;
    w.site.on("GET", u"/api/admin/credits"_s,
              ScriptedResponse::json(200, R"({"summary":{"lifetime_purchased":900,"payers":4}})"));
    // Preview and grant post to the same path and differ in `dryRun`. A body without the flag
    // counts as a real grant here, so a lost flag would show up as a missing dry run.
    w.site.on("POST", kCreditGrantPath, [&dryRuns](const test::RecordedRequest& r) {
        if (r.jsonBody().value("dryRun", false)) {
            ++dryRuns;
            return ScriptedResponse::json(200, R"({"recipients":318})");
        }
        return ScriptedResponse::json(200, R"({"granted":318,"failed":0,"notified":120})");
    });
    open(AdminAnalytics::credits);
    w.profile.answer(u"admin"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminFacts"_s); }));
    click(u"analyticsGrant"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"creditGrantCredits"_s); }));
    EXPECT_FALSE(shows(u"creditGrantConfirm"_s));
    // 500 is over the bounds. The single dry run counted after the corrected preview shows that
    // this attempt was stopped before any request.
    type(u"creditGrantCredits"_s, u"500"_s);
    click(u"creditGrantPreview"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"creditGrantError"_s); }));
    EXPECT_EQ(find<QLabel>(u"creditGrantError"_s).text(), credit_grant_text::kBounds);
    // Typing adds to what the field holds, so without the clear the value would be 50025.
    find<QLineEdit>(u"creditGrantCredits"_s).clear();
    type(u"creditGrantCredits"_s, u"25"_s);
    type(u"creditGrantSubject"_s, u"Spring thanks"_s);
    // Return in the subject field starts the preview, just as the button does.
    press(u"creditGrantSubject"_s, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return shows(u"creditGrantConfirm"_s); }));
    EXPECT_EQ(dryRuns, 1);
    EXPECT_FALSE(shows(u"creditGrantError"_s));
    EXPECT_EQ(
        find<QLabel>(u"creditGrantReady"_s).text(),
        u"Ready to grant 25 credits each to 318 accounts. This adds credits immediately when confirmed."_s);
    test::drainEvents();
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_credit_grant_ready"_s));

    // The preview described the earlier text, so one more character withdraws Confirm until a new
    // dry run has answered.
    type(u"creditGrantSubject"_s, u"!"_s);
    EXPECT_FALSE(shows(u"creditGrantConfirm"_s)) << "an edit asks for a new preview";
    EXPECT_TRUE(shows(u"creditGrantPreview"_s));
    click(u"creditGrantPreview"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"creditGrantConfirm"_s); }));
    // Counted before the confirming click, so the later comparison sees just the reload that the
    // grant causes.
    const qsizetype reportsBefore = asked(u"/api/admin/credits"_s).size();
    click(u"creditGrantConfirm"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"creditGrantResult"_s); }));
    EXPECT_EQ(find<QLabel>(u"creditGrantResult"_s).text(),
              u"Granted: 318 \u00b7 Failed: 0 \u00b7 Notified: 120"_s);
    const QList<test::RecordedRequest> posts = w.site.requestsTo(kCreditGrantPath);
    // Two previews and one grant. The grant carries the edited subject, and the untouched message
    // field is left out of the body.
    ASSERT_EQ(posts.size(), 3);
    EXPECT_EQ(posts[2].jsonBody(), Json({{"amount", 25}, {"subject", "Spring thanks!"}, {"dryRun", false}}));
    EXPECT_EQ(find<QPushButton>(u"creditGrantClose"_s).text(), u"Close"_s);
    EXPECT_FALSE(shows(u"creditGrantConfirm"_s));
    EXPECT_FALSE(shows(u"creditGrantPreview"_s));
    EXPECT_FALSE(find<QLineEdit>(u"creditGrantCredits"_s).isEnabled());
    ASSERT_TRUE(waitFor([&] { return asked(u"/api/admin/credits"_s).size() > reportsBefore; }))
        << "the figures reload";
    click(u"creditGrantClose"_s);
    ASSERT_TRUE(waitFor([&] { return !shows(u"creditGrantForm"_s); }));
}

TEST_F(AnalyticsScreenTest, AMemberWithoutTheRoleSeesTheNoticeAndNoRequestLeaves) {
    open(AdminAnalytics::credits);
    w.profile.answer(u"user"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminAccessRequired"_s); }));
    // Runs the pending events first, so a request that was merely queued would be recorded before
    // the emptiness check.
    test::drainEvents();
    EXPECT_TRUE(w.site.requests().isEmpty());
    EXPECT_FALSE(shows(u"analyticsGrant"_s));
}

} // namespace
} // namespace dadav
