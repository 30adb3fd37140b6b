// SPDX-License-Identifier: GPL-3.0-or-later
// The business reports against the running local backend: each report answers its tables; a dry
// run's count matches the accounts that are not banned and the grant raises a member's balance
// once; a channel is added, made a default, moved and unset; a manual cost is added, edited and
// ended and shows in the period's report; a resolved price report leaves the page; a member who is
// not staff is refused every path.
#include "features/admin/business/admin_analytics.h"
#include "features/admin/business/admin_creators.h"
#include "features/admin/business/admin_credit_grant.h"
#include "features/admin/business/admin_pnl.h"
#include "features/admin/business/admin_price_reports.h"

#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "core/state/provider_container.h"
#include "features/admin/admin_access.h"
#include "features/admin/admin_read_repository.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

// Runs the admin business classes against a live backend through two signed-in clients, a plain
// member and one raised to staff, each with its own container. A test acts through a class such as
// AdminCreditGrant or AdminPnl and then reads the outcome back from the server, so that a class's
// own state is not its only proof. SetUp raises the role before it builds the staff window and
// then waits until access is granted, which the staff actions depend on. Tests that create rows
// stamp them with the current time and delete them in a scope guard, so repeated runs on one
// database do not collide.
class AdminBusinessE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing backend fails the test and does not skip it. The macro also returns from
        // SetUp, so no sign-in is tried, and the test body does not run after a fatal failure
        // here.
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        member = members.signIn("member");
        staff = members.signIn("staff");
        // The role is written straight to the database, ahead of the window below, so that the
        // window's first look at the profile already finds it.
        test::DevstackMembers::runAsSuperuser("select public.dev_make_staff($1::uuid)",
                                              {staff->auth().currentUser()->id.toUtf8()});
        memberWindow = test::devstackWindow(member, dir).container();
        staffWindow = test::devstackWindow(staff, dir).container();
        keep = staffWindow->listen(adminAccessProvider, [](const auto&, const auto&) {});
        // Access arrives asynchronously; waiting this way keeps the event loop running so that the
        // answer can be delivered.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return staffWindow->read(adminAccessProvider) == AdminAccess::Granted; }));
    }
    // The window is a parameter so that the same path can be read as staff or as the plain member.
    [[nodiscard]] AdminReadRepository& reader(ProviderContainer& window) const {
        return *window.read(adminReadRepositoryProvider);
    }
    // Reads the balance with the client's own session, past the admin classes. A null balance
    // counts as 0, while a missing profile row throws at `at(0)`.
    double balanceOf(const std::shared_ptr<BackendClient>& client) {
        auto query = client->from(u"profiles"_s)
                         .select(u"credit_balance"_s)
                         .eq(u"id"_s, client->auth().currentUser()->id);
        const Json rows = runTask(query.execute()).data;
        return rows.at(0).at("credit_balance").is_number() ? rows.at(0).at("credit_balance").get<double>()
                                                           : 0;
    }

    // The order sets the lifetimes: `keep` goes first on destruction, then the windows, then the
    // clients, and last the directory and the sign-in helper they were built from.
    test::DevstackMembers members;
    TempDir dir;
    std::shared_ptr<BackendClient> member;
    std::shared_ptr<BackendClient> staff;
    std::unique_ptr<ProviderContainer> memberWindow;
    std::unique_ptr<ProviderContainer> staffWindow;
    ProviderListener keep;
};

TEST_F(AdminBusinessE2eTest, EachReportAnswersItsFiguresAndMemberPage) {
    for (AdminAnalytics kind : {AdminAnalytics::activity, AdminAnalytics::vazez, AdminAnalytics::credits}) {
        SCOPED_TRACE(adminAnalyticsName(kind).toStdString());
        const AdminAnalyticsState state{kind, 1, u"7d"_s};
        const Json answer = runTask(reader(*staffWindow).read(state.path()));
        const AdminAnalyticsReport report = adminAnalyticsReport(kind, answer);
        // A figure the answer lacks would show as an empty text, so this catches a field name on
        // which the report and the server disagree.
        for (const auto& [label, value] : report.facts)
            EXPECT_FALSE(value.isEmpty()) << label.toStdString();
        EXPECT_EQ(report.users.value("page", 0), 1);
        // The two accounts signed in by SetUp already make two. The member table comes last in
        // each kind, which is why `back()` is the one checked.
        EXPECT_GE(report.users.value("total", 0), 2);
        EXPECT_FALSE(report.tables.back().rows.empty());
    }
}

TEST_F(AdminBusinessE2eTest, TheDryRunCountsTheAccountsAndTheGrantRaisesABalanceOnce) {
    int grants = 0;
    AdminCreditGrant grant(*staffWindow, [&grants] { ++grants; });
    grant.setCredits(u"3"_s);
    runTask(grant.preview());
    ASSERT_FALSE(grant.error()) << grant.error()->toStdString();
    // The fallback of -1 turns a missing count into a failed comparison below instead of a read
    // from an empty optional.
    const std::int64_t counted = grant.recipients().value_or(-1);
    EXPECT_GE(counted, 2);
    const double before = balanceOf(member);
    runTask(grant.grant());
    ASSERT_FALSE(grant.error()) << grant.error()->toStdString();
    EXPECT_EQ(grants, 1);
    // The grant must reach as many accounts as the dry run counted, which holds as long as no
    // account is added or banned between the two calls.
    EXPECT_EQ(grant.result()->value("granted", std::int64_t{-1}), counted);
    EXPECT_EQ(balanceOf(member), before + 3);
    // A second grant that got through would leave the balance at `before + 6`.
    runTask(grant.grant());
    EXPECT_EQ(balanceOf(member), before + 3) << "one grant per dialog";
}

TEST_F(AdminBusinessE2eTest, AGrantWhoseAnswerIsLostRaisesABalanceOnceAndIsUncertain) {
    AdminCreditGrant grant(*staffWindow, [] {});
    grant.setCredits(u"3"_s);
    runTask(grant.preview());
    ASSERT_FALSE(grant.error()) << grant.error()->toStdString();
    const double before = balanceOf(member);
    // Armed after the preview, so that it hits the real grant and not the dry run. The request
    // still reaches the server, as the balance check shows; the client just never sees the reply.
    members.loseNextAnswer(*staff, "POST", u"/api/admin/credits/grant-all"_s);
    runTask(grant.grant());
    EXPECT_EQ(grant.error(), credit_grant_text::kUncertain);
    EXPECT_FALSE(grant.result());
    EXPECT_EQ(balanceOf(member), before + 3) << "granted by the server once, and never sent again";
}

TEST_F(AdminBusinessE2eTest, AChannelIsAddedMadeADefaultMovedUpAndUnset) {
    const QString handle = u"e2e"_s + QString::number(QDateTime::currentMSecsSinceEpoch());
    // The test counts on the backend giving an added handle the id "UCdev" plus that handle:
    // "e2e123" is stored as "UCdeve2e123". Lookup and cleanup both use this id.
    const QString id = u"UCdev"_s + handle;
    // The guard also runs when an ASSERT leaves the test early. It holds `id` by reference, so it
    // must be declared after it.
    const auto cleanUp = qScopeGuard([&id] {
        test::DevstackMembers::runAsSuperuser("delete from public.creator_channels where id = $1",
                                              {id.toUtf8()});
    });
    // The callback always answers true, so an action that asks it goes ahead without a dialog.
    AdminCreators creators(*staffWindow, [](QString) -> QCoro::Task<bool> { co_return true; });
    // Walks the pages from 1 until the row turns up or `has_more` is false. It reads anew on each
    // call, so default flag and status line are the server's and not a cached copy.
    const auto channelOf = [&]() -> std::optional<AdminCreatorChannel> {
        AdminCreatorsState all;
        for (std::int64_t page = 1;; ++page) {
            all.channelPage = page;
            const Json answer = runTask(reader(*staffWindow).read(all.channelsPath()));
            for (const Json& row : answer.at("rows"))
                if (row.value("id", "") == id.toStdString())
                    return adminCreatorChannel(row);
            if (!answer.value("has_more", false))
                return std::nullopt;
        }
    };
    // Spaces around a full channel address check that the input is reduced to the channel before
    // it is stored.
    creators.setInput(u"  https://www.youtube.com/@"_s + handle + u"  "_s);
    runTask(creators.add());
    ASSERT_FALSE(creators.error()) << creators.error()->toStdString();
    std::optional<AdminCreatorChannel> channel = channelOf();
    ASSERT_TRUE(channel);
    EXPECT_FALSE(channel->isDefault);

    runTask(creators.setDefault(*channel, true));
    ASSERT_FALSE(creators.error()) << creators.error()->toStdString();
    channel = channelOf();
    ASSERT_TRUE(channel && channel->isDefault);
    // The status line carries the rank, so a changed line after the move proves a changed rank.
    // This needs another default above the new one, or there would be nowhere to move.
    const QString lastRank = channel->statusLine;
    runTask(creators.move(*channel, true));
    ASSERT_FALSE(creators.error()) << creators.error()->toStdString();
    EXPECT_NE(channelOf()->statusLine, lastRank) << "moved up one rank";

    // `channel` still holds the row as read before the move; the checks after this call fetch a
    // new one.
    runTask(creators.setDefault(*channel, false));
    ASSERT_FALSE(creators.error()) << creators.error()->toStdString();
    EXPECT_EQ(creators.notice(), u"Unfollowed for 0 members. Deliberate follows were kept."_s);
    EXPECT_FALSE(channelOf()->isDefault);

    const Json metrics = runTask(reader(*staffWindow).read(AdminCreatorsState{}.metricsPath()));
    EXPECT_TRUE(metrics.at("summary").contains("opens"));
    // Without a chosen video the viewers may be absent or null, and both pass. The state below
    // selects one, and then the list must be there.
    EXPECT_FALSE(metrics.contains("viewers") && !metrics.at("viewers").is_null());
    AdminCreatorsState watched;
    watched.selectVideo(u"dadavVid001"_s);
    const Json viewers = runTask(reader(*staffWindow).read(watched.metricsPath()));
    EXPECT_TRUE(viewers.at("viewers").at("rows").is_array());
    EXPECT_EQ(viewers.at("video").at("title"), "Summer pocket dump");
}

TEST_F(AdminBusinessE2eTest, AManualCostIsAddedEditedAndEnded) {
    const QString vendor = u"E2E vendor "_s + QString::number(QDateTime::currentMSecsSinceEpoch());
    const auto cleanUp = qScopeGuard([&vendor] {
        test::DevstackMembers::runAsSuperuser("delete from public.pnl_manual_costs where vendor = $1",
                                              {vendor.toUtf8()});
    });
    AdminPnl pnl(*staffWindow, [](QString) -> QCoro::Task<bool> { co_return true; });
    // Reads the stored costs again on each call and finds the row by its stamped vendor, so the
    // checks see what the server kept and not what the editor holds.
    const auto stored = [&]() -> std::optional<Json> {
        const Json answer = runTask(reader(*staffWindow).read(kPnlSubscriptionsPath));
        for (const Json& row : answer.at("subscriptions"))
            if (row.value("vendor", "") == vendor.toStdString())
                return row;
        return std::nullopt;
    };
    // An empty cost means a new entry. For an edit the same row goes to both the editor and
    // saveAction(), so the form and the save refer to one cost.
    AdminCostEditor added(std::nullopt, pnl.saveAction(std::nullopt));
    added.setValue(PnlInput::vendor, vendor);
    added.setValue(PnlInput::label, u"Error tracking"_s);
    added.setValue(PnlInput::amount, u"12.5"_s);
    // A start well in the past with no end keeps the cost running into the current month, which
    // the report check further down relies on.
    added.setValue(PnlInput::startedOn, u"2025-01-01"_s);
    ASSERT_TRUE(runTask(added.save())) << added.error().value_or(QString()).toStdString();
    std::optional<Json> cost = stored();
    ASSERT_TRUE(cost);
    // The amount is typed in whole units and stored in cents: "12.5" becomes 1250. No category was
    // set, so "other" is the default.
    EXPECT_EQ(cost->at("amount_cents"), 1250);
    EXPECT_EQ(cost->at("category"), "other");
    EXPECT_TRUE(cost->at("ended_on").is_null());

    AdminCostEditor edited(cost, pnl.saveAction(cost));
    // Just two fields are set here; the rest has to come from the stored row handed to the editor.
    edited.setValue(PnlInput::amount, u"30"_s);
    edited.setValue(PnlInput::notes, u"Team plan"_s);
    ASSERT_TRUE(runTask(edited.save())) << edited.error().value_or(QString()).toStdString();
    cost = stored();
    ASSERT_TRUE(cost);
    EXPECT_EQ(cost->at("amount_cents"), 3000);
    EXPECT_EQ(cost->at("notes"), "Team plan");

    const AdminPnlReport report = adminPnlReport(runTask(reader(*staffWindow).read(pnl.url())));
    EXPECT_FALSE(report.incomplete);
    // `value(0)` gives an empty text for a line without cells, where an index would run out of
    // range. The prefix match allows for more text after the vendor.
    const auto manual = std::find_if(report.providers.begin(), report.providers.end(), [&](const auto& p) {
        return std::any_of(p.lines.begin(), p.lines.end(),
                           [&](const QStringList& line) { return line.value(0).startsWith(vendor); });
    });
    ASSERT_NE(manual, report.providers.end()) << "the cost is charged to this month";

    runTask(pnl.endCost(*cost));
    ASSERT_FALSE(pnl.error()) << pnl.error()->toStdString();
    cost = stored();
    ASSERT_TRUE(cost);
    // The end date is today in UTC, not local time, so the check also holds near midnight. A cost
    // that ends today can no longer be ended.
    EXPECT_EQ(cost->at("ended_on"), pnl.todayUtc().toStdString());
    EXPECT_FALSE(adminPnlCanEndCost(*cost, pnl.todayUtc()));
}

TEST_F(AdminBusinessE2eTest, AResolvedPriceReportLeavesThePage) {
    const QString title = u"E2E knife "_s + QString::number(QDateTime::currentMSecsSinceEpoch());
    const auto cleanUp = qScopeGuard([&title] {
        test::DevstackMembers::runAsSuperuser("delete from public.price_reports where raw_title = $1",
                                              {title.toUtf8()});
    });
    // The report is inserted directly, which fixes the prices and the link that the card is
    // compared with.
    test::DevstackMembers::runAsSuperuser(
        "insert into public.price_reports (raw_title, reason, shown_median, shown_low, shown_high, page_url) "
        "values ($1, 'too_low', 120, 95.5, 150, 'https://www.ebay.com/itm/1')",
        {title.toUtf8()});
    const auto cardOf = [&]() -> std::optional<AdminPriceReportCard> {
        for (std::int64_t page = 1;; ++page) {
            const Json answer = runTask(reader(*staffWindow).read(adminPriceReportsPath(page)));
            const AdminPriceReportsPage shown = adminPriceReportsPage(answer);
            for (const AdminPriceReportCard& card : shown.cards)
                if (card.title == title)
                    return card;
            if (!answer.value("has_more", false))
                return std::nullopt;
        }
    };
    const std::optional<AdminPriceReportCard> card = cardOf();
    ASSERT_TRUE(card);
    // Prices get two decimals whatever the stored form: 120 shows as $120.00 and 95.5 as $95.50.
    EXPECT_EQ(card->pricesLine, u"Shown median $120.00 \u00b7 Range $95.50\u2013$150.00"_s);
    EXPECT_TRUE(card->listing);
    const AdminPriceReportsPage first =
        adminPriceReportsPage(runTask(reader(*staffWindow).read(adminPriceReportsPath(1))));
    EXPECT_FALSE(first.digest.empty());

    AdminPriceReports reports(*staffWindow, {});
    runTask(reports.resolve(card->id));
    ASSERT_FALSE(reports.error()) << reports.error()->toStdString();
    EXPECT_FALSE(cardOf()) << "the resolved report is no longer open";
    // Resolving again with the card read earlier must surface the server's 404 as the error text,
    // not pass as a quiet success.
    runTask(reports.resolve(card->id));
    EXPECT_TRUE(reports.error() && reports.error()->startsWith(u"ApiException(404"_s));
}

TEST_F(AdminBusinessE2eTest, AMemberWhoIsNotStaffIsRefusedEveryPath) {
    // The list spans the reports, channels, costs and price reports, so a route that lacks the
    // staff check fails under its own path in the trace.
    for (const QString& path :
         {u"/api/admin/activity?page=1&limit=50&win=30d"_s, u"/api/admin/vazez?page=1&limit=50"_s,
          u"/api/admin/credits?page=1&limit=50"_s, AdminCreatorsState{}.channelsPath(),
          AdminCreatorsState{}.metricsPath(), adminPnlPath(u"mtd"_s), kPnlSubscriptionsPath,
          adminPriceReportsPath(1)}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_THROW((void)runTask(reader(*memberWindow).read(path)), ApiException);
    }
    // The balance is compared as well, because an exception alone would not show that the refused
    // grant, sent with `dryRun` false, left the credits untouched.
    const double before = balanceOf(member);
    EXPECT_THROW(
        (void)runTask(reader(*memberWindow).post(kCreditGrantPath, Json{{"amount", 5}, {"dryRun", false}})),
        ApiException);
    EXPECT_EQ(balanceOf(member), before);
    EXPECT_THROW(
        (void)runTask(
            reader(*memberWindow).post(kCreatorsPath, Json{{"action", "add"}, {"input", "@refusedchannel"}})),
        ApiException);
}

} // namespace
} // namespace dadav
