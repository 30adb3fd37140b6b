// SPDX-License-Identifier: GPL-3.0-or-later
// Invites and referrals against the running local backend: an invite made by one member and
// accepted by another, and a referral visited signed out, claimed after sign-in and counted.
#include "features/social/social_providers.h"

#include "core/api/api_exception.h"
#include "core/backend/session_providers.h"
#include "core/platform/app_environment_providers.h"
#include "core/prefs/preferences.h"
#include "main/window_overrides.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::DevstackMembers;
using test::runTask;

// Plays invites and referrals through real repositories, with one window container for each
// signed-in client. The members object supplies the clients and direct database access, and the
// windows of a test share one temporary directory. Each test is a sequence in which later steps
// use what earlier ones left on the backend, such as a spent invite token or a stored ticket, so
// the steps cannot be reordered.
class InvitesReferralsE2eTest : public ::testing::Test {
protected:
    // A missing backend or an empty DADAV_API_BASE fails the test instead of skipping it, so an
    // unprepared run cannot look like a pass.
    void SetUp() override {
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << DevstackMembers::missingText();
    }

    std::unique_ptr<ProviderContainer> window(const std::shared_ptr<BackendClient>& client) {
        return test::devstackWindow(client, dir).container();
    }

    // Lets a refusal be compared as a number. The 200 means only that nothing was thrown;
    // exceptions other than ApiException pass through and fail the test.
    static int statusOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const ApiException& refusal) {
            return refusal.status();
        }
        return 200;
    }

    DevstackMembers members;
    TempDir dir;
};

TEST_F(InvitesReferralsE2eTest, AnInviteAcceptedByASecondMemberMakesThemFriends) {
    const std::shared_ptr<BackendClient> inviterClient = members.signIn("inviter");
    const std::shared_ptr<BackendClient> guestClient = members.signIn("guest");
    const QString inviter = signedInUserId(*inviterClient).value();
    const QString guest = signedInUserId(*guestClient).value();
    const auto inviterWindow = window(inviterClient);
    const auto guestWindow = window(guestClient);
    InviteRepository& invites = *inviterWindow->read(inviteRepositoryProvider);

    const InviteCreateResult mailed =
        runTask(invites.createInviteResult(u"friend@elsewhere.test"_s, inviter, u"Bring your Sebenza"_s));
    EXPECT_TRUE(mailed.warning) << "this backend cannot confirm mail outside example.com";
    const InviteCreateResult link = runTask(invites.createInviteResult(std::nullopt, inviter, std::nullopt));
    EXPECT_FALSE(link.warning);
    // "/invite/" has 8 characters, so the token starts at `at + 8`: a link ending in "/invite/abc"
    // gives "abc".
    const qsizetype at = link.url.lastIndexOf(u"/invite/"_s);
    ASSERT_GE(at, 0) << link.url.toStdString();
    const QString token = link.url.mid(at + 8);

    // Runs before the guest accepts, which also shows that a refused attempt on one's own invite
    // does not use up the token.
    EXPECT_EQ(statusOf([&] { runTask(invites.acceptInvite(token, inviter)); }), 400) << "one's own invite";
    InviteRepository& guestInvites = *guestWindow->read(inviteRepositoryProvider);
    runTask(guestInvites.acceptInvite(token, guest));
    EXPECT_EQ(statusOf([&] { runTask(guestInvites.acceptInvite(token, guest)); }), 409) << "used once";

    // Checks the friendship from both sides: each window must list the other member's id as
    // accepted.
    for (const auto& [client, other] :
         {std::pair{inviterWindow.get(), guest}, std::pair{guestWindow.get(), inviter}}) {
        const std::vector<Friend> friends = runTask(client->read(socialRepositoryProvider)->friends());
        const auto it =
            std::find_if(friends.begin(), friends.end(), [&](const Friend& f) { return f.otherId == other; });
        ASSERT_NE(it, friends.end());
        EXPECT_EQ(it->status, u"accepted"_s);
    }
}

TEST_F(InvitesReferralsE2eTest, AVisitThenSignInClaimsTheTicketAndTheReferrerCountsIt) {
    const std::shared_ptr<BackendClient> referrerClient = members.signIn("referrer");
    const QString referrer = signedInUserId(*referrerClient).value();
    // Rebuilds the code the backend is expected to give this member: the first 24 of the 32
    // lower-case hex digits of the MD5 of the id, a form isReferralCode accepts.
    const QString code = QString::fromLatin1(
        QCryptographicHash::hash(referrer.toUtf8(), QCryptographicHash::Md5).toHex().left(24));
    // Gives the referrer a known name, which the visit below must answer.
    DevstackMembers::runAsSuperuser("update public.profiles set display_name = 'Rhea Ref' where id = $1",
                                    {referrer.toUtf8()});

    // A device where nobody is signed in yet.
    const std::shared_ptr<BackendClient> device = members.signIn("device");
    // Only the session ends; the same client and window go on being used, so the ticket stored
    // while signed out is still there after the newcomer signs in.
    runTask(device->auth().signOut());
    const auto deviceWindow = window(device);
    ReferralsRepository& referrals = *deviceWindow->read(referralsRepositoryProvider);
    EXPECT_EQ(runTask(referrals.visitLink(code)), u"Rhea Ref"_s);
    Preferences& prefs = *deviceWindow->read(preferencesProvider);
    const std::optional<QString> ticket = prefs.getString(kPendingReferralTicketKey);
    ASSERT_TRUE(ticket);
    // 24 hex digits pass the local format check, so this refusal comes from the backend as an
    // ApiException and not as a FormatError.
    EXPECT_THROW((void)runTask(referrals.visitLink(u"ffffffffffffffffffffffff"_s)), ApiException)
        << "a code that names nobody";
    EXPECT_EQ(prefs.getString(kPendingReferralTicketKey), ticket) << "a refused visit keeps the ticket";

    members.signInOn(*device, DevstackMembers::newEmail("newcomer"));
    // recordVisit swallows every failure, so the vanished ticket, not a normal return, is the
    // evidence that the claim went through.
    runTask(referrals.recordVisit());
    EXPECT_FALSE(prefs.contains(kPendingReferralTicketKey)) << "the claim settled the ticket";

    const auto referrerWindow = window(referrerClient);
    const ReferralSummary summary = runTask(referrerWindow->read(referralsRepositoryProvider)->summary());
    // The newcomer counts as pending at this stage and not yet as active.
    EXPECT_EQ(summary.pending(), 1);
    EXPECT_EQ(summary.active(), 0);
    EXPECT_TRUE(summary.url().endsWith(u"/r/"_s + code)) << summary.url().toStdString();
    EXPECT_FALSE(summary.recognition());

    // The same ticket again is settled as a refusal: the newcomer already has a referrer.
    prefs.setString(kPendingReferralTicketKey, *ticket);
    // claimPending rethrows anything but a settled refusal, so a return without an exception is
    // part of what is checked.
    runTask(referrals.claimPending());
    EXPECT_FALSE(prefs.contains(kPendingReferralTicketKey));
}

} // namespace
} // namespace dadav
