// SPDX-License-Identifier: GPL-3.0-or-later
// The staff paths against the running local backend: refused with 403 to a member who is not staff,
// answered to one who is, with the log filtered by category.
#include "features/admin/admin_providers.h"

#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "main/window_overrides.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

class AdminE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        member = members.signIn("member");
        staff = members.signIn("staff");
        test::DevstackMembers::runAsSuperuser("select public.dev_make_staff($1::uuid)",
                                              {staff->auth().currentUser()->id.toUtf8()});
    }

    [[nodiscard]] std::unique_ptr<ProviderContainer> windowFor(const std::shared_ptr<BackendClient>& client) {
        return test::devstackWindow(client, dir).container();
    }

    test::DevstackMembers members;
    TempDir dir;
    std::shared_ptr<BackendClient> member;
    std::shared_ptr<BackendClient> staff;
};

TEST_F(AdminE2eTest, AMemberIsRefusedEveryStaffPath) {
    const auto window = windowFor(member);
    AdminRepository& repository = *window->read(adminRepositoryProvider);
    for (const auto& call : std::vector<std::function<QCoro::Task<void>()>>{
             [&]() -> QCoro::Task<void> { (void)co_await repository.overview(); },
             [&]() -> QCoro::Task<void> { (void)co_await repository.actions(u"security"_s); },
             [&]() -> QCoro::Task<void> { (void)co_await repository.reports(); },
         }) {
        try {
            runTask(call());
            ADD_FAILURE() << "answered";
        } catch (const ApiException& e) {
            EXPECT_EQ(e.status(), 403);
        }
    }
}

TEST_F(AdminE2eTest, StaffReadTheOverviewAndTheLogByCategory) {
    const QString staffId = staff->auth().currentUser()->id;
    test::DevstackMembers::runAsSuperuser(
        "insert into public.admin_actions (actor_id, event, action, category, target_id) values "
        "($1::uuid, 'e2e.security', 'lock', 'security', 't1'), (null, 'e2e.system', 'sweep', 'system', null)",
        {staffId.toUtf8()});
    const auto window = windowFor(staff);
    AdminRepository& repository = *window->read(adminRepositoryProvider);
    const AdminOverview overview = runTask(repository.overview());
    EXPECT_GE(overview.users(), 2);
    ASSERT_FALSE(overview.actions().empty());

    const std::vector<AdminAction> security = runTask(repository.actions(u"security"_s));
    ASSERT_FALSE(security.empty());
    for (const AdminAction& a : security)
        EXPECT_EQ(a.category(), u"security"_s);
    bool found = false;
    for (const AdminAction& a : runTask(repository.actions(std::nullopt))) {
        if (a.event() == u"e2e.system"_s) {
            found = true;
            EXPECT_EQ(a.actorHandle(), std::nullopt) << "the system acted";
        }
    }
    EXPECT_TRUE(found);
}

} // namespace
} // namespace dadav
