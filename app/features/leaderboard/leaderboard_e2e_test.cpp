// SPDX-License-Identifier: GPL-3.0-or-later
// Every board in both scopes and every standing against the local backend, over members of the
// test's own: two with public profiles, a private friend of the first, and one without items.
#include "features/leaderboard/leaderboard_repository.h"

#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <QUuid>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;

// Checks the leaderboard repository against a running backend with four members made for the test.
// SetUp signs them in, gives them names, items, a friendship and a settled fight, and records
// their ids; the tests read boards and standings as one or another of them; TearDown deletes what
// was made. Other members may come and go on the same backend meanwhile, so exact totals are
// checked on the friends boards and global figures through bounds or repeated reads.
QString uidOf(const std::shared_ptr<BackendClient>& member) {
    return signedInUserId(*member).value_or(QString());
}

// Ava and Ben are friends, Ben's profile is private, Cy has no friends and Dan has no counted
// item. Their collections are worth 3e12 for Ava, 5e11 for Ben and 4e12 for Cy, which fixes their
// order by value as Cy, Ava, Ben.
class LeaderboardE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fatal failure leaves SetUp at once, but TearDown still runs, so it has to cope with
        // no members and no fight.
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        // Eight characters of a random id end each display name, since rows are found by name and
        // an earlier or parallel run may use the same base names.
        const QString run = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        ava = member("lb-ava", u"LB Ava "_s + run, true);
        ben = member("lb-ben", u"LB Ben "_s + run, false);
        cy = member("lb-cy", u"LB Cy "_s + run, true);
        dan = member("lb-dan", u"LB Dan "_s + run, true);
        test::DevstackMembers::runAsSuperuser(
            "insert into public.friendships (requester_id, addressee_id, status) values ($1::uuid, $2::uuid, "
            "'accepted')",
            {uidOf(ava).toUtf8(), uidOf(ben).toUtf8()});
        // Values far past any other member's, so that these members lead the value boards.
        item(ava, "Alpha", 1e12, 100);
        // "Beta" and "beta " are meant to count as one brand, giving Ava two brands over three
        // items. Her average price is (100 + 200) / 2 = 150, as the item without a price is left
        // out.
        item(ava, "Beta", 1e12, 200);
        item(ava, "beta ", 1e12, std::nullopt);
        item(ben, "Gamma", 5e11, std::nullopt);
        item(cy, "Delta", 2e12, 50);
        item(cy, "Epsilon", 2e12, 50);
        // An item that does not count.
        test::DevstackMembers::runAsSuperuser(
            "insert into public.knives (user_id, brand, model, current_value, exclude_from_leaderboard) "
            "values ($1::uuid, 'Hidden', 'X', 9e15, true)",
            {uidOf(dan).toUtf8()});
        // A settled face-off that Ava's and Ben's side won.
        fight = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Adds the fight and its three votes in one statement. Ava and Ben vote for side a and Cy
        // for side b, which gives Ava and Ben one win each.
        test::DevstackMembers::runAsSuperuser(
            "with f as (insert into public.fights (id, category, side_a, side_b, status) values ($1::uuid, "
            "'steel', '{\"label\":\"A\"}', '{\"label\":\"B\"}', 'settled') returning id) "
            "insert into public.fight_votes (fight_id, user_id, side) select f.id, v.user_id, v.side from f, "
            "(values ($2::uuid, 'a'), ($3::uuid, 'a'), ($4::uuid, 'b')) v(user_id, side)",
            {fight.toUtf8(), uidOf(ava).toUtf8(), uidOf(ben).toUtf8(), uidOf(cy).toUtf8()});
    }
    void TearDown() override {
        // The id is still empty when SetUp stopped early, and an empty text is not a valid uuid
        // for the statement.
        if (!fight.isEmpty())
            test::DevstackMembers::runAsSuperuser("delete from public.fights where id = $1::uuid",
                                                  {fight.toUtf8()});
        for (const QString& id : made)
            test::DevstackMembers::runAsSuperuser("delete from auth.users where id = $1::uuid",
                                                  {id.toUtf8()});
    }

    std::shared_ptr<BackendClient> member(const char* who, const QString& name, bool isPublic) {
        auto client = members.signIn(who);
        // The id is recorded right after signing in, before the profile is changed, so TearDown
        // removes the member even if a later step fails.
        made.push_back(uidOf(client));
        test::DevstackMembers::runAsSuperuser(
            "update public.profiles set display_name = $2, is_public = $3::boolean where id = $1::uuid",
            {uidOf(client).toUtf8(), name.toUtf8(), isPublic ? "true" : "false"});
        names[uidOf(client)] = name;
        return client;
    }
    // Inserts through the owner's own session and sends no user id, so the backend assigns the
    // owner. A missing price is sent as an explicit null.
    void item(const std::shared_ptr<BackendClient>& owner, const char* brand, double value,
              std::optional<double> price) {
        auto insert = owner->from(u"knives"_s)
                          .insert(Json{{"brand", brand},
                                       {"model", "LB"},
                                       {"current_value", value},
                                       {"purchase_price", price ? Json(*price) : Json(nullptr)}});
        (void)runTask(insert.execute());
    }
    QString nameOf(const std::shared_ptr<BackendClient>& client) { return names.at(uidOf(client)); }

    static std::set<QString> namesIn(const std::vector<LeaderboardEntry>& rows) {
        std::set<QString> out;
        for (const LeaderboardEntry& row : rows)
            out.insert(row.name());
        return out;
    }
    // Returns a copy of the first row with that name, or nothing, so absence from a board can be
    // tested directly.
    static std::optional<LeaderboardEntry> rowNamed(const std::vector<LeaderboardEntry>& rows,
                                                    const QString& name) {
        const auto it = std::find_if(rows.begin(), rows.end(),
                                     [&](const LeaderboardEntry& e) { return e.name() == name; });
        return it == rows.end() ? std::nullopt : std::optional<LeaderboardEntry>(*it);
    }

    // Ava's row on the global `board` and her standing there, read until her row is the same before
    // and after the standing: the other tests add and remove members of the shared backend meanwhile,
    // which moves the global ranks and totals between two reads.
    std::pair<std::optional<LeaderboardEntry>, std::optional<LeaderboardStanding>>
    steadyRowAndStanding(const QString& board) {
        LeaderboardRepository avas(ava);
        const auto rowNow = [&] {
            return rowNamed(runTask(avas.board(board, leaderboard::kGlobal)), nameOf(ava));
        };
        // Reduces a row to its rank and total, the two figures that other members can move. A
        // missing row becomes rank 0 without a total, so two reads that both lack the row count as
        // steady.
        const auto place = [](const std::optional<LeaderboardEntry>& row) {
            return row ? std::pair(row->rank(), row->total())
                       : std::pair(std::int64_t{0}, std::optional<std::int64_t>());
        };
        std::optional<LeaderboardEntry> before = rowNow();
        // The standing is read between two looks at the board. If Ava is 3rd before and 4th after,
        // the later row becomes the new "before" and the standing is read again. The fifth attempt
        // returns what it has, so constant movement ends in a failed comparison and not an endless
        // loop.
        for (int attempt = 1;; ++attempt) {
            std::optional<LeaderboardStanding> standing = runTask(avas.standing(board));
            std::optional<LeaderboardEntry> after = rowNow();
            if (place(before) == place(after) || attempt == 5)
                return {after, standing};
            before = after;
        }
    }

    test::DevstackMembers members;
    std::shared_ptr<BackendClient> ava;
    std::shared_ptr<BackendClient> ben;
    std::shared_ptr<BackendClient> cy;
    std::shared_ptr<BackendClient> dan;
    std::vector<QString> made;
    std::map<QString, QString> names;
    QString fight;
};

// Compares the global board, the friends board as seen by each member, and the standing. A friends
// board includes the viewer: Ava and Ben each see both names, Cy sees just Cy, and Dan sees an
// empty board.
TEST_F(LeaderboardE2eTest, TheScoreBoardRanksEveryonePublicOrOnlyFriends) {
    LeaderboardRepository avas(ava);
    const std::vector<LeaderboardEntry> global = runTask(avas.board(u"score"_s, leaderboard::kGlobal));
    const std::optional<LeaderboardEntry> avaRow = rowNamed(global, nameOf(ava));
    const std::optional<LeaderboardEntry> cyRow = rowNamed(global, nameOf(cy));
    ASSERT_TRUE(avaRow && cyRow);
    EXPECT_LT(cyRow->rank(), avaRow->rank()) << "the larger collection value scores higher";
    EXPECT_FALSE(rowNamed(global, nameOf(ben))) << "a private profile is ranked among friends only";
    EXPECT_FALSE(rowNamed(global, nameOf(dan))) << "no counted item, no place";
    EXPECT_EQ(avaRow->itemCount(), 3);
    // Ava and Cy are both ranked globally, so the total is at least 2; an exact figure would
    // depend on the other members present.
    EXPECT_GE(avaRow->total().value_or(0), 2);
    EXPECT_EQ(avaRow->metric(), avaRow->row().at("score").get<double>());
    // Equal neighbours are allowed because tied members may share a rank.
    for (std::size_t i = 1; i < global.size(); ++i)
        EXPECT_LE(global[i - 1].rank(), global[i].rank());

    const std::vector<LeaderboardEntry> friends = runTask(avas.board(u"score"_s, leaderboard::kFriends));
    EXPECT_EQ(namesIn(friends), (std::set<QString>{nameOf(ava), nameOf(ben)}));
    EXPECT_EQ(rowNamed(friends, nameOf(ava))->rank(), 1);
    // Here the total can be exact: Ava and Ben are the whole friends board, whoever else is on the
    // backend.
    EXPECT_EQ(rowNamed(friends, nameOf(ava))->total(), 2);
    EXPECT_EQ(namesIn(runTask(LeaderboardRepository(ben).board(u"score"_s, leaderboard::kFriends))),
              (std::set<QString>{nameOf(ava), nameOf(ben)}));
    EXPECT_EQ(namesIn(runTask(LeaderboardRepository(cy).board(u"score"_s, leaderboard::kFriends))),
              (std::set<QString>{nameOf(cy)}));
    EXPECT_TRUE(runTask(LeaderboardRepository(dan).board(u"score"_s, leaderboard::kFriends)).empty());

    // Reads the row again instead of reusing the one above, whose rank and total may have moved
    // since.
    const auto [steadyRow, standing] = steadyRowAndStanding(u"score"_s);
    ASSERT_TRUE(steadyRow && standing);
    EXPECT_EQ(standing->rank(), steadyRow->rank());
    EXPECT_EQ(standing->total(), steadyRow->total());
    EXPECT_EQ(standing->score(), steadyRow->metric());
    EXPECT_EQ(standing->itemCount(), 3);
    // A private member still has a place of their own over everyone.
    EXPECT_TRUE(runTask(LeaderboardRepository(ben).standing(u"score"_s)));
    EXPECT_EQ(runTask(LeaderboardRepository(dan).standing(u"score"_s)), std::nullopt);
}

// Goes through the boards as Ava. Her friends row supplies the metric, which others cannot change,
// while rank and total are compared with a steady global row.
TEST_F(LeaderboardE2eTest, EveryBoardAnswersInBothScopesAndTheStandingMatchesItsRow) {
    LeaderboardRepository avas(ava);
    // Ava's values as her friends board shows them.
    const std::map<QString, QString> shown = {
        {u"hottest"_s, u"+3"_s}, {u"fastest"_s, u"+300%"_s}, {u"streak"_s, u"1 wks"_s},
        {u"mover"_s, u"3"_s},    {u"wins"_s, u"1"_s},        {u"value"_s, u"$3,000,000,000,000"_s},
        {u"brands"_s, u"2"_s},   {u"avgprice"_s, u"$150"_s},
    };
    for (const LeaderboardBoard& board : kLeaderboardBoards) {
        const QString key = QString::fromUtf8(board.key);
        const std::vector<LeaderboardEntry> friends = runTask(avas.board(key, leaderboard::kFriends));
        const std::vector<LeaderboardEntry> global = runTask(avas.board(key, leaderboard::kGlobal));
        const std::optional<LeaderboardEntry> mine = rowNamed(friends, nameOf(ava));
        ASSERT_TRUE(mine) << board.key;
        EXPECT_LE(global.size(), std::size_t(kLeaderboardRows)) << board.key;
        EXPECT_FALSE(rowNamed(global, nameOf(ben))) << board.key;
        // The score has no entry in the table of shown values, and at() would throw for it.
        if (key != u"score") {
            EXPECT_EQ(formatMetric(key, mine->metric()), shown.at(key)) << board.key;
        }

        const auto [listed, standing] = steadyRowAndStanding(key);
        ASSERT_TRUE(standing) << board.key;
        if (key != u"score") {
            EXPECT_EQ(standing->metric(), mine->metric()) << board.key;
        }
        // Ava's row can be missing when the global board is full. Her standing must then lie
        // beyond the last listed rank, so neither outcome passes unchecked.
        if (listed) {
            EXPECT_EQ(listed->rank(), standing->rank()) << board.key;
            EXPECT_EQ(listed->total(), standing->total()) << board.key;
        } else {
            EXPECT_GT(standing->rank(), kLeaderboardRows) << board.key;
        }
    }
    // Ben has no purchase price: no average, so no place on that board.
    EXPECT_EQ(namesIn(runTask(avas.board(u"avgprice"_s, leaderboard::kFriends))),
              (std::set<QString>{nameOf(ava)}));
    EXPECT_EQ(runTask(LeaderboardRepository(ben).standing(u"avgprice"_s)), std::nullopt);
    // Ben's vote for the winning side counts although his profile is private, because Ava reads
    // this board as his friend.
    EXPECT_EQ(rowNamed(runTask(avas.board(u"wins"_s, leaderboard::kFriends)), nameOf(ben))->metric(), 1.0);
    // The value boards are led by these members' outsized collections.
    const std::vector<LeaderboardEntry> value = runTask(avas.board(u"value"_s, leaderboard::kGlobal));
    // Stops the test before the two rows are indexed. Cy's 4e12 comes ahead of Ava's 3e12, and
    // Dan's excluded item of 9e15 would take first place if it were counted.
    ASSERT_GE(value.size(), 2u);
    EXPECT_EQ(value[0].name(), nameOf(cy));
    EXPECT_EQ(value[1].name(), nameOf(ava));
    EXPECT_EQ(value[1].rank(), 2);
}

} // namespace
} // namespace dadav
