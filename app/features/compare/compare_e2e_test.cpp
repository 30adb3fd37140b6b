// SPDX-License-Identifier: GPL-3.0-or-later
// Two friends compare their vaults against the local backend: request, answer, cancel, end and the
// verdict; the refusals of a stranger and of the wrong side; and what the shared items show of each
// owner, to them and to nobody else.
#include "features/compare/compare_repository.h"

#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::DevstackMembers;
using test::runTask;

// Runs CompareRepository against the local backend as three signed-in members: two joined by an
// accepted friendship and a third who starts without one. Superuser statements plant friendships,
// items and credits, while the checked calls go through the members' own clients and so meet the
// backend's rules for that member. Steps within a test build on one another, as a comparison must
// be requested before it can be answered, judged or ended. Refusals arrive as StateError from
// respond, end and savePreferences, and as ApiException with an HTTP status from create and
// assess.
QString idOf(const std::shared_ptr<BackendClient>& member) {
    return member->auth().currentSession()->user.id;
}

// The row is written as already accepted, skipping the request step. One row serves both
// directions: the tests create comparisons from either side of it.
void befriend(const std::shared_ptr<BackendClient>& a, const std::shared_ptr<BackendClient>& b) {
    DevstackMembers::runAsSuperuser(
        "insert into public.friendships (requester_id, addressee_id, status) values ($1, $2, 'accepted')",
        {idOf(a).toUtf8(), idOf(b).toUtf8()});
}

// Every item gets a serial number and a note, so a null in the shared view means the column was
// withheld, not that it was empty. QByteArray::number keeps six significant digits, enough for the
// values used here.
void addItem(const std::shared_ptr<BackendClient>& owner, const char* brand, double value) {
    DevstackMembers::runAsSuperuser(
        "insert into public.knives (user_id, brand, model, current_value, serial_number, notes) "
        "values ($1, $2, 'Model', $3::numeric, 'SN-1', 'private note')",
        {idOf(owner).toUtf8(), QByteArray(brand), QByteArray::number(value)});
}

class CompareE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so a missing
        // backend shows as a failure and the null repositories are not touched.
        if (!members.available())
            GTEST_FAIL() << DevstackMembers::missingText();
        ava = members.signIn("compare-a");
        ben = members.signIn("compare-b");
        cy = members.signIn("compare-c");
        avaRepo = std::make_unique<CompareRepository>(ava, DevstackMembers::api(ava));
        benRepo = std::make_unique<CompareRepository>(ben, DevstackMembers::api(ben));
        cyRepo = std::make_unique<CompareRepository>(cy, DevstackMembers::api(cy));
        // Cy is left out on purpose; the refusals below rely on her being a stranger to both.
        befriend(ava, ben);
    }

    // Declared first, so it is destroyed last, after the repositories and the client pointers
    // below.
    test::DevstackMembers members;
    std::shared_ptr<BackendClient> ava;
    std::shared_ptr<BackendClient> ben;
    std::shared_ptr<BackendClient> cy;
    std::unique_ptr<CompareRepository> avaRepo;
    std::unique_ptr<CompareRepository> benRepo;
    std::unique_ptr<CompareRepository> cyRepo;
};

TEST_F(CompareE2eTest, RequestAnswerVerdictAndEnd) {
    const QString first = runTask(avaRepo->create(idOf(ben)));
    // latest takes the other member's id, whoever asked first: Ben finds the request by Ava's id
    // although she is its initiator.
    std::optional<Comparison> seen = runTask(benRepo->latest(idOf(ava)));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->id(), first);
    EXPECT_TRUE(seen->isPending());
    EXPECT_TRUE(seen->expiresAt());
    EXPECT_FALSE(runTask(cyRepo->latest(idOf(ava)))); // nothing of theirs for a third member

    // The initiator cannot answer their own request; the cancel ends it.
    EXPECT_THROW(runTask(avaRepo->respond(first, true)), StateError);
    EXPECT_TRUE(runTask(avaRepo->latest(idOf(ben)))->isPending());
    runTask(avaRepo->end(first));
    // An ended comparison is still returned as the newest one, so callers must look at its status
    // and not only at its presence.
    EXPECT_EQ(runTask(benRepo->latest(idOf(ava)))->status(), u"ended"_s);
    EXPECT_THROW(runTask(benRepo->respond(first, true)), StateError);

    // A fresh request from the other side is the newest; declined, and then accepted anew.
    const QString second = runTask(benRepo->create(idOf(ava)));
    runTask(avaRepo->respond(second, false));
    EXPECT_EQ(runTask(benRepo->latest(idOf(ava)))->status(), u"declined"_s);
    // A declined request does not stop the same side from asking again.
    const QString third = runTask(benRepo->create(idOf(ava)));
    EXPECT_EQ(runTask(avaRepo->latest(idOf(ben)))->id(), third);
    EXPECT_THROW(runTask(cyRepo->end(third)), StateError);
    runTask(avaRepo->respond(third, true));
    const Timestamp now = ava->clock().nowUtc();
    EXPECT_TRUE(runTask(benRepo->latest(idOf(ava)))->isActive(now));

    addItem(ava, "Spyderco", 180);
    addItem(ben, "Benchmade", 240);
    addItem(ben, "Kizer", 95);
    DevstackMembers::setCredits(*ben, 10, 0);
    // Before the first assess the answer is none, not an exception.
    EXPECT_FALSE(runTask(avaRepo->latestAssessment(third)));
    const ComparisonAssessment verdict = runTask(benRepo->assess(third));
    EXPECT_EQ(verdict.winnerId(), idOf(ben)); // the initiator here, with more items
    // Ben created the third request, so the initiator's score is his: two items worth 335 against
    // one worth 180.
    EXPECT_GT(verdict.initiatorOverall(), verdict.partnerOverall());
    // Ava reads the verdict Ben asked for, which shows that it was stored and is open to both
    // sides.
    const std::optional<ComparisonAssessment> stored = runTask(avaRepo->latestAssessment(third));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->verdict(), verdict.verdict());
    EXPECT_FALSE(runTask(cyRepo->latestAssessment(third)));

    DevstackMembers::setCredits(*ava, 0, 0);
    // EXPECT_THROW would check only the type; catching the exception lets the test check the
    // status as well.
    try {
        (void)runTask(avaRepo->assess(third));
        FAIL() << "no credits, no verdict";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 402);
    }

    runTask(benRepo->end(third));
    runTask(benRepo->end(third)); // a second tap sends the same update
    EXPECT_EQ(runTask(avaRepo->latest(idOf(ben)))->status(), u"ended"_s);
    // Credits are set again so that the refusal can only come from the ended state: 409, not the
    // 402 seen above.
    DevstackMembers::setCredits(*ben, 10, 0);
    try {
        (void)runTask(benRepo->assess(third));
        FAIL() << "an ended comparison has no verdict";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 409);
    }
}

TEST_F(CompareE2eTest, OnlyAcceptedFriendsCompare) {
    try {
        (void)runTask(avaRepo->create(idOf(cy)));
        FAIL() << "not friends";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 403);
        // compareRequestRefusal turns this code into a text of its own, so the exact spelling
        // matters.
        EXPECT_EQ(e.error(), u"not_friends"_s);
    }
    // The status is left out, so the column's default applies and the friendship is not accepted.
    DevstackMembers::runAsSuperuser(
        "insert into public.friendships (requester_id, addressee_id) values ($1, $2)",
        {idOf(cy).toUtf8(), idOf(ava).toUtf8()});
    EXPECT_THROW((void)runTask(cyRepo->create(idOf(ava))), ApiException); // still pending
    // Neither refused create left a row behind.
    EXPECT_FALSE(runTask(avaRepo->latest(idOf(cy))));
}

TEST_F(CompareE2eTest, SharedItemsFollowEachOwnersFlagsOnlyWhileActive) {
    addItem(ava, "Spyderco", 180);
    addItem(ben, "Benchmade", 240);
    // Cy's item must exist, or finding nothing of hers at the end would prove nothing.
    addItem(cy, "Kizer", 95);
    ComparisonPrefs benPrefs = defaultComparisonPrefs();
    // One flag that is on by default goes off and one that is off goes on, so both kinds of change
    // are seen in the view.
    benPrefs[u"show_brand"_s] = false;
    benPrefs[u"show_notes"_s] = true;
    runTask(benRepo->savePreferences(idOf(ben), benPrefs));
    EXPECT_EQ(runTask(benRepo->preferences(idOf(ben))), benPrefs);
    EXPECT_EQ(runTask(avaRepo->preferences(idOf(ben))), defaultComparisonPrefs()); // Ben's row is his
    EXPECT_THROW(runTask(avaRepo->savePreferences(idOf(ben), benPrefs)), StateError);

    // Before the comparison is active Ava sees only her own items.
    const QString id = runTask(avaRepo->create(idOf(ben)));
    std::vector<SharedKnife> before = runTask(avaRepo->sharedKnives(idOf(ava), idOf(ben)));
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].userId(), idOf(ava));

    runTask(benRepo->respond(id, true));
    const std::vector<SharedKnife> items = runTask(avaRepo->sharedKnives(idOf(ava), idOf(ben)));
    ASSERT_EQ(items.size(), 2u);
    // The rows are picked by owner because the test relies on no order between them.
    const SharedKnife& bens = items[0].userId() == idOf(ben) ? items[0] : items[1];
    const SharedKnife& avas = items[0].userId() == idOf(ava) ? items[0] : items[1];
    // A hidden column is present with a null value; at() would throw if the key were missing.
    EXPECT_TRUE(bens.row().at("brand").is_null());
    EXPECT_EQ(bens.currentValue(), 240);
    EXPECT_EQ(avas.row().at("brand"), "Spyderco");
    const ComparisonSides sides = comparisonSides(items, idOf(ava), idOf(ben));
    EXPECT_EQ(sides.partner.pieces, 1);

    // The view's other columns obey the same flags: Ben shows his notes, Ava keeps hers.
    PostgrestQuery details = ava->from(u"shared_knives_v"_s);
    details.select(u"user_id, notes, serial_number"_s);
    const Json rows = runTask(details.execute()).data;
    for (const Json& row : rows) {
        // Both items were stored with a serial number, and the flag is off for both owners, so
        // even Ava's own row comes back without it.
        EXPECT_TRUE(row.at("serial_number").is_null());
        // Compares two booleans: the note is null exactly when the row is Ava's.
        EXPECT_EQ(row.at("notes").is_null(), row.at("user_id") == idOf(ava).toStdString());
    }
    // A member outside the comparison reads nothing of either, and neither reads theirs.
    for (const SharedKnife& item : runTask(cyRepo->sharedKnives(idOf(ava), idOf(ben))))
        ADD_FAILURE() << "read " << item.userId().toStdString();
    EXPECT_TRUE(runTask(avaRepo->sharedKnives(idOf(cy), idOf(cy))).empty());

    runTask(avaRepo->end(id));
    // Ending takes Ben's item away again and leaves Ava her own.
    EXPECT_EQ(runTask(avaRepo->sharedKnives(idOf(ava), idOf(ben))).size(), 1u);
}

} // namespace
} // namespace dadav
