// SPDX-License-Identifier: GPL-3.0-or-later
// The profile row against the running local backend: what a member may change of their own row,
// and the columns only the service may set.
#include "features/profile/profile_providers.h"

#include "core/api/api_exception.h"
#include "core/backend/backend_errors.h"
#include "main/window_overrides.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

// Runs the profile repository and raw row updates against a live local backend, to check which
// rules that backend enforces by itself. SetUp() signs a member in and builds the container around
// that client; repository() comes from the container, and me() reads the row anew on each call.
// update() writes through the client directly and so skips the repository's validation. Without
// the local stack or DADAV_API_BASE the tests fail rather than being skipped.
class ProfileE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        client = members.signIn("profile");
        container = test::devstackWindow(client, dir).container();
    }

    [[nodiscard]] ProfileRepository& repository() { return *container->read(profileRepositoryProvider); }
    [[nodiscard]] Me me() {
        const std::optional<Me> row = runTask(repository().me());
        // Records a missing row as a failure; value() then throws, so the test does not go on with
        // an empty record.
        EXPECT_TRUE(row);
        return row.value();
    }
    void update(Json values) {
        auto query = client->from(QStringLiteral("profiles"));
        // The id comes from a fresh read of the row, so each update sends a read before its write.
        query.update(std::move(values)).eq(QStringLiteral("id"), me().id());
        (void)runTask(query.execute());
    }

    // Destruction runs in reverse order: the container goes before the client and the directory it
    // was built from, and the signed-in members go last.
    test::DevstackMembers members;
    TempDir dir;
    std::shared_ptr<BackendClient> client;
    std::unique_ptr<ProviderContainer> container;
};

TEST_F(ProfileE2eTest, TheMembersOwnFieldsAreSavedAndTheCheckRulesAreNamed) {
    const Me fresh = me();
    EXPECT_EQ(fresh.role(), QStringLiteral("user"));
    EXPECT_FALSE(fresh.acceptedCurrentTerms());
    EXPECT_TRUE(fresh.notifEmail());

    // Part of the id keeps the handle unique among members. Trimmed and lowercased it has 9 + 8 =
    // 17 characters, well within the limit of 32.
    runTask(repository().updateProfile({.bio = QStringLiteral("  Slipjoints mostly. "),
                                        .handle = QStringLiteral(" Knife_Fan") + fresh.id().left(8) + u' '}));
    const Me saved = me();
    EXPECT_EQ(saved.handle(), QStringLiteral("knife_fan") + fresh.id().left(8));
    // No display name was given, so the save put the handle in its place.
    EXPECT_EQ(saved.displayName(), saved.handle());
    EXPECT_EQ(saved.bio(), QStringLiteral("Slipjoints mostly."));

    // The server's own check, met by a write that skips the client's rules.
    try {
        update({{"handle", "Not Valid"}});
        ADD_FAILURE() << "the handle rule holds on the server";
    } catch (const PostgrestException& e) {
        // The repository matches on this code and this constraint name to find its handle
        // sentence, so the test ties both to the real schema.
        EXPECT_EQ(e.code(), QStringLiteral("23514"));
        EXPECT_TRUE(e.message().contains(u"profiles_handle_fmt")) << e.message().toStdString();
    }
}

TEST_F(ProfileE2eTest, ProtectedColumnsAreRefusedSoABannedMemberCannotLiftTheBan) {
    // Set as a superuser, because the member's own session may not change the role, as the writes
    // below show.
    test::DevstackMembers::runAsSuperuser("update public.profiles set role = 'banned' where id = $1::uuid",
                                          {me().id().toUtf8()});
    // Stops the test if the ban did not take; otherwise finding the role unchanged later would
    // prove nothing.
    ASSERT_TRUE(me().isBanned());

    const Json writes[] = {
        {{"role", "user"}},
        {{"terms_version", "2026-06-19"}, {"terms_accepted_at", "2026-06-20T00:00:00Z"}},
        {{"case_terms_accepted_at", "2026-06-20T00:00:00Z"}},
        {{"support_access_until", "2099-01-01T00:00:00Z"}},
    };
    for (const Json& values : writes) {
        SCOPED_TRACE(values.dump());
        try {
            update(values);
            ADD_FAILURE() << "refused";
        } catch (const PostgrestException& e) {
            // 42501 is PostgreSQL's insufficient_privilege: the write is refused with an error,
            // not quietly applied to zero rows.
            EXPECT_EQ(e.code(), QStringLiteral("42501"));
        }
    }
    // Reads the row back to show that the refused writes left the ban and the terms as they were.
    const Me after = me();
    EXPECT_TRUE(after.isBanned());
    EXPECT_FALSE(after.acceptedCurrentTerms());
    EXPECT_FALSE(runTask(repository().caseTermsAccepted()));

    // The service's own roads still set them.
    runTask(repository().acceptTerms());
    // The member is still banned at this point, so a ban does not stop the acceptance of either
    // set of terms.
    runTask(repository().acceptCaseTerms());
    EXPECT_TRUE(me().acceptedCurrentTerms());
    EXPECT_EQ(me().termsVersion(), kCurrentTermsVersion);
    EXPECT_TRUE(runTask(repository().caseTermsAccepted()));
}

TEST_F(ProfileE2eTest, CreatorVideoAlertsDefaultOnAndKeepTheMembersChoice) {
    // Nothing has been stored yet, so this read shows the default. The first write below then
    // inserts the row and the second one changes it, which covers both sides of the upsert.
    EXPECT_TRUE(runTask(repository().creatorVideoAlerts()));
    runTask(repository().setCreatorVideoAlerts(false));
    EXPECT_FALSE(runTask(repository().creatorVideoAlerts()));
    runTask(repository().setCreatorVideoAlerts(true));
    EXPECT_TRUE(runTask(repository().creatorVideoAlerts()));
}

TEST_F(ProfileE2eTest, SupportMessagesAreTakenAndBlanksRefused) {
    runTask(repository().sendSupport(QStringLiteral("Lost item"), QStringLiteral("Where did it go?")));
    try {
        // The client sends the single space as typed, so the 400 is the server's own judgement of
        // a blank subject.
        runTask(repository().sendSupport(QStringLiteral(" "), QStringLiteral("Hello")));
        ADD_FAILURE() << "a blank subject was taken";
    } catch (const ApiException& refused) {
        EXPECT_EQ(refused.status(), 400);
    }
}

} // namespace
} // namespace dadav
