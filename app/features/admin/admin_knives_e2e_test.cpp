// SPDX-License-Identifier: GPL-3.0-or-later
// "Knives" against the running local backend: every member's items with the count of all, refused
// to a member who is not staff.
#include "features/admin/admin_providers.h"

#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

TEST(AdminKnivesE2eTest, StaffSeeEveryMembersItemsAndMembersAreRefused) {
    test::DevstackMembers members;
    if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
        GTEST_FAIL() << test::DevstackMembers::missingText();
    TempDir dir;
    const auto member = members.signIn("member");
    const auto staff = members.signIn("staff");
    test::DevstackMembers::runAsSuperuser("select public.dev_make_staff($1::uuid)",
                                          {staff->auth().currentUser()->id.toUtf8()});
    const QString model = u"E2e "_s + QUuid::createUuid().toString(QUuid::Id128).left(8);
    test::DevstackMembers::runAsSuperuser("insert into public.knives (user_id, brand, model, current_value) "
                                          "values ($1::uuid, 'Northfold', $2, 245.5)",
                                          {member->auth().currentUser()->id.toUtf8(), model.toUtf8()});

    const auto memberWindow = test::devstackWindow(member, dir).container();
    try {
        (void)runTask(memberWindow->read(adminRepositoryProvider)->knives());
        ADD_FAILURE() << "answered a member";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 403);
    }

    const auto staffWindow = test::devstackWindow(staff, dir).container();
    const AdminCounted<AdminKnife> knives = runTask(staffWindow->read(adminRepositoryProvider)->knives());
    EXPECT_GE(knives.count, static_cast<std::int64_t>(knives.rows.size()));
    const auto mine = std::find_if(knives.rows.begin(), knives.rows.end(),
                                   [&](const AdminKnife& k) { return k.model() == model; });
    ASSERT_NE(mine, knives.rows.end());
    EXPECT_EQ(mine->brand(), u"Northfold"_s);
    EXPECT_DOUBLE_EQ(mine->currentValue(), 245.5);
}

} // namespace
} // namespace dadav
