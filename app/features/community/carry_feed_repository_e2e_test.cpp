// SPDX-License-Identifier: GPL-3.0-or-later
// Likes and comments on a shared carry against the running local backend.
#include "features/community/carry_feed_providers.h"

#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::DevstackMembers;
using test::runTask;

// Runs likes, comment paging and comment deletion against a real backend, whose own rules decide
// the outcome. SetUp signs in an owner, makes the profile public, inserts one public carry and
// reads it back through the feed, so the tests start from an entry the backend produced. They then
// act on it through repositories signed in as different members. Set-up rows are written directly
// as superuser, while the behaviour under test goes through CarryFeedRepository.
class CarryFeedE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An absent backend is a failure, not a skip. The fatal failure leaves SetUp at once, and
        // GoogleTest then does not run the test body.
        if (!members.available())
            GTEST_FAIL() << DevstackMembers::missingText();
        owner = members.signIn("ann");
        ownerId = signedInUserId(*owner).value();
        // Twelve hex digits of a random UUID give the owner a different handle at each set-up.
        const QString handle = u"ann_"_s + QUuid::createUuid().toString(QUuid::Id128).left(12);
        DevstackMembers::runAsSuperuser(
            "update public.profiles set is_public = true, handle = $2 where id = $1",
            {ownerId.toUtf8(), handle.toUtf8()});
        // The blanks around the caption are deliberate: the first test expects "edc" and so sees
        // the trimming.
        DevstackMembers::runAsSuperuser(
            "insert into public.daily_carry (user_id, carry_date, is_public, caption) "
            "values ($1, '2026-01-09', true, ' edc ')",
            {ownerId.toUtf8()});
        // If the feed does not list the new carry, value() throws and the test stops here.
        carry = findCarry(runTask(CarryFeedRepository(owner).list())).value();
    }

    // Matching by owner alone relies on the owner having one carry in the feed; with several, the
    // first listed would be returned.
    std::optional<CarryFeedEntry> findCarry(const std::vector<CarryFeedEntry>& feed) const {
        for (const CarryFeedEntry& entry : feed) {
            if (entry.userId == ownerId)
                return entry;
        }
        return std::nullopt;
    }

    // Gives empty text when the call does not throw, so comparing with the expected message also
    // catches a missing refusal. Exceptions other than StateError pass through.
    static QString unavailableText(const std::function<void()>& call) {
        try {
            call();
        } catch (const StateError& refusal) {
            return QString::fromUtf8(refusal.what());
        }
        return QString();
    }

    DevstackMembers members;
    std::shared_ptr<BackendClient> owner;
    QString ownerId;
    CarryFeedEntry carry;
};

TEST_F(CarryFeedE2eTest, OneLikePerMemberAndTheCountFollows) {
    CarryFeedRepository ben(members.signIn("ben"));
    EXPECT_EQ(carry.caption, u"edc"_s);
    // Each pair is `changed` and then the count: the first like gives true and 1, the repeat false
    // and still 1.
    EXPECT_EQ(runTask(ben.setLiked(carry, true)), (CarryLikeResult{true, 1}));
    EXPECT_EQ(runTask(ben.setLiked(carry, true)), (CarryLikeResult{false, 1})) << "23505 is no failure";
    const std::optional<CarryFeedEntry> seen = findCarry(runTask(ben.list()));
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->liked);
    EXPECT_EQ(seen->likeCount, 1);
    EXPECT_FALSE(findCarry(runTask(CarryFeedRepository(owner).list()))->liked) << "liked is per member";
    EXPECT_EQ(runTask(ben.setLiked(carry, false)), (CarryLikeResult{true, 0}));
    EXPECT_EQ(runTask(ben.setLiked(carry, false)), (CarryLikeResult{false, 0}));
}

TEST_F(CarryFeedE2eTest, CommentsPageByFiftyAndOnlyTheAuthorOrOwnerDeletes) {
    auto benClient = members.signIn("ben");
    const QString benId = signedInUserId(*benClient).value();
    CarryFeedRepository ben(benClient);
    // Comment n is dated n seconds back, so comment 1 is the newest of the 54 and comment 54 the
    // oldest.
    DevstackMembers::runAsSuperuser(
        "insert into public.carry_comments (owner_id, carry_date, user_id, body, created_at) "
        "select $1, '2026-01-09', $2, 'comment ' || n, now() - make_interval(secs => n) "
        "from generate_series(1, 54) n",
        {ownerId.toUtf8(), benId.toUtf8()});
    runTask(ben.addComment(carry, u"  newest  "_s));

    const std::vector<Json> first = runTask(ben.comments(carry));
    // The 55 comments come newest first and split into 50 and 5: "newest" with comments 1 to 49,
    // then comments 50 to 54.
    ASSERT_EQ(first.size(), 50u);
    EXPECT_EQ(first.front().at("body"), "newest");
    const Json& last = first.back();
    const std::vector<Json> next =
        runTask(ben.comments(carry, {QString::fromStdString(last.at("created_at").get<std::string>()),
                                     QString::fromStdString(last.at("id").get<std::string>())}));
    ASSERT_EQ(next.size(), 5u);
    EXPECT_EQ(next.back().at("body"), "comment 54");

    const auto idOf = [](const Json& c) { return QString::fromStdString(c.at("id").get<std::string>()); };
    CarryFeedRepository cat(members.signIn("cat"));
    // This member neither wrote the comment nor owns the carry. The next two deletes succeed, one
    // as the author and one as the carry's owner.
    EXPECT_EQ(unavailableText([&] { runTask(cat.deleteComment(idOf(first[0]))); }), u"Comment unavailable"_s);
    runTask(ben.deleteComment(idOf(first[0])));
    runTask(CarryFeedRepository(owner).deleteComment(idOf(first[1])));
    EXPECT_EQ(unavailableText([&] { runTask(ben.deleteComment(idOf(first[0]))); }), u"Comment unavailable"_s)
        << "already gone";
    // 55 less the two deletes that succeeded; the refused one and the repeated one take nothing
    // off.
    EXPECT_EQ(findCarry(runTask(ben.list()))->commentCount, 53);
}

} // namespace
} // namespace dadav
