// SPDX-License-Identifier: GPL-3.0-or-later
// The console's home and action log against the running local backend: a member who is not staff
// is shown "Admin access required" and asks for nothing; staff see the figures, the tiles and the log.
#include "features/admin/ui/admin_actions_screen.h"
#include "features/admin/ui/admin_home_screen.h"

#include "core/state/provider_container.h"
#include "features/admin/admin_access.h"
#include "main/window_overrides.h"
#include "testing/devstack_members.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Drives two console screens as real widgets against a live backend, using accounts signed in for
// each test. A test signs in, raises the account to staff through superuser SQL where needed,
// builds a window container around that client, shows the screen and polls for widgets by object
// name. The grant comes before the window is built, so the screen's first role check already sees
// it.
class AdminScreensE2eTest : public test::WidgetTest {
protected:
    void SetUp() override {
        // A missing backend fails the test instead of skipping it. A fatal failure in SetUp also
        // keeps googletest from running the test body.
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
    }

    [[nodiscard]] std::unique_ptr<ProviderContainer> windowFor(const std::shared_ptr<BackendClient>& client) {
        return test::devstackWindow(client, dir).container();
    }
    [[nodiscard]] bool shows(const QString& key) const {
        // Several widgets can share one object name, so a single visible one is enough; with none
        // found the result is false.
        const auto found = root().findChildren<QWidget*>(key);
        return std::any_of(found.begin(), found.end(), [](QWidget* x) { return x->isVisible(); });
    }

    test::DevstackMembers members;
    TempDir dir;
};

TEST_F(AdminScreensE2eTest, AMemberSeesTheAccessNoticeAndStaffSeeTheHome) {
    const auto member = members.signIn("plain");
    const auto memberWindow = windowFor(member);
    show(std::make_unique<AdminHomeScreen>(*memberWindow, nullptr, adminClock(*memberWindow)));
    ASSERT_TRUE(waitFor([&] { return shows(u"adminAccessRequired"_s); }, std::chrono::seconds(10)));
    EXPECT_FALSE(shows(u"adminTile_users"_s));

    const auto staff = members.signIn("staff");
    // The grant needs the account's id, so sign-in has to come first.
    test::DevstackMembers::runAsSuperuser("select public.dev_make_staff($1::uuid)",
                                          {staff->auth().currentUser()->id.toUtf8()});
    const auto staffWindow = windowFor(staff);
    show(std::make_unique<AdminHomeScreen>(*staffWindow, nullptr, adminClock(*staffWindow)));
    ASSERT_TRUE(waitFor([&] { return shows(u"adminStatUsers"_s); }, std::chrono::seconds(10)));
    // The two accounts signed in above guarantee at least 2. The backend may hold more users, so
    // an exact count would not be stable.
    EXPECT_GE(find<QLabel>(u"adminStatUsers"_s).text().toInt(), 2);
    EXPECT_TRUE(shows(u"adminTile_actions"_s));
}

TEST_F(AdminScreensE2eTest, StaffReadTheLogByCategory) {
    const auto staff = members.signIn("logger");
    const QString staffId = staff->auth().currentUser()->id;
    test::DevstackMembers::runAsSuperuser("select public.dev_make_staff($1::uuid)", {staffId.toUtf8()});
    // Seeds one destructive entry, so the filter tested below has a row to show whatever else the
    // log holds.
    test::DevstackMembers::runAsSuperuser(
        "insert into public.admin_actions (actor_id, event, category) values "
        "($1::uuid, 'e2e.destroy', 'destructive')",
        {staffId.toUtf8()});
    const auto window = windowFor(staff);
    show(std::make_unique<AdminActionsScreen>(*window));
    ASSERT_TRUE(waitFor([&] { return shows(u"adminActionRow0"_s); }, std::chrono::seconds(10)));
    click(u"adminActionsChip_destructive"_s);
    ASSERT_TRUE(waitFor(
        [&] {
            // Old rows can still be on screen just after the click, so polling goes on until no
            // visible label has another category. The row check afterwards stops an empty list
            // from passing.
            for (QLabel* l : root().findChildren<QLabel*>(u"adminActionCategory"_s))
                if (l->isVisible() && l->text() != u"DESTRUCTIVE"_s)
                    return false;
            return shows(u"adminActionRow0"_s);
        },
        std::chrono::seconds(10)));
}

} // namespace
} // namespace dadav
