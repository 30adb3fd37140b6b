// SPDX-License-Identifier: GPL-3.0-or-later
// The board against the local backend with two members: every CaseRepository call, the views rule,
// the new want's id in both shapes of the answer, a want only its author can delete, the board terms
// acceptance and the suspension appeal.
#include "features/trading/case_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/backend/session_providers.h"
#include "features/profile/profile_repository.h"
#include "features/trading/appeal_repository.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;

// Drives the board, profile and appeal repositories against a running local backend as two
// signed-in members, so the checks read what the server kept and not only what was sent. SetUp
// gives Ava and Ben a client and a CaseRepository of their own; the tests write as one member and
// often read or act as the other, which is how ownership rules come to light. Calls are coroutines
// that runTask runs to their end, so a test's statements take effect in the order written. Wants
// and items that are searched for get a generated piece of text, which keeps entries of other
// tests out of the result.
class CaseE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps gtest from running the test body, so the empty clients
        // and repositories are not used.
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        ava = members.signIn("case-a");
        ben = members.signIn("case-b");
        repoA = std::make_unique<CaseRepository>(test::DevstackMembers::api(ava));
        repoB = std::make_unique<CaseRepository>(test::DevstackMembers::api(ben));
    }
    // Without a signed-in user the id is an empty text, so a comparison with a real member's id
    // fails the test instead of throwing.
    [[nodiscard]] static QString idOf(const std::shared_ptr<BackendClient>& member) {
        return signedInUserId(*member).value_or(QString());
    }
    // An item of `member` on the board, with a unique model so that a search finds only it.
    [[nodiscard]] QString listItem(const std::shared_ptr<BackendClient>& member, const QString& model) {
        // Written straight to the table, as CaseRepository has no call that creates an item. The
        // values matter below: "sell" keeps the item out of an "iso" read, and 120 is the price
        // expected back.
        auto insert = member->from(u"knives"_s)
                          .insert(Json{{"brand", "Spyderco"},
                                       {"model", model.toStdString()},
                                       {"for_sale_at", "2026-03-01T10:00:00Z"},
                                       {"ask_kind", "sell"},
                                       {"ask_price", 120},
                                       {"ask_currency", "USD"}});
        // The insert has to ask for its row back; `single` makes the answer one object and not an
        // array, so "id" can be read from it directly.
        insert.select(u"id"_s).single();
        const PostgrestResponse row = runTask(insert.execute());
        return json::text(row.data, "id");
    }
    // 200 here means only that the task ended without an ApiException; no status is read from an
    // answer. Other exceptions pass through and fail the test.
    static int statusOf(QCoro::Task<void> call) {
        try {
            runTask(std::move(call));
        } catch (const ApiException& refused) {
            return refused.status();
        }
        return 200;
    }

    test::DevstackMembers members;
    std::shared_ptr<BackendClient> ava;
    std::shared_ptr<BackendClient> ben;
    std::unique_ptr<CaseRepository> repoA;
    std::unique_ptr<CaseRepository> repoB;
};

TEST_F(CaseE2eTest, ListingsWantsCommentsAndViews) {
    // The want's title below contains this model too, so one search text finds both the item and
    // the want.
    const QString model = u"Shaman "_s + test::DevstackMembers::newEmail("m").left(8);
    const QString knife = listItem(ava, model);
    const std::optional<QString> want = runTask(repoB->createWant(
        {.title = u"ISO "_s + model, .brand = u"Spyderco"_s, .budget = 12.5, .currency = u"EUR"_s}));
    ASSERT_TRUE(want);

    const CaseFeed found = runTask(repoB->browse({.q = model}));
    ASSERT_EQ(found.items.size(), 1u);
    EXPECT_EQ(found.items.front().knifeId(), knife);
    EXPECT_EQ(found.items.front().sellerId(), idOf(ava));
    EXPECT_EQ(found.items.front().askPrice(), 120.0);
    ASSERT_EQ(found.wants.size(), 1u);
    EXPECT_EQ(found.wants.front().budget(), 12.5);
    EXPECT_EQ(found.wants.front().currency(), u"EUR"_s);
    // The same search has just found one item and one want, so an empty list here is the work of
    // `kind` alone.
    EXPECT_TRUE(runTask(repoB->browse({.kind = u"iso"_s, .q = model})).items.empty());
    EXPECT_TRUE(runTask(repoB->browse({.kind = u"sell"_s, .q = model})).wants.empty());
    EXPECT_EQ(runTask(repoA->browse({}, *want)).wants.size(), 1u);

    // Views: unique signed-in viewers, the entry's own member never counted.
    runTask(repoB->recordView(knife, u"listing"_s));
    // Of three recorded views one counts: Ben's first makes 1, his second is the same viewer, and
    // Ava owns the knife.
    runTask(repoB->recordView(knife, u"listing"_s));
    runTask(repoA->recordView(knife, u"listing"_s));
    EXPECT_EQ(runTask(repoA->browse({}, knife)).items.front().viewCount(), 1);

    runTask(repoA->postComment(u"Still have it?"_s, std::nullopt, *want));
    runTask(repoB->postComment(u"Yes"_s, std::nullopt, *want));
    const std::vector<CaseComment> thread = runTask(repoA->comments(std::nullopt, *want));
    ASSERT_EQ(thread.size(), 2u);
    // Ava posted first and stands at the front: the thread runs from the oldest comment to the
    // newest.
    EXPECT_EQ(thread.front().body(), u"Still have it?"_s);
    EXPECT_EQ(thread.front().userId(), idOf(ava));
    EXPECT_TRUE(thread.front().authorAvatar().has_value()) << "the identicon of the e-mail hash";
    EXPECT_EQ(runTask(repoA->browse({}, *want)).wants.front().commentCount(), 2);

    const QString conversation = runTask(repoB->messageMember(u"Would you take 100?"_s, knife, std::nullopt));
    EXPECT_FALSE(conversation.isEmpty());
    EXPECT_EQ(runTask(repoB->messageMember(u"Or 110?"_s, knife, std::nullopt)), conversation)
        << "the pair's one conversation";
    // statusOf takes a task without a result, so this coroutine drops the conversation's id. Its
    // captures live in the temporary lambda, which lasts to the end of the whole expression; that
    // is long enough only because statusOf runs the task to its end before it returns.
    EXPECT_EQ(statusOf([this, knife]() -> QCoro::Task<void> {
                  (void)co_await repoA->messageMember(u"Me?"_s, knife, std::nullopt);
              }()),
              400)
        << "nobody messages their own entry";
}

TEST_F(CaseE2eTest, TheNewWantsIdInEitherShapeOfTheAnswer) {
    const struct {
        const char* shape;
        bool nested;
    } cases[] = {{"{\"id\"}", false}, {"{\"want\": {\"id\"}}", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        // Has to come before createWant, whose reply it shapes; the flat case leaves the backend's
        // answer as it is.
        if (c.nested)
            members.shapeNextAiReply(*ben,
                                     Json{{"path", "/api/case/wants"}, {"flags", {{"nested_id", true}}}});
        const QString title = u"ISO shape "_s + test::DevstackMembers::newEmail("w").left(8);
        const std::optional<QString> want = runTask(repoB->createWant({.title = title}));
        ASSERT_TRUE(want);
        // Reading by the returned id and comparing the title shows that the id belongs to the want
        // just posted, not merely that some text was found.
        const CaseFeed found = runTask(repoA->browse({}, *want));
        ASSERT_EQ(found.wants.size(), 1u);
        EXPECT_EQ(found.wants.front().title(), title);
    }
}

TEST_F(CaseE2eTest, OnlyTheAuthorDeletesAWant) {
    const std::optional<QString> want = runTask(repoA->createWant({.title = u"ISO something"_s}));
    ASSERT_TRUE(want);
    EXPECT_EQ(statusOf(repoB->deleteWant(*want)), 403);
    EXPECT_EQ(runTask(repoB->browse({}, *want)).wants.size(), 1u) << "still there";
    // No status check is needed: deleteWant throws unless the answer confirms this id, and that
    // would fail the test.
    runTask(repoA->deleteWant(*want));
    EXPECT_TRUE(runTask(repoB->browse({}, *want)).wants.empty());
}

TEST_F(CaseE2eTest, TermsAcceptanceSetsTheColumn) {
    ProfileRepository profile(ava, test::DevstackMembers::api(ava));
    // The false read first shows that the acceptance, and not an earlier state, makes the later
    // read true.
    EXPECT_FALSE(runTask(profile.caseTermsAccepted()));
    runTask(profile.acceptCaseTerms());
    EXPECT_TRUE(runTask(profile.caseTermsAccepted()));
}

TEST_F(CaseE2eTest, AppealStateAndSubmit) {
    AppealRepository appeals(ava);
    EXPECT_FALSE(runTask(appeals.load()).suspended());
    EXPECT_THROW(runTask(appeals.submit(u"Let me back"_s)), PostgrestException) << "nothing to appeal";

    // The ban is bound to Ava's id alone, so Ben's state at the end must still be free of it.
    test::DevstackMembers::runAsSuperuser(
        "insert into public.trading_bans (user_id, reason) values ($1::uuid, 'Two no-show trades')",
        {idOf(ava).toUtf8()});
    AppealState state = runTask(appeals.load());
    ASSERT_TRUE(state.suspended());
    EXPECT_EQ(state.banReason(), u"Two no-show trades"_s);
    EXPECT_FALSE(state.appeal);

    // AppealForm, which trims, is not involved here, so the bare text read back shows that the
    // outer spaces are also removed further down.
    runTask(appeals.submit(u"  I shipped both.  "_s));
    state = runTask(appeals.load());
    ASSERT_TRUE(state.appeal);
    EXPECT_TRUE(state.hasPendingAppeal());
    EXPECT_EQ(json::text(*state.appeal, "message"), u"I shipped both."_s);
    EXPECT_THROW(runTask(appeals.submit(u"Again"_s)), PostgrestException) << "one pending appeal at a time";

    EXPECT_FALSE(runTask(AppealRepository(ben).load()).suspended())
        << "another member's suspension stays hidden";
}

} // namespace
} // namespace dadav
