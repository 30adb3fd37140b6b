// SPDX-License-Identifier: GPL-3.0-or-later
// The business reports against the running local backend: each report answers its tables; a dry
// run's count matches the accounts that are not banned and the grant raises a member's balance
// once; a member who is not staff is refused every path.
#include "features/admin/business/admin_analytics.h"
#include "features/admin/business/admin_credit_grant.h"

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

#include <QTest>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

class AdminBusinessE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        member = members.signIn("member");
        staff = members.signIn("staff");
        test::DevstackMembers::runAsSuperuser("select public.dev_make_staff($1::uuid)",
                                              {staff->auth().currentUser()->id.toUtf8()});
        memberWindow = test::devstackWindow(member, dir).container();
        staffWindow = test::devstackWindow(staff, dir).container();
        keep = staffWindow->listen(adminAccessProvider, [](const auto&, const auto&) {});
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return staffWindow->read(adminAccessProvider) == AdminAccess::Granted; }));
    }
    [[nodiscard]] AdminReadRepository& reader(ProviderContainer& window) const {
        return *window.read(adminReadRepositoryProvider);
    }
    double balanceOf(const std::shared_ptr<BackendClient>& client) {
        auto query = client->from(u"profiles"_s)
                         .select(u"credit_balance"_s)
                         .eq(u"id"_s, client->auth().currentUser()->id);
        const Json rows = runTask(query.execute()).data;
        return rows.at(0).at("credit_balance").is_number() ? rows.at(0).at("credit_balance").get<double>()
                                                           : 0;
    }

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
        for (const auto& [label, value] : report.facts)
            EXPECT_FALSE(value.isEmpty()) << label.toStdString();
        EXPECT_EQ(report.users.value("page", 0), 1);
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
    const std::int64_t counted = grant.recipients().value_or(-1);
    EXPECT_GE(counted, 2);
    const double before = balanceOf(member);
    runTask(grant.grant());
    ASSERT_FALSE(grant.error()) << grant.error()->toStdString();
    EXPECT_EQ(grants, 1);
    EXPECT_EQ(grant.result()->value("granted", std::int64_t{-1}), counted);
    EXPECT_EQ(balanceOf(member), before + 3);
    runTask(grant.grant());
    EXPECT_EQ(balanceOf(member), before + 3) << "one grant per dialog";
}

TEST_F(AdminBusinessE2eTest, AMemberWhoIsNotStaffIsRefusedEveryPath) {
    for (const QString& path :
         {u"/api/admin/activity?page=1&limit=50&win=30d"_s, u"/api/admin/vazez?page=1&limit=50"_s,
          u"/api/admin/credits?page=1&limit=50"_s}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_THROW((void)runTask(reader(*memberWindow).read(path)), ApiException);
    }
    const double before = balanceOf(member);
    EXPECT_THROW(
        (void)runTask(reader(*memberWindow).post(kCreditGrantPath, Json{{"amount", 5}, {"dryRun", false}})),
        ApiException);
    EXPECT_EQ(balanceOf(member), before);
}

} // namespace
} // namespace dadav
