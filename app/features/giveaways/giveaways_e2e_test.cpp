// SPDX-License-Identifier: GPL-3.0-or-later
// The official giveaways against the local backend: entry with and without the app's registration,
// one entry per member with its referral bonus, claims with the claim procedure, and the live draw's
// presence with its refusals.
#include "features/giveaways/giveaways_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/presence/app_presence.h"
#include "features/giveaways/live_draw_controller.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <QUuid>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;

// Drives GiveawaysRepository and the live draw's HTTP path against a running local backend, with
// two signed-in members and one giveaway made for each test. Steps the repository has no call for,
// such as drawing a winner, closing the giveaway or opening a draw attempt, are written straight
// to the tables as superuser; the results are then read back as a member would see them. runTask
// runs each coroutine to its end, so the steps happen strictly in the order written. uid()
// supplies the member ids for the SQL, or an empty string when nobody is signed in.
QString uid(const std::shared_ptr<BackendClient>& member) {
    return signedInUserId(*member).value_or(QString());
}

class GiveawaysE2eTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which is
    // why TearDown checks for an empty giveaway id.
    void SetUp() override {
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        ava = members.signIn("giveaway-a");
        ben = members.signIn("giveaway-b");
        // One running giveaway of this test's own, ending first so that it is the current one.
        giveaway = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The times are set by the database's clock. The giveaway stays open for one minute only,
        // so a test that enters it must finish its entries within that time.
        test::DevstackMembers::runAsSuperuser(
            "insert into public.official_giveaways (id, title, prize, starts_at, ends_at) "
            "values ($1::uuid, 'E2E drop', 'A folder', now() - interval '1 hour', now() + interval '1 "
            "minute')",
            {giveaway.toUtf8()});
    }
    void TearDown() override {
        if (!giveaway.isEmpty())
            test::DevstackMembers::runAsSuperuser("delete from public.official_giveaways where id = $1::uuid",
                                                  {giveaway.toUtf8()});
    }
    // Pass an empty registration only to a repository that won't enter: enter() calls it for every
    // signed-in member, while claims and ticket counts never touch it.
    GiveawaysRepository repository(const std::shared_ptr<BackendClient>& member,
                                   AppRegistration registration) {
        return GiveawaysRepository(member, test::DevstackMembers::api(member), std::move(registration));
    }

    test::DevstackMembers members;
    std::shared_ptr<BackendClient> ava;
    std::shared_ptr<BackendClient> ben;
    QString giveaway;
};

TEST_F(GiveawaysE2eTest, EntryNeedsTheAppsRegistrationAndCountsTickets) {
    // This registration answers true without registering anything. The server therefore refuses
    // the first post, enter() forces a registration, is told true again, posts once more, and the
    // second "app_required" is the reply seen here.
    auto unregistered = repository(ava, [](bool) -> QCoro::Task<bool> { co_return true; });
    const Json refused = runTask(unregistered.enter(giveaway));
    EXPECT_EQ(json::text(refused, "reason"), u"app_required"_s) << dumpJsonText(refused);
    EXPECT_EQ(runTask(unregistered.myTickets(giveaway)), 0);

    // The session callback holds its own copy of the client pointer, so the presence can ask for
    // the member's id as long as it lives.
    const auto presence = std::make_shared<AppPresence>(test::DevstackMembers::api(ava),
                                                        [client = ava] { return signedInUserId(*client); });
    auto registered = repository(ava, [presence](bool force) { return presence->ensureRegistered(force); });
    for (int call = 0; call < 5; ++call)
        EXPECT_EQ(runTask(registered.enter(giveaway)), parseJson(std::string_view(R"({"ok":true})")));
    EXPECT_EQ(runTask(registered.myTickets(giveaway)), 1) << "one entry per member, however often entered";
    // The repository's query names no member, so this line shows that the backend itself limits
    // the rows to the caller's own.
    EXPECT_EQ(runTask(repository(ben, {}).myTickets(giveaway)), 0) << "another member sees none of them";

    // Ben joined through Ava's link; once he keeps an item, his referral is active and earns Ava two
    // bonus entries, once.
    test::DevstackMembers::runAsSuperuser(
        "insert into public.referrals (referred_id, referrer_id) values ($1::uuid, $2::uuid)",
        {uid(ben).toUtf8(), uid(ava).toUtf8()});
    (void)runTask(registered.enter(giveaway));
    EXPECT_EQ(runTask(registered.myTickets(giveaway)), 1) << "a pending referral earns nothing";
    // The referred member's first item is what turns the pending referral active.
    test::DevstackMembers::runAsSuperuser(
        "insert into public.knives (user_id, brand, model) values ($1::uuid, 'Cove Works', 'Skiff')",
        {uid(ben).toUtf8()});
    (void)runTask(registered.enter(giveaway));
    (void)runTask(registered.enter(giveaway));
    // One entry of her own plus two for the referral make 3; entering twice since then must not
    // raise it to 5.
    EXPECT_EQ(runTask(registered.myTickets(giveaway)), 3);
    const std::optional<Giveaway> current = runTask(registered.current());
    ASSERT_TRUE(current);
    EXPECT_EQ(current->id(), giveaway);

    // This has to come after current(), which passes over a giveaway whose end has gone by.
    test::DevstackMembers::runAsSuperuser(
        "update public.official_giveaways set ends_at = now() - interval '1 second' where id = $1::uuid",
        {giveaway.toUtf8()});
    EXPECT_EQ(json::text(runTask(registered.enter(giveaway)), "reason"), u"closed"_s);
}

TEST_F(GiveawaysE2eTest, TheWinnerClaimsThroughTheProcedure) {
    // Sets the winner directly in place of a drawing, which gives Ava a claim.
    test::DevstackMembers::runAsSuperuser("update public.official_giveaways set winner_user_id = $2::uuid, "
                                          "winner_name = 'Ava', winner_drawn_at = now() "
                                          "where id = $1::uuid",
                                          {giveaway.toUtf8(), uid(ava).toUtf8()});
    auto mine = repository(ava, {});
    std::vector<GiveawayClaim> claims = runTask(mine.claims());
    // Exactly one claim is expected, so the member must hold no other prize when the test starts.
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims.front().id(), giveaway);
    EXPECT_FALSE(claims.front().claimed());
    EXPECT_TRUE(runTask(repository(ben, {}).claims()).empty());

    // The blank "line2" is there to be dropped: submitClaim sends only fields with visible text.
    const QMap<QString, QString> fields{{u"name"_s, u"Ava Brooks"_s}, {u"line2"_s, u"  "_s}};
    // A refusal comes back as a reply, not an exception, and leaves the claim open, so the same
    // claim can be submitted again on the next line.
    EXPECT_EQ(json::text(runTask(mine.submitClaim(claims.front(), fields, false)), "reason"), u"not_18"_s);
    EXPECT_TRUE(json::flag(runTask(mine.submitClaim(claims.front(), fields, true)), "ok"));
    // A claim is a snapshot of its row, so the list must be read again to see the new state.
    claims = runTask(mine.claims());
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_TRUE(claims.front().claimed());
    // Comparing the whole map proves that "line2" was left out and not stored as blanks.
    EXPECT_EQ(claims.front().shipping(), (QMap<QString, QString>{{u"name"_s, u"Ava Brooks"_s}}));
}

TEST_F(GiveawaysE2eTest, ThePresenceShowsEveryViewerAndTakesActionsFromTheSelectedMemberOnly) {
    const QString attempt = QUuid::createUuid().toString(QUuid::WithoutBraces);
    test::DevstackMembers::runAsSuperuser(
        "insert into public.giveaway_draw_attempts (id, giveaway_id, user_id, winner_name) "
        "values ($1::uuid, $2::uuid, $3::uuid, 'Ava')",
        {attempt.toUtf8(), giveaway.toUtf8(), uid(ava).toUtf8()});

    // An empty session sends the request without a member: reading the presence needs no sign-in,
    // though acting on it does.
    auto anonymous =
        std::make_shared<ApiClient>(qEnvironmentVariable("DADAV_API_BASE"), [] { return ApiSession{}; });
    const Json seen = runTask(ApiCall::json(*anonymous, ApiClient::request("GET", kGiveawayPresencePath)));
    EXPECT_TRUE(json::member(seen, "server_now"));
    const Json* attempts = json::member(seen, "attempts");
    ASSERT_TRUE(attempts && attempts->is_array());
    // Searches for its own attempt because the list may hold others.
    EXPECT_TRUE(std::any_of(attempts->begin(), attempts->end(),
                            [&](const Json& a) { return json::text(a, "id") == attempt; }));

    const auto post = [](const std::shared_ptr<BackendClient>& member, Json body) {
        return runTask(ApiCall::json(*test::DevstackMembers::api(member),
                                     ApiClient::request("POST", kGiveawayPresencePath, std::move(body))));
    };
    // Gives the status of a refusal, or 200 when the post went through, so an action accepted by
    // mistake fails the comparisons below. An exception of another type is not caught and fails
    // the test.
    const auto refusedStatus = [&](const std::shared_ptr<BackendClient>& member, Json body) {
        try {
            (void)post(member, std::move(body));
        } catch (const ApiException& e) {
            EXPECT_FALSE(e.message().isEmpty());
            return e.status();
        }
        return 200;
    };
    // Ava owns the attempt but names Ben as the viewer: the viewer must match the signed-in
    // member.
    EXPECT_GE(
        refusedStatus(
            ava, {{"action", "claim"}, {"id", attempt.toStdString()}, {"viewer_id", uid(ben).toStdString()}}),
        400)
        << "another viewer_id";
    // Here session and viewer agree, yet the attempt is Ava's, so Ben is still refused.
    EXPECT_GE(
        refusedStatus(
            ben, {{"action", "claim"}, {"id", attempt.toStdString()}, {"viewer_id", uid(ben).toStdString()}}),
        400)
        << "another member's attempt";
    // Succeeds only if the two refusals above left the attempt unclaimed.
    const Json claimed = post(
        ava, {{"action", "claim"}, {"id", attempt.toStdString()}, {"viewer_id", uid(ava).toStdString()}});
    EXPECT_TRUE(json::member(claimed["attempt"], "claimed_at"));
    EXPECT_FALSE(json::text(claimed["attempt"], "verification_code").isEmpty());
    // A channel that doesn't match is answered with 422 and doesn't use up the attempt, since the
    // next verification of the same attempt succeeds.
    EXPECT_EQ(refusedStatus(ava, {{"action", "verify"},
                                  {"id", attempt.toStdString()},
                                  {"viewer_id", uid(ava).toStdString()},
                                  {"channel", "@someone"}}),
              422);
    const Json verified = post(ava, {{"action", "verify"},
                                     {"id", attempt.toStdString()},
                                     {"viewer_id", uid(ava).toStdString()},
                                     {"channel", "@dadav-winner"}});
    EXPECT_FALSE(verified["attempt"]["confirmed_at"].is_null());
}

} // namespace
} // namespace dadav
