// SPDX-License-Identifier: GPL-3.0-or-later
// Every face-off call against the local backend: creation and its refusals, the lists' states and
// orders, the detail with the member's side, votes that move, arguments, upvotes and flags.
#include "features/fights/fights_repository.h"

#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <QUuid>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;

// Plays several signed-in members against a running devstack and checks what each of them reads
// back. The fixture signs the members in, fightsOf gives each a repository of their own, and
// create notes every new id so that TearDown can delete the row. Server refusals arrive as
// ApiException, which refusalOf turns into plain codes to compare. Each test is one ordered story:
// later expectations rest on the votes, arguments and flags that earlier lines left on the server,
// so steps can't be reordered freely.
QString uidOf(const std::shared_ptr<BackendClient>& member) {
    return signedInUserId(*member).value_or(QString());
}

class FightsE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so the clients below are never
        // used while null. TearDown still runs and finds no ids to delete.
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        ava = members.signIn("fights-ava");
        ben = members.signIn("fights-ben");
        cy = members.signIn("fights-cy");
    }
    // The lists are everyone's: what this test made goes, so that later runs see only their own.
    void TearDown() override {
        // gtest runs this after a failed assertion too, so a test that stops halfway still removes
        // its face-offs.
        for (const QString& id : created)
            test::DevstackMembers::runAsSuperuser("delete from public.fights where id = $1::uuid",
                                                  {id.toUtf8()});
    }

    FightsRepository& fightsOf(const std::shared_ptr<BackendClient>& member) {
        // Each repository sits behind its own unique_ptr, so references handed out earlier stay
        // valid when a later call makes the vector grow, as dan's does in the middle of a test.
        repositories.push_back(
            std::make_unique<FightsRepository>(member, test::DevstackMembers::api(member)));
        return *repositories.back();
    }
    QString create(FightsRepository& fights, const char* category, const QString& a, const QString& b) {
        // An id is noted only once the call has succeeded. Tests that expect a refusal call the
        // repository directly, since there is no row to delete afterwards.
        QString id = runTask(fights.create(u"Edge retention"_s, QString::fromUtf8(category), a, b));
        created.push_back(id);
        return id;
    }
    // The refusal's code; "" when the call passed.
    template <typename Call>
    static QString refusalOf(Call call) {
        // Only ApiException is turned into a code; an exception of another type leaves this helper
        // and fails the test.
        try {
            runTask(call());
        } catch (const ApiException& e) {
            // EXPECT, because ASSERT returns without a value and would not compile in a function
            // that returns a QString.
            EXPECT_FALSE(e.message().isEmpty());
            return e.error();
        }
        return {};
    }
    static std::vector<QString> idsOf(const std::vector<FightSummary>& list) {
        std::vector<QString> ids;
        for (const FightSummary& summary : list)
            ids.push_back(summary.id());
        return ids;
    }
    static std::optional<FightArgument> argumentBy(const std::vector<FightArgument>& list,
                                                   const QString& author) {
        // An author without an argument in the list gives nullopt, which is how the flag checks
        // below tell that an argument is hidden.
        for (const FightArgument& argument : list) {
            if (argument.authorId() == author)
                return argument;
        }
        return std::nullopt;
    }

    // Declared before the clients and repositories, so it is destroyed after them.
    test::DevstackMembers members;
    std::shared_ptr<BackendClient> ava;
    std::shared_ptr<BackendClient> ben;
    std::shared_ptr<BackendClient> cy;
    std::vector<std::unique_ptr<FightsRepository>> repositories;
    std::vector<QString> created;
};

TEST_F(FightsE2eTest, AFaceOffTakesMovingVotesArgumentsUpvotesAndFlags) {
    FightsRepository& avaFights = fightsOf(ava);
    FightsRepository& benFights = fightsOf(ben);
    FightsRepository& cyFights = fightsOf(cy);
    // The repository already trims " m390 " to "m390", so the difference left for the server to
    // see through is the letter case.
    EXPECT_EQ(refusalOf([&] { return avaFights.create(std::nullopt, u"steel"_s, u"M390"_s, u" m390 "_s); }),
              u"same_sides"_s);
    EXPECT_EQ(refusalOf([&] { return avaFights.create(std::nullopt, u"knives"_s, u"a"_s, u"b"_s); }),
              u"invalid_category"_s);
    // Two spaces trim to an empty label, which the repository sends on; the refusal comes from the
    // server.
    EXPECT_EQ(refusalOf([&] { return avaFights.create(std::nullopt, u"steel"_s, u"  "_s, u"b"_s); }),
              u"invalid_sides"_s);

    const QString id = create(avaFights, "steel", u" M390 "_s, u"S30V"_s);
    FightDetail detail = runTask(avaFights.detail(id));
    EXPECT_TRUE(detail.isOpen());
    EXPECT_EQ(detail.angle(), u"Edge retention"_s);
    EXPECT_EQ(detail.sideALabel(), u"M390"_s);
    EXPECT_EQ(detail.sideBLabel(), u"S30V"_s);
    // Creating a face-off casts no vote, so its maker starts with no side and both counts at 0.
    EXPECT_EQ(detail.mySide(), std::nullopt);
    EXPECT_EQ(detail.totalVotes(), 0);

    // This has to come before ben's first vote; after it the same call would pass.
    EXPECT_EQ(refusalOf([&] { return benFights.postArgument(id, u"Too early."_s); }), u"vote_first"_s);
    runTask(benFights.vote(id, u"a"_s));
    EXPECT_EQ(runTask(benFights.detail(id)).mySide(), u"a"_s);
    // A second vote moves the first instead of adding to it: ben's goes from a to b, and with cy's
    // a the counts end at 1 and 1, not 2 and 1.
    runTask(benFights.vote(id, u"b"_s));
    runTask(cyFights.vote(id, u"a"_s));
    detail = runTask(benFights.detail(id));
    EXPECT_EQ(detail.mySide(), u"b"_s);
    EXPECT_EQ(detail.votesA(), 1);
    EXPECT_EQ(detail.votesB(), 1);
    EXPECT_EQ(runTask(avaFights.detail(id)).mySide(), std::nullopt) << "each member sees their own side";
    EXPECT_EQ(refusalOf([&] { return benFights.vote(id, u"c"_s); }), u"invalid_side"_s);

    test::DevstackMembers::runAsSuperuser(
        "update public.profiles set is_public = true, display_name = 'Ben Arguer' where id = $1::uuid",
        {uidOf(ben).toUtf8()});
    runTask(benFights.postArgument(id, u"S30V sharpens easier."_s));
    runTask(cyFights.postArgument(id, u"M390 holds longer."_s));
    std::vector<FightArgument> seen = runTask(avaFights.arguments(id));
    // Fatal, since the checks below read from these two arguments.
    ASSERT_EQ(seen.size(), 2u);
    const std::optional<FightArgument> bens = argumentBy(seen, uidOf(ben));
    ASSERT_TRUE(bens);
    EXPECT_EQ(bens->side(), u"b"_s) << "an argument argues the side its author voted for";
    EXPECT_EQ(bens->body(), u"S30V sharpens easier."_s);
    EXPECT_EQ(bens->name(), u"Ben Arguer"_s);
    // Only ben's profile was made public, so one list covers both the named and the unnamed
    // author.
    EXPECT_EQ(argumentBy(seen, uidOf(cy))->name(), u"Collector"_s) << "a private profile stays unnamed";
    EXPECT_EQ(argumentBy(seen, uidOf(cy))->side(), u"a"_s);
    EXPECT_EQ(runTask(avaFights.list(u"steel"_s, u"new"_s, u"active"_s)).front().argCount(), 2);

    // The same call sets and then removes the upvote: true with a score of 1 here, false and back
    // to 0 further down.
    EXPECT_TRUE(runTask(avaFights.toggleUpvote(bens->id())));
    seen = runTask(avaFights.arguments(id));
    EXPECT_EQ(seen.front().id(), bens->id()) << "the best-liked first";
    EXPECT_EQ(seen.front().score(), 1);
    EXPECT_TRUE(seen.front().iUpvoted());
    // The flag belongs to the reader, not to the argument: cy sees none while ava's upvote stands.
    EXPECT_FALSE(argumentBy(runTask(cyFights.arguments(id)), uidOf(ben))->iUpvoted());
    EXPECT_FALSE(runTask(avaFights.toggleUpvote(bens->id())));
    EXPECT_EQ(argumentBy(runTask(avaFights.arguments(id)), uidOf(ben))->score(), 0);
    EXPECT_EQ(refusalOf([&] { return benFights.toggleUpvote(bens->id()); }), u"own_argument"_s);

    // Three flags hide an argument from everyone but its author.
    const auto dan = members.signIn("fights-dan");
    FightsRepository& danFights = fightsOf(dan);
    runTask(avaFights.flagArgument(bens->id()));
    runTask(cyFights.flagArgument(bens->id()));
    // Two flags must not be enough; without this check a lower threshold would pass unnoticed.
    EXPECT_TRUE(argumentBy(runTask(avaFights.arguments(id)), uidOf(ben)));
    runTask(danFights.flagArgument(bens->id()));
    EXPECT_FALSE(argumentBy(runTask(avaFights.arguments(id)), uidOf(ben)));
    EXPECT_TRUE(argumentBy(runTask(benFights.arguments(id)), uidOf(ben)));
    // A fresh UUID is well formed but belongs to no argument, so the refusal is about the missing
    // row.
    EXPECT_EQ(
        refusalOf([&] { return avaFights.flagArgument(QUuid::createUuid().toString(QUuid::WithoutBraces)); }),
        u"not_found"_s);
}

TEST_F(FightsE2eTest, ListsFilterByCategoryAndStateAndKeepTheirOrders) {
    FightsRepository& avaFights = fightsOf(ava);
    FightsRepository& benFights = fightsOf(ben);
    FightsRepository& cyFights = fightsOf(cy);
    // "lead": two votes for one side and an argument; "even": one vote each, made last.
    const QString lead = create(avaFights, "mechanism", u"Axis lock"_s, u"Frame lock"_s);
    const QString even = create(avaFights, "mechanism", u"Button lock"_s, u"Liner lock"_s);
    runTask(benFights.vote(lead, u"a"_s));
    runTask(cyFights.vote(lead, u"a"_s));
    runTask(benFights.postArgument(lead, u"Ambidextrous."_s));
    runTask(benFights.vote(even, u"a"_s));
    runTask(cyFights.vote(even, u"b"_s));

    // The lists hold everyone's face-offs, so only this test's two ids are kept and their relative
    // order is compared. Both must fall within the first kFightsPageSize rows to be seen.
    const auto order = [&](const char* sort, const char* category, const char* state) {
        std::vector<QString> mine;
        for (const QString& id : idsOf(runTask(avaFights.list(
                 QString::fromUtf8(category), QString::fromUtf8(sort), QString::fromUtf8(state))))) {
            if (id == lead || id == even)
                mine.push_back(id);
        }
        return mine;
    };
    // Both have two votes, but lead also has an argument and comes first although it is older.
    EXPECT_EQ(order("hot", "mechanism", "active"), (std::vector<QString>{lead, even}));
    // Closest first: even's votes are 1 to 1, a gap of 0, while lead's are 2 to 0, a gap of 2.
    EXPECT_EQ(order("close", "mechanism", "active"), (std::vector<QString>{even, lead}));
    EXPECT_EQ(order("new", "mechanism", "active"), (std::vector<QString>{even, lead}));
    EXPECT_EQ(order("new", "all", "active"), (std::vector<QString>{even, lead}));
    EXPECT_TRUE(order("new", "brand", "active").empty());
    EXPECT_TRUE(order("new", "all", "archived").empty());
    const std::vector<FightSummary> listed = runTask(avaFights.list(u"mechanism"_s, u"hot"_s, u"active"_s));
    const auto leadRow =
        std::find_if(listed.begin(), listed.end(), [&](const FightSummary& s) { return s.id() == lead; });
    ASSERT_NE(leadRow, listed.end());
    EXPECT_EQ(leadRow->sideALabel(), u"Axis lock"_s);
    EXPECT_EQ(leadRow->votesA(), 2);
    EXPECT_EQ(leadRow->votesB(), 0);
    EXPECT_EQ(leadRow->argCount(), 1);
    EXPECT_LE(listed.size(), std::size_t(kFightsPageSize));

    // Settled, a face-off moves to the archive and takes no more votes or arguments.
    test::DevstackMembers::runAsSuperuser("update public.fights set status = 'settled' where id = $1::uuid",
                                          {lead.toUtf8()});
    // The repository has no call that settles a face-off, hence the direct update above. Only lead
    // changes lists; even stays active.
    EXPECT_EQ(order("new", "all", "active"), (std::vector<QString>{even}));
    EXPECT_EQ(order("new", "mechanism", "archived"), (std::vector<QString>{lead}));
    EXPECT_FALSE(runTask(benFights.detail(lead)).isOpen());
    // Cy has already voted here, so this shows that moving an old vote is refused as well.
    EXPECT_EQ(refusalOf([&] { return cyFights.vote(lead, u"b"_s); }), u"fight_closed"_s);
    EXPECT_EQ(refusalOf([&] { return cyFights.postArgument(lead, u"Late."_s); }), u"fight_closed"_s);
    // An unknown id is no ApiException on this road: the procedure's answer is empty, and detail
    // itself throws.
    EXPECT_THROW((void)runTask(benFights.detail(QUuid::createUuid().toString(QUuid::WithoutBraces))),
                 StateError);
}

} // namespace
} // namespace dadav
