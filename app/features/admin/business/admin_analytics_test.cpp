// SPDX-License-Identifier: GPL-3.0-or-later
// The analytics reports' paths and tables, and the credit grant's dry run, single grant and lock
// over a scripted web API.
#include "features/admin/business/admin_analytics.h"
#include "features/admin/business/admin_credit_grant.h"

#include "features/admin/admin_access.h"
#include "features/admin/admin_test_harness.h"
#include "testing/run_task.h"
#include "testing/time_zone_scope.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;
using test::ScriptedResponse;

// Exercises report paths and table building on literal JSON, then drives the credit grant through
// a fixture whose scripted POST route answers dry runs and real grants differently. A grant test
// sets fields, runs preview() and then grant(), and compares the recorded request bodies with the
// dialog's own state. The reply is built when the request arrives, so a test can change
// `recipients` or `grantReply` between two calls. The order matters: the admin role has to settle
// before the first preview, and a grant needs the payload of a preview that no edit has cleared.
TEST(AdminAnalyticsTest, EachKindAsksItsPathPageAndOnlyActivityItsWindow) {
    struct Case {
        AdminAnalytics kind;
        std::int64_t page;
        QString window;
        QString path;
    };
    // The credits row carries the window "7d" and still expects a path without "&win=", so a
    // window left in the state must not leak into the other kinds.
    const Case cases[] = {
        {AdminAnalytics::activity, 1, u"30d"_s, u"/api/admin/activity?page=1&limit=50&win=30d"_s},
        {AdminAnalytics::activity, 4, u"7d"_s, u"/api/admin/activity?page=4&limit=50&win=7d"_s},
        {AdminAnalytics::vazez, 2, u"90d"_s, u"/api/admin/vazez?page=2&limit=50"_s},
        {AdminAnalytics::credits, 1, u"7d"_s, u"/api/admin/credits?page=1&limit=50"_s},
    };
    for (const Case& c : cases) {
        AdminAnalyticsState state{c.kind, c.page, c.window};
        EXPECT_EQ(state.path(), c.path);
    }
    // Starting on page 3 makes the reset visible: the old page under a new window could lie past
    // the end of the shorter list.
    AdminAnalyticsState state{AdminAnalytics::activity, 3, u"30d"_s};
    state.chooseWindow(u"90d"_s);
    EXPECT_EQ(state.path(), u"/api/admin/activity?page=1&limit=50&win=90d"_s)
        << "a new window starts at page 1";
    EXPECT_EQ(adminAnalyticsWindowLabel(u"7d"_s), u"Last 7 days"_s);
    EXPECT_EQ(adminAnalyticsFromName(u"vazez"_s), AdminAnalytics::vazez);
    EXPECT_EQ(adminAnalyticsFromName(u"snipe"_s), std::nullopt);
}

TEST(AdminAnalyticsTest, TablesShowValuesAsSentWithMemberLabelsAndDates) {
    // The expected dates are wall-clock texts, so the zone is pinned: 05:06:07Z reads "05:06" in
    // UTC but another hour elsewhere.
    const test::TimeZoneScope zone("UTC");
    // Each odd value has its own check below: a number sent as text, a list element that is no
    // object, an empty handle, a feed row with neither handle nor id, and a time that is no date.
    const Json answer = Json::parse(R"({
        "summary": {"lifetime_purchased": 1250.5, "outstanding_credits": 12000, "payers": "7"},
        "scope": {"feed_truncated": true},
        "reasons": [{"reason": "purchase", "credits": 1000, "count": 4}, "not a row"],
        "feed": [{"handle": "blade", "user_id": "u1", "action": "grant", "reason": "promo", "delta": 5,
                  "created_at": "2026-03-04T05:06:07Z"},
                 {"handle": "", "user_id": "u2", "action": "spend", "delta": -1},
                 {"action": "expire", "delta": -3, "created_at": "soon"}],
        "users": {"rows": [{"id": "u9", "handle": null, "purchased": 10, "balance": 2, "allowance": 0,
                            "spent": 8, "last": "2026-03-04T05:06:07Z"}],
                  "page": 1, "total": 1, "has_more": false}
    })");
    const AdminAnalyticsReport report = adminAnalyticsReport(AdminAnalytics::credits, answer);
    // The summary sends three values, yet five figures are expected: a figure without a value
    // keeps its place with an empty text, as "Ledger entries" does at index 4.
    ASSERT_EQ(report.facts.size(), 5u);
    EXPECT_EQ(report.facts[0], std::make_pair(u"Lifetime purchased"_s, u"1250.5"_s)) << "no rounding";
    EXPECT_EQ(report.facts[1], std::make_pair(u"Credit balance"_s, u"12000"_s)) << "no grouping";
    EXPECT_EQ(report.facts[3].second, u"7"_s);
    EXPECT_EQ(report.facts[4], std::make_pair(u"Ledger entries"_s, QString()));
    EXPECT_EQ(report.scope, Json({{"feed_truncated", true}}));
    ASSERT_EQ(report.tables.size(), 3u);
    EXPECT_EQ(report.tables[0].section, u"Credit movement"_s);
    ASSERT_EQ(report.tables[0].rows.size(), 1u) << "a non-object element is no row";
    EXPECT_EQ(report.tables[0].rows[0], (QStringList{u"purchase"_s, u"1000"_s, u"4"_s}));
    const AdminAnalyticsTable& feed = report.tables[1];
    EXPECT_EQ(feed.headers, (QStringList{u"Member"_s, u"Action"_s, u"Reason"_s, u"Change"_s, u"When"_s}));
    EXPECT_EQ(feed.rows[0],
              (QStringList{u"@blade"_s, u"grant"_s, u"promo"_s, u"5"_s, u"2026-03-04 05:06"_s}));
    // An empty handle counts like an absent one, so the member falls back to `user_id`; the next
    // row has neither and becomes "System".
    EXPECT_EQ(feed.rows[1][0], u"u2"_s);
    EXPECT_EQ(feed.rows[2][0], u"System"_s);
    // The text "soon" cannot be read as a date, so the cell shows a dash and not the raw text.
    EXPECT_EQ(feed.rows[2][4], u"\u2014"_s);
    // A null handle falls back to `id`, and an allowance of 0 prints as "0", which keeps a real
    // zero apart from a missing value.
    EXPECT_EQ(report.tables[2].rows[0],
              (QStringList{u"u9"_s, u"10"_s, u"2"_s, u"0"_s, u"8"_s, u"2026-03-04 05:06"_s}));
}

TEST(AdminAnalyticsTest, EachKindHasItsFiguresAndTablesAndAMissingPartIsEmpty) {
    // Each member has the wrong JSON type: a list for an object, a text for an object, an object
    // for a list and a number for an object.
    const Json mistyped = Json::parse(R"({"summary": [], "users": "none", "tiers": {}, "scope": 3})");
    struct Case {
        AdminAnalytics kind;
        std::size_t facts;
        QStringList sections;
    };
    const Case cases[] = {
        {AdminAnalytics::activity, 3, {QString()}},
        {AdminAnalytics::vazez, 10, {u"Match tiers"_s, u"Top brands"_s, u"Credit activity"_s, u"Members"_s}},
        {AdminAnalytics::credits, 5, {u"Credit movement"_s, u"Latest activity"_s, u"Members"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(adminAnalyticsName(c.kind).toStdString());
        for (const Json& answer : {Json::object(), mistyped}) {
            const AdminAnalyticsReport report = adminAnalyticsReport(c.kind, answer);
            EXPECT_EQ(report.facts.size(), c.facts);
            QStringList sections;
            for (const AdminAnalyticsTable& table : report.tables) {
                sections << table.section;
                EXPECT_TRUE(table.rows.empty());
            }
            // Captions must keep their order even when nothing could be read. Activity expects one
            // table with an empty caption, so its list holds one empty text and is not itself
            // empty.
            EXPECT_EQ(sections, c.sections);
            EXPECT_EQ(report.users, Json::object());
        }
    }
    // This row has `name` and no `handle`, so the label comes from the name; `knives` fills the
    // "Pieces" column and the null `lastActive` becomes a dash.
    const Json activity = Json::parse(R"({"users": {"rows": [{"name": "Ann", "logins": 3, "lastActive": null,
        "joined": "2025-01-02", "knives": 12}]}})");
    const AdminAnalyticsReport report = adminAnalyticsReport(AdminAnalytics::activity, activity);
    EXPECT_EQ(report.tables[0].headers,
              (QStringList{u"Member"_s, u"Logins"_s, u"Last active"_s, u"Joined"_s, u"Pieces"_s}));
    EXPECT_EQ(report.tables[0].rows[0][0], u"Ann"_s);
    EXPECT_EQ(report.tables[0].rows[0][2], u"\u2014"_s);
    EXPECT_EQ(report.tables[0].rows[0][4], u"12"_s);
}

// Members are built in declaration order and destroyed in reverse. `grant` comes last because it
// takes the container inside `w` and its callback writes to `granted`, so both must exist before
// it and outlive it.
class CreditGrantTest : public ::testing::Test {
protected:
    CreditGrantTest() {
        // The listener is in place before the profile answers, and draining the events lets the
        // admin role arrive before a test body runs its first preview.
        keep = w.container->listen(adminAccessProvider, [](const auto&, const auto&) {});
        w.profile.answer(u"admin"_s);
        test::drainEvents();
        // A body without `dryRun` counts as a real grant here, so a dialog that forgot the flag
        // would get the grant reply and not a recipient count.
        w.site.on("POST", kCreditGrantPath, [this](const test::RecordedRequest& r) {
            const Json body = r.jsonBody();
            if (body.value("dryRun", false))
                return ScriptedResponse::json(
                    200, QByteArray::fromStdString(Json{{"recipients", recipients}}.dump()));
            return grantReply;
        });
    }

    // Bodies come back in the order they were sent, dry runs and grants together, so an index or a
    // size also proves that nothing extra went out.
    [[nodiscard]] std::vector<Json> sent() const {
        std::vector<Json> bodies;
        for (const test::RecordedRequest& r : w.site.requestsTo(kCreditGrantPath))
            bodies.push_back(r.jsonBody());
        return bodies;
    }

    test::StaffWindow w;
    ProviderListener keep;
    // As a double this is sent as 42.0, so the dialog also has to accept a whole count written
    // with a fraction part.
    double recipients = 42;
    ScriptedResponse grantReply = ScriptedResponse::json(200, R"({"granted":41,"failed":1,"notified":30})");
    int granted = 0;
    AdminCreditGrant grant{*w.container, [this] { ++granted; }};
};

TEST_F(CreditGrantTest, CreditsOutsideOneToAHundredSendNothing) {
    // 0 and 101 lie just outside the range, while "abc", the empty text and "2.5" are no whole
    // numbers; both sorts give the same bounds error.
    for (const QString& text : {u"0"_s, u"101"_s, u"abc"_s, QString(), u"2.5"_s}) {
        SCOPED_TRACE(text.toStdString());
        grant.setCredits(text);
        runTask(grant.preview());
        EXPECT_EQ(grant.error(), credit_grant_text::kBounds);
        EXPECT_FALSE(grant.previewPayload());
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(CreditGrantTest, TheGrantSendsExactlyThePreviewedPayloadOnce) {
    grant.setCredits(u" 7 "_s);
    grant.setSubject(u"   "_s);
    grant.setMessage(u"  Thanks for collecting  "_s);
    runTask(grant.preview());
    ASSERT_EQ(sent().size(), 1u);
    // The whole object is compared, so the blank subject must be left out and not sent as "". The
    // padded " 7 " becomes the number 7 and the message loses its outer spaces.
    EXPECT_EQ(sent()[0], Json({{"amount", 7}, {"message", "Thanks for collecting"}, {"dryRun", true}}));
    EXPECT_EQ(grant.recipients(), 42);
    EXPECT_EQ(grant.readyLine(),
              u"Ready to grant 7 credits each to 42 accounts. This adds credits immediately "
              u"when confirmed."_s);
    EXPECT_TRUE(grant.confirmShown());
    EXPECT_FALSE(grant.previewShown());

    runTask(grant.grant());
    ASSERT_EQ(sent().size(), 2u);
    // Between preview and grant just the flag differs, which ties the accounts counted to the
    // grant that is confirmed.
    EXPECT_EQ(sent()[1], Json({{"amount", 7}, {"message", "Thanks for collecting"}, {"dryRun", false}}));
    EXPECT_EQ(grant.resultLine(), u"Granted: 41 \u00b7 Failed: 1 \u00b7 Notified: 30"_s);
    EXPECT_EQ(granted, 1);
    EXPECT_EQ(grant.closeLabel(), u"Close"_s);
    EXPECT_FALSE(grant.fieldsEnabled());
    EXPECT_FALSE(grant.confirmShown());
    EXPECT_FALSE(grant.previewShown());
    runTask(grant.grant());
    runTask(grant.preview());
    EXPECT_EQ(sent().size(), 2u) << "one grant per dialog";
}

TEST_F(CreditGrantTest, AnEditClearsThePreviewAndZeroRecipientsCannotBeConfirmed) {
    // A dry run that finds nobody is still a successful preview: the confirm button is shown but
    // disabled.
    recipients = 0;
    grant.setCredits(u"5"_s);
    runTask(grant.preview());
    EXPECT_EQ(grant.recipients(), 0);
    EXPECT_TRUE(grant.readyLine().contains(u"to 0 accounts"_s));
    EXPECT_TRUE(grant.confirmShown());
    EXPECT_FALSE(grant.confirmEnabled());

    // An edit to one field drops payload, count and ready line together, since the count belonged
    // to the old payload. The buttons swap back to preview.
    grant.setSubject(u"Hello"_s);
    EXPECT_FALSE(grant.previewPayload());
    EXPECT_FALSE(grant.recipients());
    EXPECT_TRUE(grant.readyLine().isEmpty());
    EXPECT_TRUE(grant.previewShown());
    EXPECT_FALSE(grant.confirmShown());
    // Without a payload grant() sends nothing; the one recorded request is the earlier dry run.
    runTask(grant.grant());
    EXPECT_EQ(sent().size(), 1u) << "no grant without a fresh preview";
}

TEST_F(CreditGrantTest, ADryRunFailureCanBeRepeatedButEveryGrantFailureLocks) {
    // The 503 serves one request, after which the fixture's own route answers, so the repeated
    // preview succeeds and clears the error.
    w.site.onceThen("POST", kCreditGrantPath,
                    ScriptedResponse::json(503, R"({"error":"busy","message":"Later."})"));
    grant.setCredits(u"3"_s);
    runTask(grant.preview());
    EXPECT_EQ(grant.error(), u"ApiException(503 busy): Later."_s);
    EXPECT_FALSE(grant.busy());
    EXPECT_TRUE(grant.previewShown());
    runTask(grant.preview());
    EXPECT_FALSE(grant.error());
    ASSERT_TRUE(grant.previewPayload());

    struct Case {
        const char* name;
        ScriptedResponse reply;
        bool answerLost = false;
    };
    // The last row copies the successful `grantReply` now, before the loop overwrites that field
    // with each case's reply.
    const Case cases[] = {
        {"refusal", ScriptedResponse::json(400, R"({"error":"bad_request"})")},
        {"server error", ScriptedResponse::json(500, R"({"error":"oops"})")},
        {"dropped", ScriptedResponse{.dropConnection = true}},
        // The server granted, and its answer was lost: nothing may send the grant a second time.
        {"answer lost after granting", grantReply, true},
    };
    // The default is true here, the reverse of the route's: a body without the flag is not counted
    // as a grant.
    const auto grants = [this] {
        const std::vector<Json> bodies = sent();
        return std::count_if(bodies.begin(), bodies.end(),
                             [](const Json& b) { return !b.value("dryRun", true); });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed grant locks its dialog for good, so each case needs a new one.
        AdminCreditGrant fresh(*w.container, [this] { ++granted; });
        fresh.setCredits(u"3"_s);
        runTask(fresh.preview());
        grantReply = c.reply;
        // This is armed after the preview, because the next POST would otherwise be the dry run
        // and its answer would be the one lost.
        if (c.answerLost)
            w.site.loseNextAnswer("POST", kCreditGrantPath);
        const auto before = grants();
        runTask(fresh.grant());
        EXPECT_EQ(grants(), before + 1) << "the grant reached the server once";
        // Even a plain 400 gives the uncertain text: the dialog does not sort failures into
        // granted and not granted, it locks on each.
        EXPECT_EQ(fresh.error(), credit_grant_text::kUncertain);
        EXPECT_TRUE(fresh.attempted());
        EXPECT_FALSE(fresh.fieldsEnabled());
        EXPECT_FALSE(fresh.confirmShown());
        EXPECT_FALSE(fresh.previewShown());
        EXPECT_EQ(fresh.closeLabel(), u"Close"_s);
    }
    // The callback marks a confirmed grant, so it stays silent even in the case where the server
    // did grant.
    EXPECT_EQ(granted, 0);
}

TEST_F(CreditGrantTest, WithoutTheAdminRoleNothingIsSent) {
    grant.setCredits(u"3"_s);
    // The role changes after the dialog was built, so preview() has to look at the current role
    // and not at one remembered from construction.
    w.profile.reload(*w.container);
    w.profile.answer(u"user"_s);
    test::drainEvents();
    runTask(grant.preview());
    EXPECT_EQ(grant.error(), u"Bad state: Admin access required"_s);
    EXPECT_TRUE(sent().empty());
}

} // namespace
} // namespace dadav
