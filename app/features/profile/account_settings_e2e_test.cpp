// SPDX-License-Identifier: GPL-3.0-or-later
// Account & security against the running local backend: the phone login's whole road, support
// access, a merge refused, confirmed and lost, and the account's deletion.
#include "features/profile/account_settings_repository.h"
#include "features/profile/profile_providers.h"
#include "features/profile/settings_controller.h"

#include "core/api/api_exception.h"
#include "core/backend/auth_client.h"
#include "core/backend/backend_client.h"
#include "core/http/http_client.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;

// Exercises the account repository with real sessions, codes and merges, and checks results by
// loading the settings again or by asking the database. The fixture signs in one member;
// phoneMember adds a second account with its own client when a merge needs one. One-time codes
// come from the backend's development helpers, so the tests take the same steps as a member would.
// The tests run in strict order inside themselves, since each step builds on the account state
// left by the one before.
QString freshPhone() {
    // The last seven digits are padded with zeros: 42 gives "+14150000042". The plus sign and
    // fixed length mean the repository keeps the number as it is, which the phone test relies on.
    return u"+1415"_s +
           QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(10000000), 7, 10, QLatin1Char('0'));
}

// Fails the test when the account still exists (the superuser's statement raises).
void expectUserGone(const QString& id) {
    // The check runs in the database itself, since a client may not see the auth users; a row that
    // still exists raises and so becomes a C++ exception.
    EXPECT_NO_THROW(test::DevstackMembers::runAsSuperuser(
        "do $$ begin if exists (select 1 from auth.users where id = '" + id.toUtf8() +
        "'::uuid) then raise exception 'still there'; end if; end $$"));
}

class AccountE2eTest : public ::testing::Test {
protected:
    // Signs in first, because the container is built around that client and the member id comes
    // from its session.
    void SetUp() override {
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        client = members.signIn("account");
        container = test::devstackWindow(client, dir).container();
        member = client->auth().currentSession()->user.id;
    }
    [[nodiscard]] AccountSettingsRepository& repository() {
        return *container->read(accountSettingsRepositoryProvider);
    }

    // A member who signs in with a phone only: the other half of a merge.
    std::shared_ptr<BackendClient> phoneMember(const QString& phone) {
        // The e-mail sign-in serves to get a client. It is signed out before the phone sign-in, so
        // the returned client ends with the phone account's session.
        auto other = members.signInAs(test::DevstackMembers::newEmail("scratch"));
        runTask(other->auth().signOut());
        runTask(other->auth().signInWithPhoneOtp(phone));
        const QString code = test::DevstackMembers::latestCode(*other, u"phone"_s, phone);
        (void)runTask(other->auth().verifyPhoneOtp(phone, code));
        return other;
    }
    // Fetches both codes of one merge request from the development endpoint, in place of reading
    // an e-mail and a text.
    Json mergeCodes(const QString& requestId) {
        HttpRequest request;
        request.url = members.config().url.resolved(QUrl(u"/__dev/merge-codes?request_id="_s + requestId));
        return runTask(client->http().sendForJson(std::move(request)));
    }

    // Members are destroyed in reverse order: the container goes before the client, and both
    // before the directory and the backend helper they were made from.
    test::DevstackMembers members;
    TempDir dir;
    std::shared_ptr<BackendClient> client;
    std::unique_ptr<ProviderContainer> container;
    QString member;
};

TEST_F(AccountE2eTest, APhoneIsRequestedVerifiedSyncedAndRemoved) {
    const QString typed = freshPhone();
    const QString number = runTask(repository().sendPhoneCode(member, typed));
    // The returned number is the one to verify with, so it is used from here on in place of the
    // typed one.
    EXPECT_EQ(number, typed);
    const QString code = test::DevstackMembers::latestCode(*client, u"phone"_s, number);
    runTask(repository().verifyPhone(member, number, code));
    AccountSettingsData data = runTask(repository().load(member));
    EXPECT_EQ(data.verifiedPhone(), number);
    EXPECT_TRUE(data.profilePhoneVerified);
    EXPECT_FALSE(data.phoneNeedsSync());
    // The signed-in member has a confirmed e-mail, which is what allows the phone to be removed
    // further down.
    EXPECT_TRUE(data.canRemovePhone());

    // A profile display out of step with the login is put right by a sync.
    auto query = client->from(u"profiles"_s);
    // Clears only the profile's number and leaves the login alone, so the two no longer match.
    query.update(Json{{"phone", nullptr}}).eq(u"id"_s, member);
    (void)runTask(query.execute());
    EXPECT_TRUE(runTask(repository().load(member)).phoneNeedsSync());
    runTask(repository().syncPhone(member));
    EXPECT_FALSE(runTask(repository().load(member)).phoneNeedsSync());

    runTask(repository().removePhone(member));
    data = runTask(repository().load(member));
    // Both sides are checked: the login has lost the number and the profile no longer shows it.
    EXPECT_EQ(data.verifiedPhone(), std::nullopt);
    EXPECT_EQ(data.profilePhone, std::nullopt);
    EXPECT_FALSE(data.phoneNeedsSync());
}

TEST_F(AccountE2eTest, SupportAccessIsGrantedForADayAndRevoked) {
    const std::optional<Timestamp> until = runTask(repository().setSupportAccess(member, true));
    ASSERT_TRUE(until);
    // Compared as instants with a fresh load, so the grant was stored and not only answered.
    EXPECT_EQ(runTask(repository().load(member)).supportAccessUntil, until);
    EXPECT_EQ(runTask(repository().setSupportAccess(member, false)), std::nullopt);
    EXPECT_EQ(runTask(repository().load(member)).supportAccessUntil, std::nullopt);
}

TEST_F(AccountE2eTest, AMergeIsRefusedThenConfirmedAndALostAnswerBlocksTheNext) {
    const QString phone = freshPhone();
    const auto other = phoneMember(phone);
    const QString otherId = other->auth().currentSession()->user.id;
    const AccountMergeRequest request = runTask(repository().startMerge(member, phone));
    const Json codes = mergeCodes(request.requestId);
    const QString emailCode = QString::fromStdString(codes.at("email_code").get<std::string>());
    const QString phoneCode = QString::fromStdString(codes.at("phone_code").get<std::string>());
    // Picks a code that is sure to be wrong, even when the real one happens to be all zeros.
    const QString wrong = phoneCode == u"000000"_s ? u"111111"_s : u"000000"_s;
    try {
        (void)runTask(repository().confirmMerge(request, emailCode, wrong));
        ADD_FAILURE() << "a wrong code is refused";
    } catch (const AccountMergeUncertain&) {
        ADD_FAILURE() << "a refusal is definite";
    } catch (const ApiException& e) {
        // The server's own code has to come through, as it tells a plain refusal from an unknown
        // outcome.
        EXPECT_EQ(e.error(), u"bad_code"_s);
    }
    // A refusal must lift the marker again; otherwise the second attempt with the same request
    // would be blocked.
    EXPECT_FALSE(runTask(repository().load(member)).mergeNeedsReview);

    const AccountMergeResult merged = runTask(repository().confirmMerge(request, emailCode, phoneCode));
    // The signed-in member survives this merge and the phone account is the one removed, hence the
    // check on otherId.
    EXPECT_FALSE(merged.signedOut);
    const AccountSettingsData data = runTask(repository().load(member));
    EXPECT_FALSE(data.mergeNeedsReview);
    expectUserGone(otherId);

    // A confirmation whose answer is lost after the server merged leaves merging blocked here.
    const QString phone2 = freshPhone();
    const auto third = phoneMember(phone2);
    const AccountMergeRequest second = runTask(repository().startMerge(member, phone2));
    const Json codes2 = mergeCodes(second.requestId);
    // Arms a fault that lets the merge be committed and then answers 500, so the client can't tell
    // what happened.
    HttpRequest arm = HttpRequest::post(
        members.config().url.resolved(QUrl(u"/__dev/fault"_s)),
        Json{
            {"method", "POST"}, {"path", "/api/auth/merge/confirm"}, {"status", 500}, {"afterCommit", true}});
    arm.headers.set("Authorization", "Bearer " + client->auth().currentSession()->accessToken.toUtf8());
    (void)runTask(client->http().sendForJson(std::move(arm)));
    EXPECT_THROW((void)runTask(repository().confirmMerge(
                     second, QString::fromStdString(codes2.at("email_code").get<std::string>()),
                     QString::fromStdString(codes2.at("phone_code").get<std::string>()))),
                 AccountMergeUncertain);
    // The marker outlives the failed call, and the next startMerge stops on it before asking the
    // server.
    EXPECT_TRUE(runTask(repository().load(member)).mergeNeedsReview);
    EXPECT_THROW((void)runTask(repository().startMerge(member, phone2)), AccountMergeUncertain);
}

TEST_F(AccountE2eTest, TheAccountIsDeletedAndTheMemberSignedOut) {
    SettingsController controller(*container);
    // Stands in for the member's confirmation, so the deletion goes ahead without a dialog.
    auto yes = []() -> QCoro::Task<bool> { co_return true; };
    runTask(controller.deleteAccount(yes));
    // Both halves matter: the session on this side is gone, and so is the account on the server.
    EXPECT_FALSE(client->auth().currentSession());
    expectUserGone(member);
}

} // namespace
} // namespace dadav
