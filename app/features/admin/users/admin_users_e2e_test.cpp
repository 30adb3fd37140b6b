// SPDX-License-Identifier: GPL-3.0-or-later
// The member search against the running local backend: staff find a member by handle with the
// count of all matches; the procedure refuses a member who is not staff.
#include "features/admin/admin_providers.h"
#include "features/admin/admin_repository.h"
#include "features/admin/users/admin_user_detail.h"
#include "features/admin/users/admin_user_search.h"

#include "core/async/clock.h"
#include "core/backend/backend_client.h"
#include "core/state/provider_container.h"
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

// Runs the real repository against the backend with two signed-in accounts, one of them raised to
// staff by SQL. Each account gets its own window container, and the repository read from it acts
// as that account, so the same calls can be tried with and without staff rights. Rows that the
// tests need, such as a handle, a knife or a support window, are written directly to the database.
// The backend and DADAV_API_BASE must be present; without them the tests fail rather than being
// skipped.
TEST(AdminUsersE2eTest, StaffFindAMemberAndMembersAreRefused) {
    test::DevstackMembers members;
    if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
        GTEST_FAIL() << test::DevstackMembers::missingText();
    TempDir dir;
    const auto member = members.signIn("member");
    const auto staff = members.signIn("staff");
    test::DevstackMembers::runAsSuperuser("select public.dev_make_staff($1::uuid)",
                                          {staff->auth().currentUser()->id.toUtf8()});
    // Ten random hex digits make the handle unique to this run, so members left by earlier runs
    // cannot add a second match.
    const QString handle = u"e2e_"_s + QUuid::createUuid().toString(QUuid::Id128).left(10);
    test::DevstackMembers::runAsSuperuser("update public.profiles set handle = $2 where id = $1::uuid",
                                          {member->auth().currentUser()->id.toUtf8(), handle.toUtf8()});

    const auto memberWindow = test::devstackWindow(member, dir).container();
    // The query is an ordinary one that staff may make, so the refusal is due to the account's
    // role.
    EXPECT_ANY_THROW((void)runTask(memberWindow->read(adminRepositoryProvider)->usersSearch(QString(), 0)));

    const auto staffWindow = test::devstackWindow(staff, dir).container();
    const std::shared_ptr<AdminRepository> repository = staffWindow->read(adminRepositoryProvider);
    // The lambda holds the repository by shared pointer, which keeps it alive for as long as the
    // search can call it.
    AdminUserSearch search(
        [repository](QString query, int offset) { return repository->usersSearch(std::move(query), offset); },
        Clock::system());
    // The added spaces must be trimmed before the request for the handle to match.
    search.search(u"  "_s + handle + u" "_s);
    // search() sets loading before it returns, so this wait cannot end before the request has
    // begun.
    ASSERT_TRUE(test::processEventsUntil([&] { return !search.state().loading; }, std::chrono::seconds(10)));
    ASSERT_FALSE(search.state().error) << search.state().error->toStdString();
    // A reference into the search's state: its contents are replaced when the next search
    // succeeds, so it is not to be used after start() below.
    const std::vector<AdminUserRow>& found = search.state().rows;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id(), member->auth().currentUser()->id);
    EXPECT_EQ(found[0].handle(), handle);
    EXPECT_EQ(found[0].role(), u"user"_s);
    EXPECT_EQ(search.state().pageText(), u"1\u20131 of 1"_s);

    search.start();
    ASSERT_TRUE(test::processEventsUntil([&] { return !search.state().loading; }, std::chrono::seconds(10)));
    ASSERT_FALSE(search.state().rows.empty());
    // At least the member and the staff account exist. An unknown total counts as 0 and fails
    // here.
    EXPECT_GE(search.state().total.value_or(0), 2);
    EXPECT_LE(search.state().rows.size(), 100u);
}

TEST(AdminUsersE2eTest, StaffAdjustCreditsAndSeeTheVaultOnlyWithASupportWindow) {
    test::DevstackMembers members;
    if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
        GTEST_FAIL() << test::DevstackMembers::missingText();
    TempDir dir;
    const auto member = members.signIn("member");
    const auto staff = members.signIn("staff");
    const QString memberId = member->auth().currentUser()->id;
    test::DevstackMembers::runAsSuperuser("select public.dev_make_staff($1::uuid)",
                                          {staff->auth().currentUser()->id.toUtf8()});
    test::DevstackMembers::runAsSuperuser("insert into public.knives (user_id, brand, model, current_value) "
                                          "values ($1::uuid, 'Cove Works', 'Skiff', 80)",
                                          {memberId.toUtf8()});
    const auto staffWindow = test::devstackWindow(staff, dir).container();
    // No owning pointer is kept, so desk relies on staffWindow keeping the repository alive.
    AdminRepository& desk = *staffWindow->read(adminRepositoryProvider);

    EXPECT_EQ(runTask(desk.userDetail(memberId)).id(), memberId);
    // Setting first gives a known balance whatever the account started with: 15, and then 15 + 25
    // = 40 after the grant.
    runTask(desk.userComp(memberId, Json{{"action", "set_credits"}, {"credits", 15}}));
    runTask(desk.userComp(memberId, Json{{"action", "grant_credits"}, {"credits", 25}}));
    const std::vector<AdminCreditEntry> ledger = runTask(desk.userCredits(memberId));
    // Both adjustments leave an entry, and the newest comes first, so index 0 is the grant.
    ASSERT_EQ(ledger.size(), 2u);
    EXPECT_EQ(ledger[0].delta(), 25);
    EXPECT_EQ(ledger[0].balanceAfter(), 40);
    EXPECT_EQ(ledger[0].action(), u"grant_credits"_s);

    // An adjustment applied by the server whose answer is lost: uncertain, and applied once.
    members.loseNextAnswer(*staff, "POST", u"/api/admin/users/"_s + memberId + u"/comp"_s);
    std::exception_ptr lost;
    try {
        runTask(desk.userComp(memberId, Json{{"action", "grant_credits"}, {"credits", 5}}));
    } catch (...) {
        lost = std::current_exception();
    }
    ASSERT_TRUE(lost) << "the lost answer reached the caller as a failure";
    // The server may have applied an adjustment whose answer never came, so the failure must not
    // count as definite.
    EXPECT_FALSE(isDefiniteCreditFailure(lost)) << "and locks further adjustments";
    const std::vector<AdminCreditEntry> after = runTask(desk.userCredits(memberId));
    // One application makes three entries and 40 + 5 = 45. A silent resend that was applied too
    // would show four entries and 50.
    ASSERT_EQ(after.size(), 3u) << "applied once, never sent again";
    EXPECT_EQ(after[0].balanceAfter(), 45);

    EXPECT_FALSE(runTask(desk.supportStatus(memberId)));
    // For staff a closed vault is an empty list, not an error, although the knife inserted above
    // exists.
    EXPECT_TRUE(runTask(desk.userKnives(memberId)).empty()) << "no window, no vault";
    test::DevstackMembers::runAsSuperuser("insert into public.support_windows (user_id, open_until) values "
                                          "($1::uuid, now() + interval '1 hour')",
                                          {memberId.toUtf8()});
    // The status is asked again on the same repository, so an earlier "closed" must not be
    // remembered.
    EXPECT_TRUE(runTask(desk.supportStatus(memberId)));
    const std::vector<AdminKnife> items = runTask(desk.userKnives(memberId));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].model(), u"Skiff"_s);

    // The member asks about their own id while the support window is still open, so neither
    // ownership nor the window replaces the staff role.
    const auto memberWindow = test::devstackWindow(member, dir).container();
    AdminRepository& refused = *memberWindow->read(adminRepositoryProvider);
    EXPECT_ANY_THROW((void)runTask(refused.userDetail(memberId)));
    EXPECT_ANY_THROW((void)runTask(refused.supportStatus(memberId)));
    EXPECT_ANY_THROW((void)runTask(refused.userKnives(memberId)));
    EXPECT_ANY_THROW(runTask(refused.userComp(memberId, Json{{"action", "grant_credits"}, {"credits", 5}})));
}

} // namespace
} // namespace dadav
