// SPDX-License-Identifier: GPL-3.0-or-later
// The official giveaways' reads, entry, claims and claim procedure against a scripted backend and
// site, with the app's registration played by the test.
#include "features/giveaways/giveaways_repository.h"

#include "core/api/api_exception.h"
#include "core/api/api_providers.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "core/state/provider_container.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace dadav {
namespace {

using test::runTask;

// Drives the repository against scripted HTTP answers and checks both what it returns and what it
// sends. Tests script the routes on a window, run a repository or provider call to its end with
// runTask, then read the recorded requests back. Table reads and the claim procedure go to the
// window's backend server, entry and the claims list to its site. Several tests sign the member
// out while a call is running, because an answer meant for someone who has left must not be handed
// out.
Json js(std::string_view text) {
    return parseJson(text);
}
using test::ScriptedResponse;

const QString kTable = u"/rest/v1/giveaways"_s;
const QString kEntries = u"/rest/v1/giveaway_entries"_s;
const QString kEnter = u"/api/giveaways/enter"_s;
const QString kClaim = u"/api/giveaways/claim"_s;

class GiveawaysRepositoryTest : public ::testing::Test {
protected:
    // signOut() posts to this route, so it is scripted up front for the fixture's own window; a
    // test that creates another window has to script it there too.
    void SetUp() override {
        w.backend.server.on("POST", u"/auth/v1/logout"_s, ScriptedResponse::json(204, ""));
    }
    // The registration function is the one part a test chooses; the backend and API client are
    // those of `w`, so requests land in its logs.
    GiveawaysRepository make(AppRegistration registration) {
        return GiveawaysRepository(w.backend.client, w.container->read(apiClientProvider),
                                   std::move(registration));
    }
    QCoro::Task<void> signOut() { co_await w.backend.client->auth().signOut(); }

    test::ScriptedWindow w;
    std::vector<bool> registrations; // the `force` of each registration asked for
    // Plays the answers in order and then repeats the last: {true, false} gives true, false,
    // false. The position sits behind a shared_ptr, so copies of the function advance together.
    // `answers` must hold at least one value, since at(0) throws on an empty list. The function
    // writes to `registrations` and so must not outlive the fixture.
    AppRegistration registers(std::vector<bool> answers) {
        return [this, answers, at = std::make_shared<std::size_t>(0)](bool force) -> QCoro::Task<bool> {
            registrations.push_back(force);
            co_return answers.at(std::min(answers.size() - 1, (*at)++));
        };
    }
};

TEST_F(GiveawaysRepositoryTest, CurrentAndPastWinnersAskForTheirRows) {
    w.backend.server.onceThen(
        "GET", kTable,
        ScriptedResponse::json(200, R"([{"id":"g1","title":"Spring","prize_value_usd":150}])"));
    auto repository = make(registers({true}));
    const std::optional<Giveaway> current = runTask(repository.current());
    ASSERT_TRUE(current);
    EXPECT_EQ(current->id(), u"g1"_s);
    EXPECT_EQ(current->prizeValueUsd(), 150.0);
    // Both time filters carry this one instant, so the match needs the scripted clock to read the
    // same here as when the request was built. With lte and gt, a giveaway that starts exactly now
    // is running and one that ends exactly now is over.
    const QString now = w.backend.clock.nowUtc().toIsoString();
    EXPECT_EQ(
        w.backend.server.last().decodedQuery(),
        u"select=id,title,prize,prize_value_usd,image_url,starts_at,ends_at,winner_name,winner_drawn_at,"
        "winner_confirmation_mode&starts_at=lte."_s +
            now + u"&ends_at=gt."_s + now +
            u"&winner_drawn_at=is.null&canceled_at=is.null&order=ends_at.asc.nullslast&limit=1"_s);

    // An empty list is a normal answer meaning that nothing is running, not an error.
    w.backend.server.onceThen("GET", kTable, ScriptedResponse::json(200, "[]"));
    EXPECT_EQ(runTask(repository.current()), std::nullopt);

    w.backend.server.onceThen("GET", kTable, ScriptedResponse::json(200, R"([{"id":"g2"},{"id":"g3"}])"));
    const std::vector<Giveaway> winners = runTask(repository.pastWinners());
    ASSERT_EQ(winners.size(), 2u);
    EXPECT_EQ(winners.back().id(), u"g3"_s);
    // Only the tail is compared: the filters, the order and the limit are what set this read
    // apart. The full query is printed when the match fails.
    EXPECT_TRUE(w.backend.server.last().decodedQuery().endsWith(
        u"&winner_drawn_at=not.is.null&winner_user_id=not.is.null&order=winner_drawn_at.desc.nullslast&limit=12"_s))
        << w.backend.server.last().decodedQuery().toStdString();
}

TEST_F(GiveawaysRepositoryTest, TicketsAreAnExactCountAndNoneWhenSignedOut) {
    // The body holds one row while the header gives a total of 3 after the slash. Expecting 3
    // proves that the count is taken from Content-Range and not from the number of rows.
    ScriptedResponse counted = ScriptedResponse::json(200, R"([{"id":"e1"}])");
    counted.headers.append(qMakePair(QByteArray("Content-Range"), QByteArray("0-0/3")));
    w.backend.server.on("GET", kEntries, counted);
    auto repository = make(registers({true}));
    EXPECT_EQ(runTask(repository.myTickets(u"g/1"_s)), 3);
    EXPECT_EQ(w.backend.server.last().header("Prefer"), "count=exact");
    // The raw query is inspected here, because decoding would hide whether the slash in the id was
    // escaped as %2F.
    EXPECT_TRUE(w.backend.server.last().query.contains(u"giveaway_id=eq.g%2F1"_s));

    runTask(signOut());
    // The log already holds the first read, so the test compares sizes before and after to show
    // that a signed-out call sends nothing.
    const auto before = w.backend.server.requestsTo(kEntries).size();
    EXPECT_EQ(runTask(repository.myTickets(u"g1"_s)), 0);
    EXPECT_EQ(w.backend.server.requestsTo(kEntries).size(), before);
}

TEST_F(GiveawaysRepositoryTest, EntryRefusalsAreAnswersAndRegistrationComesFirst) {
    // One row per course of an entry: the registration answers, the site's replies in order, the
    // expected result, how many POSTs go out and the `force` value of each registration. The first
    // registration is unforced; only the reason app_required leads to a forced one, and then to at
    // most one more POST.
    const struct {
        const char* name;
        std::vector<bool> registration;
        std::vector<ScriptedResponse> posts;
        Json answer;
        int postsSent;
        std::vector<bool> forces;
    } cases[] = {
        {"registration keeps failing",
         {false},
         {},
         js(R"({"ok":false,"reason":"app_registration_failed"})"),
         0,
         {false}},
        {"entered",
         {true},
         {ScriptedResponse::json(200, R"({"ok":true})")},
         js(R"({"ok":true})"),
         1,
         {false}},
        {"refused with an error status",
         {true},
         {ScriptedResponse::json(409, R"({"ok":false,"reason":"closed"})")},
         js(R"({"ok":false,"reason":"closed"})"),
         1,
         {false}},
        {"no body",
         {true},
         {ScriptedResponse::text(502, "")},
         js(R"({"ok":false,"reason":"failed"})"),
         1,
         {false}},
        {"app required, registered again, entered",
         {true, true},
         {ScriptedResponse::json(403, R"({"ok":false,"reason":"app_required"})"),
          ScriptedResponse::json(200, R"({"ok":true})")},
         js(R"({"ok":true})"),
         2,
         {false, true}},
        {"app required, the forced registration fails",
         {true, false},
         {ScriptedResponse::json(403, R"({"ok":false,"reason":"app_required","message":"x"})")},
         js(R"({"ok":false,"reason":"app_required","message":"x"})"),
         1,
         {false, true}},
        {"app required twice: one retry only",
         {true, true},
         {ScriptedResponse::json(403, R"({"ok":false,"reason":"app_required"})"),
          ScriptedResponse::json(403, R"({"ok":false,"reason":"app_required","n":2})")},
         js(R"({"ok":false,"reason":"app_required","n":2})"),
         2,
         {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the forces recorded by the previous case must go before
        // they are compared.
        registrations.clear();
        test::ScriptedHttpServer& site = w.site;
        // The site's log also runs on across cases; 1 POST in this case means a size one larger
        // than here.
        const auto sentBefore = site.requestsTo(kEnter).size();
        // Replies are queued in order, so a retry receives the second one. In the last case only
        // the second reply has "n":2, which shows that the retry's answer is the one returned.
        for (const ScriptedResponse& post : c.posts)
            site.onceThen("POST", kEnter, post);
        auto repository = make(registers(c.registration));
        EXPECT_EQ(runTask(repository.enter(u"g1"_s)), c.answer);
        EXPECT_EQ(site.requestsTo(kEnter).size() - sentBefore, c.postsSent);
        EXPECT_EQ(registrations, c.forces);
        // A case that stops at registration sends no POST, so there is no body of its own to look
        // at.
        if (c.postsSent > 0) {
            EXPECT_EQ(site.last().jsonBody(), js(R"({"giveaway_id":"g1"})"));
        }
    }
}

TEST_F(GiveawaysRepositoryTest, AnEntryIsNeverReportedToAnotherMember) {
    const Json notSignedIn = js(R"({"ok":false,"reason":"not_signed_in"})");
    {
        // The registration both signs the member out and fails. Expecting not_signed_in instead of
        // app_registration_failed shows that the change of member outranks the failed
        // registration.
        auto repository = make([this](bool) -> QCoro::Task<bool> {
            co_await signOut();
            co_return false;
        });
        EXPECT_EQ(runTask(repository.enter(u"g1"_s)), notSignedIn) << "signed out during the registration";
        EXPECT_TRUE(w.site.requestsTo(kEnter).isEmpty());
    }
    // The member of `w` is now signed out, so the next course needs a window with a session of its
    // own.
    test::ScriptedWindow second;
    second.backend.server.on("POST", u"/auth/v1/logout"_s, ScriptedResponse::json(204, ""));
    GiveawaysRepository during(second.backend.client, second.container->read(apiClientProvider),
                               [](bool) -> QCoro::Task<bool> { co_return true; });
    ScriptedResponse late = ScriptedResponse::json(200, R"({"ok":true})");
    // The delay keeps the POST unanswered long enough for the sign-out below to finish first. The
    // site still says ok, and that success must be dropped.
    late.delay = 300ms;
    second.site.on("POST", kEnter, late);
    auto entering = during.enter(u"g1"_s);
    runTask(second.backend.client->auth().signOut());
    EXPECT_EQ(runTask(std::move(entering)), notSignedIn) << "signed out while the entry was on its way";

    // Here the site keeps asking for the app, which leads the entry into its forced registration.
    test::ScriptedWindow third;
    third.backend.server.on("POST", u"/auth/v1/logout"_s, ScriptedResponse::json(204, ""));
    third.site.on("POST", kEnter, ScriptedResponse::json(403, R"({"ok":false,"reason":"app_required"})"));
    GiveawaysRepository again(third.backend.client, third.container->read(apiClientProvider),
                              [&third](bool force) -> QCoro::Task<bool> {
                                  // Signing out only on the forced call lets the first
                                  // registration and the first POST pass as usual.
                                  if (force)
                                      co_await third.backend.client->auth().signOut();
                                  co_return true;
                              });
    EXPECT_EQ(runTask(again.enter(u"g1"_s)), notSignedIn) << "signed out during the forced registration";
    // A count of 1 shows that the retry was not sent once the member had gone.
    EXPECT_EQ(third.site.requestsTo(kEnter).size(), 1);

    test::ScriptedWindow nobody{QString()};
    GiveawaysRepository signedOut(nobody.backend.client, nobody.container->read(apiClientProvider),
                                  [](bool) -> QCoro::Task<bool> { co_return true; });
    EXPECT_EQ(runTask(signedOut.enter(u"g1"_s)), notSignedIn);
    // With nobody signed in, the answer comes without a single request to the site.
    EXPECT_TRUE(nobody.site.requests().isEmpty());
}

TEST_F(GiveawaysRepositoryTest, ClaimsBelongToTheMemberWhoAskedAndSubmitDropsBlankFields) {
    w.site.on(
        "GET", kClaim,
        ScriptedResponse::json(200, R"({"claims":[{"id":"g1","token":"t1"},{"id":"g2","token":"t2"}]})"));
    auto repository = make(registers({true}));
    const std::vector<GiveawayClaim> claims = runTask(repository.claims());
    ASSERT_EQ(claims.size(), 2u);
    EXPECT_EQ(claims.front().token(), u"t1"_s);
    // The scripted claims name no owner, so the id can only come from the session that asked.
    // submitClaim() relies on it to tell whose claim it is given.
    EXPECT_EQ(claims.back().ownerId(), test::kScriptedMember);

    w.backend.server.on("POST", u"/rest/v1/rpc/submit_giveaway_claim"_s,
                        ScriptedResponse::json(200, R"({"ok":true})"));
    // One value with outer spaces, one of spaces only and one null string. Only the first is sent,
    // and with its spaces kept: {"name":" Ann "}.
    const QMap<QString, QString> fields{
        {u"name"_s, u" Ann "_s}, {u"line2"_s, u"   "_s}, {u"city"_s, QString()}};
    EXPECT_EQ(runTask(repository.submitClaim(claims.front(), fields, true)), js(R"({"ok":true})"));
    EXPECT_EQ(w.backend.server.last().jsonBody(),
              js(R"({"p_token":"t1","p_shipping":{"name":" Ann "},"p_over_18":true})"));

    // Same id and token as a claim of this member, so the owner alone must cause the refusal.
    const GiveawayClaim foreign(js(R"({"id":"g1","token":"t1"})"), u"someone-else"_s);
    EXPECT_THROW((void)runTask(repository.submitClaim(foreign, fields, true)), StateError);

    // Scripting the route again replaces its earlier answer. The exception has to carry the status
    // and the reply's "message", not its "error" code.
    w.site.on("GET", kClaim, ScriptedResponse::json(500, R"({"error":"boom","message":"Try later."})"));
    try {
        (void)runTask(repository.claims());
        ADD_FAILURE() << "a failed read is an ApiException";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 500);
        EXPECT_EQ(e.message(), u"Try later."_s);
    }

    // The claims arrive 300 ms late, after the sign-out; they belong to the earlier member, so the
    // result must be empty although the site sent one.
    ScriptedResponse late = ScriptedResponse::json(200, R"({"claims":[{"id":"g1","token":"t1"}]})");
    late.delay = 300ms;
    w.site.on("GET", kClaim, late);
    auto reading = repository.claims();
    runTask(signOut());
    EXPECT_TRUE(runTask(std::move(reading)).empty()) << "the member changed during the call";
    const auto sent = w.site.requestsTo(kClaim).size();
    EXPECT_TRUE(runTask(repository.claims()).empty());
    EXPECT_EQ(w.site.requestsTo(kClaim).size(), sent) << "signed out: no request";
    // This claim was fetched by the member who has since signed out, so its owner no longer
    // matches the session.
    EXPECT_THROW((void)runTask(repository.submitClaim(claims.front(), fields, true)), StateError);
}

TEST_F(GiveawaysRepositoryTest, TheHomeJoinsItsThreeReads) {
    // The current giveaway and the past winners are read from the same table, so the handler tells
    // them apart by the ends_at filter that the current read carries.
    w.backend.server.on("GET", kTable, [](const test::RecordedRequest& request) {
        return request.decodedQuery().contains(u"ends_at=gt."_s)
                   ? ScriptedResponse::json(200, R"([{"id":"g1"}])")
                   : ScriptedResponse::json(200, R"([{"id":"old"}])");
    });
    // No rows, yet a total of 2 in the header: the tickets on the home must be 2.
    ScriptedResponse counted = ScriptedResponse::json(200, "[]");
    counted.headers.append(qMakePair(QByteArray("Content-Range"), QByteArray("*/2")));
    w.backend.server.on("GET", kEntries, counted);
    const GiveawayHome home = runTask(test::awaited(w.container->future(giveawayHomeProvider)));
    ASSERT_TRUE(home.current);
    EXPECT_EQ(home.current->id(), u"g1"_s);
    EXPECT_EQ(home.myTickets, 2);
    ASSERT_EQ(home.pastWinners.size(), 1u);
    EXPECT_EQ(home.pastWinners.front().id(), u"old"_s);

    // The provider is read through the container here, to show that the signed-out case holds
    // there as well and leaves the site untouched.
    test::ScriptedWindow nobody{QString()};
    EXPECT_TRUE(runTask(test::awaited(nobody.container->future(giveawayClaimsProvider))).empty());
    EXPECT_TRUE(nobody.site.requests().isEmpty());
}

} // namespace
} // namespace dadav
