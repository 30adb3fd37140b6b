// SPDX-License-Identifier: GPL-3.0-or-later
// The reports queue and the appeals against the running local backend: a member's report reaches
// the queue and leaves it once reviewed, a ban closes its report and bans the member, an appeal is
// decided, and a member who is not staff is refused every one of these paths and procedures.
#include "features/admin/admin_providers.h"
#include "features/admin/admin_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/api/api_providers.h"
#include "core/backend/backend_client.h"
#include "core/state/provider_container.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

class AdminQueuesE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        member = members.signIn("member");
        other = members.signIn("other");
        staff = members.signIn("staff");
        test::DevstackMembers::runAsSuperuser("select public.dev_make_staff($1::uuid)",
                                              {idOf(staff).toUtf8()});
        memberWindow = test::devstackWindow(member, dir).container();
        staffWindow = test::devstackWindow(staff, dir).container();
    }
    static QString idOf(const std::shared_ptr<BackendClient>& client) {
        return client->auth().currentUser()->id;
    }
    [[nodiscard]] AdminRepository& desk() const { return *staffWindow->read(adminRepositoryProvider); }
    [[nodiscard]] std::optional<AdminReport> openReportOn(const QString& target) const {
        for (const AdminReport& r : runTask(desk().reports()))
            if (r.row().value("target_id", std::string()) == target.toStdString())
                return r;
        return std::nullopt;
    }
    QString fileReport(const QString& target) {
        const Json answer = runTask(ApiCall::json(
            *memberWindow->read(apiClientProvider),
            ApiClient::request(
                "POST", u"/api/reports"_s,
                Json{{"target_type", "profile"}, {"target_id", target.toStdString()}, {"reason", "spam"}})));
        return toQString(answer["id"].get<std::string>());
    }

    test::DevstackMembers members;
    TempDir dir;
    std::shared_ptr<BackendClient> member;
    std::shared_ptr<BackendClient> other;
    std::shared_ptr<BackendClient> staff;
    std::unique_ptr<ProviderContainer> memberWindow;
    std::unique_ptr<ProviderContainer> staffWindow;
};

TEST_F(AdminQueuesE2eTest, AReportReachesTheQueueAndLeavesItOnceReviewed) {
    const QString reported = idOf(other);
    const QString id = fileReport(reported);
    const std::optional<AdminReport> queued = openReportOn(reported);
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->id(), id);
    EXPECT_EQ(queued->reason(), u"spam"_s);
    EXPECT_EQ(queued->reportedUserId(), reported);
    runTask(desk().resolveReport(id, u"reviewed"_s));
    EXPECT_FALSE(openReportOn(reported)) << "a reviewed report leaves the queue";
}

TEST_F(AdminQueuesE2eTest, ABanClosesTheReportAndBansTheMember) {
    const QString reported = idOf(other);
    const QString id = fileReport(reported);
    runTask(desk().resolveReport(id, u"action_ban"_s));
    EXPECT_FALSE(openReportOn(reported));
    const QString handle = u"banned_"_s + reported.left(8);
    test::DevstackMembers::runAsSuperuser("update public.profiles set handle = $2 where id = $1::uuid",
                                          {reported.toUtf8(), handle.toUtf8()});
    const std::vector<AdminUserRow> found = runTask(desk().usersSearch(handle, 0));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].role(), u"banned"_s);
}

TEST_F(AdminQueuesE2eTest, AnAppealIsDecided) {
    test::DevstackMembers::runAsSuperuser(
        "insert into public.trading_appeals (user_id, message) values ($1::uuid, 'I shipped it.')",
        {idOf(member).toUtf8()});
    std::optional<AdminAppeal> pending;
    for (const AdminAppeal& a : runTask(desk().appeals()))
        if (a.userId() == idOf(member))
            pending = a;
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->message(), u"I shipped it."_s);
    runTask(desk().resolveAppeal(pending->id(), false));
    for (const AdminAppeal& a : runTask(desk().appeals()))
        EXPECT_NE(a.id(), pending->id()) << "a decided appeal leaves the list";
}

TEST_F(AdminQueuesE2eTest, AMemberIsRefusedEveryQueuePathAndProcedure) {
    AdminRepository& repository = *memberWindow->read(adminRepositoryProvider);
    const std::vector<std::function<QCoro::Task<void>()>> calls{
        [&]() -> QCoro::Task<void> { (void)co_await repository.reports(); },
        [&]() -> QCoro::Task<void> {
            co_await repository.resolveReport(u"00000000-0000-4000-8000-000000000000"_s, u"reviewed"_s);
        },
        [&]() -> QCoro::Task<void> { (void)co_await repository.appeals(); },
        [&]() -> QCoro::Task<void> { (void)co_await repository.knives(); },
    };
    for (const auto& call : calls) {
        try {
            runTask(call());
            ADD_FAILURE() << "answered a member";
        } catch (const ApiException& e) {
            EXPECT_EQ(e.status(), 403);
        }
    }
    EXPECT_ANY_THROW(runTask(repository.resolveAppeal(u"00000000-0000-4000-8000-000000000000"_s, true)));
    EXPECT_ANY_THROW((void)runTask(repository.usersSearch(QString(), 0)));
}

} // namespace
} // namespace dadav
