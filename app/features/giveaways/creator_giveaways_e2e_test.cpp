// SPDX-License-Identifier: GPL-3.0-or-later
// Hosted giveaways against the local backend: posting with the admin-only choices, browsing, entry,
// the draw with its candidate, confirmation, replacement, the claim, the message between host and
// winner, deletion, and a prize photo, each by the roles allowed and refused for the others.
#include "features/giveaways/creator_giveaways_repository.h"

#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;

// Runs the repository as four signed-in members against a running backend, so what is tested
// includes the server's own rules on who may do what. SetUp signs the members in and names them,
// and each step then acts as one of them through repository(member). Superuser SQL prepares what
// the repository has no call for: names, the admin role and a draw time in the past. Posted ids
// are collected so that TearDown can delete the rows. An id that cannot be read becomes an empty
// string here.
QString memberId(const std::shared_ptr<BackendClient>& member) {
    return signedInUserId(*member).value_or(QString());
}

// Looks at the reason alone: an answer without one, or with null, reads as ok, which lets accepted
// and refused steps be compared the same way.
QString reasonOf(const Json& reply) {
    return json::textOrNull(reply, "reason").value_or(u"ok"_s);
}

class CreatorGiveawaysE2eTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs; posted is
    // empty then, so it sends nothing.
    void SetUp() override {
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        host = members.signIn("hosted-host");
        ava = members.signIn("hosted-ava");
        ben = members.signIn("hosted-ben");
        cal = members.signIn("hosted-cal");
        for (const auto& [who, name] : {std::pair{host, "Host Hana"}, std::pair{ava, "Ava"},
                                        std::pair{ben, "Ben"}, std::pair{cal, "Cal"}}) {
            // The names are needed later: one test expects Host Hana as the host label, and
            // another expects the winner's label to differ from the general one.
            test::DevstackMembers::runAsSuperuser(
                "update public.profiles set display_name = $2 where id = $1::uuid",
                {memberId(who).toUtf8(), QByteArray(name)});
        }
    }
    // Runs after failed tests too, and as superuser, so it does not depend on which member posted.
    // A row the test has already removed simply matches nothing.
    void TearDown() override {
        for (const QString& id : posted)
            test::DevstackMembers::runAsSuperuser("delete from public.creator_giveaways where id = $1::uuid",
                                                  {id.toUtf8()});
    }
    // Returned by value. In runTask(repository(x).call()) the temporary lives until the end of the
    // full expression, which the coroutine needs because it uses the repository's members. Storing
    // the task and running it in a later statement would leave it with a dead object.
    CreatorGiveawaysRepository repository(const std::shared_ptr<BackendClient>& member) {
        return CreatorGiveawaysRepository(member, test::DevstackMembers::api(member));
    }
    // Changes the stored profile and not the session: the same client posts as admin right
    // afterwards, without signing in again.
    static void makeAdmin(const std::shared_ptr<BackendClient>& member) {
        test::DevstackMembers::runAsSuperuser("update public.profiles set role = 'admin' where id = $1::uuid",
                                              {memberId(member).toUtf8()});
    }
    // A draft that an ordinary member may post. The refusal cases change it in one respect, so the
    // status can be put down to that change.
    static CreatorGiveawayDraft draft() {
        CreatorGiveawayDraft d;
        d.title = u"E2E hosted drop"_s;
        d.prize = u"A folder"_s;
        d.prizeValueUsd = 149.5;
        d.url = u"https://www.youtube.com/@hana"_s;
        d.drawsAt = QDateTime::currentDateTime().addDays(2);
        d.acceptHostTerms = true;
        return d;
    }
    // The id is recorded only after the post succeeds; a refused post throws first and leaves
    // nothing to clean up.
    CreatorGiveaway post(const std::shared_ptr<BackendClient>& member, const CreatorGiveawayDraft& d) {
        CreatorGiveaway giveaway = runTask(repository(member).post(d));
        posted.push_back(giveaway.id());
        return giveaway;
    }
    // Returns 200 when nothing is thrown, so an unexpected success shows up as a wrong number.
    // Exceptions other than ApiException pass through and fail the test.
    static int refusedStatus(QCoro::Task<CreatorGiveaway> call) {
        try {
            (void)runTask(std::move(call));
        } catch (const ApiException& e) {
            return e.status();
        }
        return 200;
    }
    // Uses the database's clock, so a difference from this machine's clock cannot leave entry
    // open.
    static void closeEntry(const QString& id) {
        test::DevstackMembers::runAsSuperuser(
            "update public.creator_giveaways set draws_at = now() - interval '1 second' where id = $1::uuid",
            {id.toUtf8()});
    }

    test::DevstackMembers members;
    std::shared_ptr<BackendClient> host;
    std::shared_ptr<BackendClient> ava;
    std::shared_ptr<BackendClient> ben;
    std::shared_ptr<BackendClient> cal;
    QStringList posted;
};

TEST_F(CreatorGiveawaysE2eTest, MembersPostExternalGiveawaysAndOnlyAdminsChooseTheRest) {
    const CreatorGiveaway external = post(host, draft());
    EXPECT_EQ(external.hostUserId(), memberId(host));
    EXPECT_EQ(external.hostLabel(), u"Host Hana"_s);
    EXPECT_EQ(external.platform(), u"youtube.com"_s);
    EXPECT_EQ(external.prizeValueUsd(), 149.5);
    EXPECT_TRUE(external.isOpen(Timestamp::fromQDateTime(QDateTime::currentDateTimeUtc())));
    EXPECT_EQ(external.row().size(), 28u) << "the row holds the 28 columns";

    // This draft is refused for the member here and posted again after makeAdmin, which shows that
    // the role made the difference.
    CreatorGiveawayDraft inApp = draft();
    inApp.entryMode = kCreatorGiveawayInApp;
    EXPECT_EQ(refusedStatus(repository(host).post(inApp)), 403);
    CreatorGiveawayDraft channel = draft();
    channel.channelId = u"@hana"_s;
    channel.followToEnter = true;
    EXPECT_EQ(refusedStatus(repository(host).post(channel)), 403);
    CreatorGiveawayDraft window = draft();
    window.claimWindowHours = 48;
    EXPECT_EQ(refusedStatus(repository(host).post(window)), 403);
    CreatorGiveawayDraft noTerms = draft();
    noTerms.acceptHostTerms = false;
    // Missing terms are a bad request, 400, whereas the admin-only choices above are a matter of
    // role, 403.
    EXPECT_EQ(refusedStatus(repository(host).post(noTerms)), 400);

    makeAdmin(host);
    inApp.claimWindowHours = 48;
    inApp.channelId = u"@hana"_s;
    const CreatorGiveaway admins = post(host, inApp);
    EXPECT_EQ(admins.entryMode(), u"dadav"_s);

    const std::vector<CreatorGiveaway> all = runTask(repository(ava).browse());
    QStringList ids;
    for (const CreatorGiveaway& g : all)
        ids << g.id();
    EXPECT_TRUE(ids.contains(external.id()) && ids.contains(admins.id())) << "every member browses them";
}

// Three entrants are exactly enough: the first candidate is replaced, the second wins and is
// replaced, and the third is the last one left.
TEST_F(CreatorGiveawaysE2eTest, AnInAppGiveawayIsEnteredDrawnConfirmedReplacedAndClaimed) {
    makeAdmin(host);
    CreatorGiveawayDraft d = draft();
    d.entryMode = kCreatorGiveawayInApp;
    d.claimWindowHours = 48;
    const QString id = post(host, d).id();
    std::map<QString, std::shared_ptr<BackendClient>> byId;
    for (const auto& member : {ava, ben, cal}) {
        byId[memberId(member)] = member;
        EXPECT_EQ(reasonOf(runTask(repository(member).enter(id))), u"ok"_s);
    }
    // Entering twice succeeds without adding a row, which is why the count below is 3.
    EXPECT_EQ(reasonOf(runTask(repository(ava).enter(id))), u"ok"_s) << "a second entry is the same entry";
    EXPECT_EQ(reasonOf(runTask(repository(host).enter(id))), u"host"_s);
    EXPECT_EQ(runTask(repository(ava).entryCounts({id})).value(id), 3);
    EXPECT_TRUE(runTask(repository(ava).myEntries()).contains(id));
    EXPECT_FALSE(runTask(repository(host).myEntries()).contains(id))
        << "entries are read by their own member";
    EXPECT_EQ(reasonOf(runTask(repository(host).draw(id, false))), u"open"_s)
        << "no draw while entry is open";

    closeEntry(id);
    EXPECT_EQ(reasonOf(runTask(repository(ben).enter(id))), u"closed"_s);
    EXPECT_EQ(reasonOf(runTask(repository(ava).draw(id, false))), u"forbidden"_s);
    const Json first = runTask(repository(host).draw(id, false));
    // Fatal, because the next line reads the candidate out of this answer.
    ASSERT_EQ(reasonOf(first), u"ok"_s) << dumpJsonText(first);
    const QString firstCandidate = json::text(first["candidate"], "user_id");
    EXPECT_TRUE(byId.count(firstCandidate));
    EXPECT_EQ(json::text(*runTask(repository(host).candidate(id)), "user_id"), firstCandidate);
    EXPECT_EQ(runTask(repository(ava).candidate(id)), std::nullopt) << "only the host sees the candidate";
    EXPECT_TRUE(runTask(repository(host).byId(id)).drawInProgress());

    // The true flag asks for another candidate before anyone is confirmed; replacing a confirmed
    // winner goes through redrawWinner below.
    const Json second = runTask(repository(host).draw(id, true));
    const QString secondCandidate = json::text(second["candidate"], "user_id");
    EXPECT_NE(secondCandidate, firstCandidate) << "a replaced candidate is excluded";
    EXPECT_EQ(reasonOf(runTask(repository(ava).confirm(id))), u"forbidden"_s);
    EXPECT_EQ(reasonOf(runTask(repository(host).confirm(id))), u"ok"_s);
    CreatorGiveaway drawn = runTask(repository(ava).byId(id));
    EXPECT_EQ(drawn.winnerUserId(), secondCandidate);
    EXPECT_TRUE(drawn.isDrawn());
    EXPECT_FALSE(drawn.drawInProgress());
    EXPECT_EQ(drawn.totalEntries(), 3);
    // The deadline exists because the draft set a claim window of 48 hours.
    ASSERT_TRUE(drawn.claimBy());
    EXPECT_NE(drawn.winnerLabel(), kCreatorGiveawayAnyMember);

    // The second candidate is the confirmed winner at this moment, and even the winner may not ask
    // for a replacement.
    EXPECT_EQ(reasonOf(runTask(repository(byId[secondCandidate]).redrawWinner(id))), u"forbidden"_s);
    EXPECT_EQ(reasonOf(runTask(repository(host).redrawWinner(id))), u"ok"_s);
    drawn = runTask(repository(host).byId(id));
    const QString winner = drawn.winnerUserId().value_or(QString());
    EXPECT_TRUE(winner != firstCandidate && winner != secondCandidate && byId.count(winner))
        << "the replaced winner is excluded too";
    // All three entrants have been chosen once. The refusal leaves the current winner in place, as
    // the successful claim below shows.
    EXPECT_EQ(reasonOf(runTask(repository(host).redrawWinner(id))), u"no_entries"_s);

    const auto loser = byId[secondCandidate];
    EXPECT_EQ(reasonOf(runTask(repository(loser).claim(id))), u"not_winner"_s);
    EXPECT_EQ(reasonOf(runTask(repository(byId[winner]).claim(id))), u"ok"_s);
    EXPECT_TRUE(runTask(repository(host).byId(id)).claimedAt());
    // The same call answered no_entries before the claim, so the server looks at the claim first.
    EXPECT_EQ(reasonOf(runTask(repository(host).redrawWinner(id))), u"claimed"_s);

    const QString fromHost =
        runTask(repository(host).messageCounterpart(id, u"Congrats! Send your address."_s));
    const QString fromWinner = runTask(repository(byId[winner]).messageCounterpart(id, u"Thank you!"_s));
    EXPECT_EQ(fromHost, fromWinner) << "one conversation between host and winner";
    // Written out because refusedStatus takes tasks that return a giveaway, and this one returns a
    // conversation id.
    try {
        (void)runTask(repository(loser).messageCounterpart(id, u"Me too?"_s));
        ADD_FAILURE() << "only host and winner may message";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 403);
    }
}

TEST_F(CreatorGiveawaysE2eTest, OnlyTheHostOrAnAdminDeletes) {
    const QString id = post(host, draft()).id();
    EXPECT_ANY_THROW(runTask(repository(ava).remove(id)));
    // Shows that the refused deletion left the row readable and did not merely report an error.
    EXPECT_EQ(runTask(repository(ava).byId(id)).id(), id);
    runTask(repository(host).remove(id));
    EXPECT_ANY_THROW((void)runTask(repository(ava).byId(id)));

    const QString other = post(host, draft()).id();
    // Ben did not post this giveaway, so the deletion below can succeed only through the role.
    makeAdmin(ben);
    runTask(repository(ben).remove(other));
    EXPECT_ANY_THROW((void)runTask(repository(host).byId(other)));
}

TEST_F(CreatorGiveawaysE2eTest, APrizePhotoIsStoredUnderTheHostsGiveawaysFolder) {
    // The eight bytes are just the PNG signature; the repository sends the bytes without decoding
    // them, and takes the content type from the extension.
    const QString url = runTask(repository(ava).uploadImage(QByteArray("\x89PNG\r\n\x1a\n", 8), u"png"_s));
    EXPECT_TRUE(url.contains(u"/knife-covers/"_s + memberId(ava) + u"/giveaways/"_s)) << url.toStdString();
    EXPECT_TRUE(url.endsWith(u".png"_s));
}

} // namespace
} // namespace dadav
