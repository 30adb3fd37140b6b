// SPDX-License-Identifier: GPL-3.0-or-later
// The contest against the local backend: the ballot as each member sees it, entry and its
// replacement, withdrawal, votes that move, every refusal, and a closed week's winner.
#include "features/best_in_show/best_in_show_repository.h"

#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/time/timestamp.h"
#include "features/best_in_show/contest_action_message.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;

// A client without a session gives an empty string instead of an error.
QString uidOf(const std::shared_ptr<BackendClient>& member) {
    return signedInUserId(*member).value_or(QString());
}

// Plays the contest with several signed-in members, each with a repository of their own, because
// the ballot differs by who reads it. Items are inserted straight into the table as the member;
// entering, voting and withdrawing go through the repository. What a member cannot bring about,
// such as a past week or an expected ribbon, is written as superuser.
class BestInShowE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
    }

    BestInShowRepository repositoryOf(const std::shared_ptr<BackendClient>& member) {
        return BestInShowRepository(member, test::DevstackMembers::api(member));
    }

    // An item of the member's whose cover is their own photo unless `cover` says otherwise.
    QString itemOf(const std::shared_ptr<BackendClient>& member, const char* model,
                   std::optional<QString> cover = std::nullopt) {
        // The folder named after the member's id is what makes the photo count as their own: the
        // same kind of address under another member's id is refused as photo_not_eligible.
        const QString own = members.config().url.toString() + u"/storage/v1/object/public/knife-covers/"_s +
                            uidOf(member) + u"/"_s + QString::fromUtf8(model) + u"/cover.jpg"_s;
        auto query = member->from(u"knives"_s)
                         .insert(Json{{"brand", "Spyderco"},
                                      {"model", model},
                                      {"category", "knife"},
                                      {"cover_image_url", toStdString(cover.value_or(own))}})
                         .select(u"id"_s);
        // Asks for one object instead of an array of rows; without it the lookup of "id" on the
        // next line would fail.
        query.single();
        return QString::fromStdString(runTask(query.execute()).data.at("id").get<std::string>());
    }

    // Returns a copy, so a caller may pass the ballot straight from a call and keep the entry
    // after that temporary is gone. An entry that is not on the ballot gives nullopt.
    static std::optional<ContestEntry> entryOf(const std::vector<ContestEntry>& ballot, const QString& id) {
        for (const ContestEntry& entry : ballot) {
            if (entry.entryId() == id)
                return entry;
        }
        return std::nullopt;
    }

    // The member's own entry on the ballot they see.
    static std::vector<ContestEntry> ownEntries(const std::vector<ContestEntry>& ballot) {
        // Collects every match instead of stopping at the first, so that a test can tell one entry
        // from none or from two.
        std::vector<ContestEntry> own;
        for (const ContestEntry& entry : ballot) {
            if (entry.isMine())
                own.push_back(entry);
        }
        return own;
    }

    // The refusal's code and the sentence the screens show for it; "" when the call passed.
    template <typename Call>
    static std::pair<QString, QString> refusalOf(Call call) {
        // Only ApiException counts as a refusal; anything else thrown leaves the helper and fails
        // the test.
        try {
            runTask(call());
        } catch (const ApiException& e) {
            // The fallback is a word that no expected sentence contains, so a code without a
            // sentence of its own shows up in the comparison.
            return {e.error(), contestActionMessage(e, u"fallback"_s)};
        }
        return {};
    }

    test::DevstackMembers members;
};

TEST_F(BestInShowE2eTest, EntriesReplaceWithdrawAndTakeOneMovingVotePerMember) {
    // Ava and Ben enter and Cy only votes, so the ballot is seen both by owners and by someone
    // with no entry.
    const auto ava = members.signIn("bis-ava");
    const auto ben = members.signIn("bis-ben");
    const auto cy = members.signIn("bis-cy");
    auto avaContest = repositoryOf(ava);
    auto benContest = repositoryOf(ben);
    auto cyContest = repositoryOf(cy);

    runTask(avaContest.enter(itemOf(ava, "PM2")));
    runTask(benContest.enter(itemOf(ben, "Shaman")));
    const std::vector<ContestEntry> avaOwn = ownEntries(runTask(avaContest.current()));
    const std::vector<ContestEntry> benOwn = ownEntries(runTask(benContest.current()));
    // Asserted before front() is called, which must not be done on an empty vector.
    ASSERT_EQ(avaOwn.size(), 1u);
    ASSERT_EQ(benOwn.size(), 1u);
    const QString first = avaOwn.front().entryId();
    EXPECT_EQ(avaOwn.front().knifeName(), u"Spyderco PM2"_s);
    EXPECT_EQ(avaOwn.front().category(), u"knife"_s);
    EXPECT_TRUE(avaOwn.front().imageUrl().contains(uidOf(ava)));
    EXPECT_TRUE(ownEntries(runTask(cyContest.current())).empty()) << "entries are anonymous to others";

    runTask(cyContest.vote(first));
    // Read again after the vote, since the votes and myVote of an entry are those of the moment
    // the ballot was fetched.
    std::optional<ContestEntry> seen = entryOf(runTask(cyContest.current()), first);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->votes(), 1);
    EXPECT_TRUE(seen->myVote());
    EXPECT_FALSE(seen->isMine());
    // Voting again moves the one vote.
    runTask(cyContest.vote(benOwn.front().entryId()));
    const std::vector<ContestEntry> afterMove = runTask(cyContest.current());
    EXPECT_EQ(entryOf(afterMove, first)->votes(), 0);
    EXPECT_FALSE(entryOf(afterMove, first)->myVote());
    EXPECT_EQ(entryOf(afterMove, benOwn.front().entryId())->votes(), 1);
    EXPECT_TRUE(entryOf(afterMove, benOwn.front().entryId())->myVote());

    EXPECT_EQ(refusalOf([&] { return avaContest.vote(first); }),
              std::make_pair(u"own_entry"_s, u"You can't vote for your own entry."_s));

    // Entering again replaces the entry, which starts over.
    runTask(benContest.vote(first));
    // Ben's vote just before gives the old entry something to lose: the zero expected below shows
    // that votes are not carried over to the replacement.
    runTask(avaContest.enter(itemOf(ava, "Military")));
    const std::vector<ContestEntry> replaced = ownEntries(runTask(avaContest.current()));
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_NE(replaced.front().entryId(), first);
    EXPECT_EQ(replaced.front().votes(), 0);
    EXPECT_EQ(replaced.front().knifeName(), u"Spyderco Military"_s);
    // The old entry has to be gone from the ballots of others too, not only from its owner's.
    EXPECT_FALSE(entryOf(runTask(benContest.current()), first));

    // The entry is given a vote first, so the withdrawal is tried on one that has been voted for.
    runTask(benContest.vote(replaced.front().entryId()));
    runTask(avaContest.withdraw());
    EXPECT_TRUE(ownEntries(runTask(avaContest.current())).empty());
    EXPECT_FALSE(entryOf(runTask(benContest.current()), replaced.front().entryId()));
    EXPECT_EQ(refusalOf([&] { return benContest.vote(replaced.front().entryId()); }).first, u"not_found"_s);
}

TEST_F(BestInShowE2eTest, IneligibleItemsAndTooManyActionsAreRefusedWithTheirCodes) {
    const auto ava = members.signIn("bis-refusals");
    const auto ben = members.signIn("bis-other");
    auto contest = repositoryOf(ava);
    const QString benItem = itemOf(ben, "Para 3");
    const QString outsidePhoto = itemOf(ava, "Delica", u"https://example.com/delica.jpg"_s);
    // An empty cover is still a given one: value_or falls back to the member's own photo only for
    // nullopt, so this item is stored without a usable cover.
    const QString noPhoto = itemOf(ava, "Endura", QString());
    const QString otherFolder =
        itemOf(ava, "Manix",
               members.config().url.toString() + u"/storage/v1/object/public/knife-covers/"_s + uidOf(ben) +
                   u"/m/cover.jpg"_s);
    const QString retired = itemOf(ava, "Native");
    // Marks the item as a past winner directly, since the contest would do so only by crowning it.
    test::DevstackMembers::runAsSuperuser(
        "update public.knives set best_in_show_week = '2026-01-05' where id = $1::uuid", {retired.toUtf8()});

    // Each item is meant to fail for one reason. The sentence is checked with the code, so a code
    // that the app no longer words properly fails here too.
    const struct {
        QString item;
        const char* code;
        const char* sentence;
    } cases[] = {
        {benItem, "not_eligible", "That knife isn't eligible for this week's contest."},
        {u"not-an-item"_s, "not_eligible", "That knife isn't eligible for this week's contest."},
        {outsidePhoto, "photo_not_eligible", "Use an owner-shot photo as the cover before entering."},
        {noPhoto, "photo_not_eligible", "Use an owner-shot photo as the cover before entering."},
        {otherFolder, "photo_not_eligible", "Use an owner-shot photo as the cover before entering."},
        {retired, "already_won", "That knife already has a Best in Show ribbon and is retired."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusalOf([&] { return contest.enter(c.item); }),
                  std::make_pair(QString::fromUtf8(c.code), QString::fromUtf8(c.sentence)))
            << c.code << " " << c.item.toStdString();
    // None of the refused attempts may leave an entry behind.
    EXPECT_TRUE(ownEntries(runTask(contest.current())).empty());

    // Twenty actions a minute, refused ones included; then every action is refused.
    for (std::size_t i = std::size(cases); i < 20; ++i)
        runTask(contest.withdraw());
    // The six cases and fourteen withdrawals, i from 6 to 19, make twenty, so this is the
    // twenty-first action. Those withdrawals pass although there is nothing to withdraw. A case
    // added to the table shortens the loop by itself, but all of it has to fit within the minute.
    EXPECT_EQ(refusalOf([&] { return contest.withdraw(); }),
              std::make_pair(u"rate_limited"_s, u"Slow down and try again in a moment."_s));
    // This item has a cover of the member's own and no ribbon, so the limit is the only reason
    // left to refuse it. The insert itself is not a contest action and still goes through.
    EXPECT_EQ(refusalOf([&] { return contest.enter(itemOf(ava, "Tenacious")); }).first, u"rate_limited"_s);
}

TEST_F(BestInShowE2eTest, AClosedWeekRefusesVotesAndCrownsItsWinnerWhoIsRetired) {
    const auto ava = members.signIn("bis-winner");
    const auto ben = members.signIn("bis-runner");
    const auto cy = members.signIn("bis-voter");
    const QString avaItem = itemOf(ava, "Sebenza");
    const QString benItem = itemOf(ben, "Inkosi");
    // The name set here is the one expected as the winner's ownerName at the end.
    test::DevstackMembers::runAsSuperuser(
        "update public.profiles set is_public = true, display_name = 'Ava Winner' where id = $1::uuid",
        {uidOf(ava).toUtf8()});

    // A week of its own, long closed, so that no other run has crowned it.
    using namespace std::chrono;
    const Timestamp now = Timestamp::fromQDateTime(QDateTime::currentDateTimeUtc());
    // bounded(4000) gives 0 to 3999, so the week lies 200 to 4199 weeks back, or 1400 to 29393
    // days. contestWeekStart turns that moment into the date text that the insert and the search
    // for the winner both use.
    const QString week = contestWeekStart(
        now - duration_cast<microseconds>(days(7 * (200 + QRandomGenerator::global()->bounded(4000)))));
    // The id is chosen here and not by the database, so that the vote in the same statement and
    // the later refusal can name the entry. The braces are left out to give the plain form of a
    // uuid.
    const QString avaEntry = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // One statement, so that no ballot read crowns the week before its vote is in.
    test::DevstackMembers::runAsSuperuser(
        "with entered as (insert into public.photo_contest_entries (id, week_start, user_id, knife_id, "
        "knife_name, "
        "category, image_url) values ($1::uuid, $2::date, $3::uuid, $4::uuid, 'Chris Reeve Sebenza', "
        "'knife', "
        "'https://x/a.jpg'), (gen_random_uuid(), $2::date, $5::uuid, $6::uuid, 'Inkosi', 'knife', "
        "'https://x/b.jpg') returning id) "
        "insert into public.photo_contest_votes (week_start, user_id, entry_id) "
        "select $2::date, $7::uuid, id from entered where id = $1::uuid",
        {avaEntry.toUtf8(), week.toUtf8(), uidOf(ava).toUtf8(), avaItem.toUtf8(), uidOf(ben).toUtf8(),
         benItem.toUtf8(), uidOf(cy).toUtf8()});
    auto benContest = repositoryOf(ben);
    // Ben votes for an entry that is not his and does exist, so the closed week is the only ground
    // for the refusal.
    EXPECT_EQ(refusalOf([&] { return benContest.vote(avaEntry); }),
              std::make_pair(u"week_closed"_s, u"That contest week is closed."_s));

    auto contest = repositoryOf(cy);
    std::optional<ContestWinner> crowned;
    // Reads pages of 24 winners at offsets 0, 24 and so on up to 456, which makes at most 20 pages
    // or 480 winners, and stops once the week is found.
    for (int offset = 0; offset < 24 * 20 && !crowned; offset += 24) {
        const std::vector<ContestWinner> page = runTask(contest.winners(offset));
        for (const ContestWinner& winner : page) {
            if (winner.weekStart() == week)
                crowned = winner;
        }
        // A page that is not full is the last one, so further offsets would bring nothing.
        if (page.size() < 24)
            break;
    }
    ASSERT_TRUE(crowned) << week.toStdString();
    // The name comes from the entry, not from the item, which itemOf stored with the brand
    // Spyderco.
    EXPECT_EQ(crowned->knifeName(), u"Chris Reeve Sebenza"_s);
    // Cy's single vote decides the week, as Ben's entry has none.
    EXPECT_EQ(crowned->votes(), 1);
    EXPECT_EQ(crowned->ownerName(), u"Ava Winner"_s);
    EXPECT_EQ(crowned->imageUrl(), u"https://x/a.jpg"_s);

    // Read as Ava from her own item: crowning must have written the week there, because no
    // statement in this test does.
    auto item = ava->from(u"knives"_s).select(u"best_in_show_week"_s).eq(u"id"_s, avaItem);
    item.single();
    EXPECT_EQ(runTask(item.execute()).data.at("best_in_show_week"), week.toStdString());
    auto avaContest = repositoryOf(ava);
    // The ribbon from a week long past still bars the item from the current contest.
    EXPECT_EQ(refusalOf([&] { return avaContest.enter(avaItem); }).first, u"already_won"_s);
}

} // namespace
} // namespace dadav
