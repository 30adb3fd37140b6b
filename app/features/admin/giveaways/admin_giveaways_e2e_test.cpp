// SPDX-License-Identifier: GPL-3.0-or-later
// Giveaway management against the running local backend: staff create, edit, turn off and delete,
// record mail entries, claims, shipping and costs, page through more than one page, and archive;
// a member who is not staff is refused on every path.
#include "features/admin/giveaways/admin_giveaway_card.h"
#include "features/admin/giveaways/admin_giveaways_repository.h"

#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "main/window_overrides.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

// SetUp signs in two members, raises one to staff in the database and builds a provider container
// on the staff session, from which the tests take their repository. Writes go out through that
// repository and are mostly checked by listing the giveaways again, so the assertions see what the
// backend stored. A drawn winner and a member's handle are put in by direct SQL. Titles carry the
// current milliseconds and rows are matched by title or id, so giveaways already in the lists do
// not disturb a test.
class AdminGiveawaysE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_FAIL returns from SetUp, and GoogleTest then skips the test body, so no test runs
        // with null sessions.
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        member = members.signIn("member");
        staff = members.signIn("staff");
        // The SQL needs the user id, which exists only after the sign-in above, and the role must
        // be in place before a test sends its first staff request.
        test::DevstackMembers::runAsSuperuser("select public.dev_make_staff($1::uuid)", {staffId().toUtf8()});
        window = test::devstackWindow(staff, dir).container();
        repository = window->read(adminGiveawaysRepositoryProvider);
    }

    // Both ids dereference the current user unchecked, so they may be used only after the sign-ins
    // in SetUp.
    [[nodiscard]] QString staffId() const { return staff->auth().currentUser()->id; }
    [[nodiscard]] QString memberId() const { return member->auth().currentUser()->id; }

    // A new giveaway's id: created, then found in the active view.
    QString create(const QString& title) {
        AdminGiveawayDraft draft =
            adminGiveawayDraft(std::nullopt, Timestamp::fromQDateTime(QDateTime::currentDateTimeUtc()));
        draft.title = title;
        draft.prize = u"A folding knife"_s;
        // save answers nothing, so the new id has to be looked up by title. The title must be
        // unique, because find returns the first match.
        runTask(repository->save(adminGiveawayBody(draft), std::nullopt));
        const std::optional<AdminGiveaway> made = find(false, title);
        // ASSERT_TRUE needs a function returning void, so a miss is recorded here and handed on as
        // an empty id for the caller to check.
        EXPECT_TRUE(made) << "created and listed";
        return made ? made->id() : QString();
    }

    // Loads the whole view again on each call, so the result is the state after the last finished
    // write.
    std::optional<AdminGiveaway> find(bool archived, const QString& title) {
        for (const AdminGiveaway& g : runTask(repository->list(archived)))
            if (g.title() == title)
                return g;
        return std::nullopt;
    }
    std::optional<AdminGiveaway> byId(bool archived, const QString& id) {
        for (const AdminGiveaway& g : runTask(repository->list(archived)))
            if (g.id() == id)
                return g;
        return std::nullopt;
    }

    // Destruction runs in reverse order: the repository and the window go before the sessions and
    // the directory the window was built with.
    test::DevstackMembers members;
    TempDir dir;
    std::shared_ptr<BackendClient> member;
    std::shared_ptr<BackendClient> staff;
    std::unique_ptr<ProviderContainer> window;
    std::shared_ptr<AdminGiveawaysRepository> repository;
};

TEST_F(AdminGiveawaysE2eTest, AMemberIsRefusedEveryPath) {
    const auto memberWindow = test::devstackWindow(member, dir).container();
    AdminGiveawaysRepository& r = *memberWindow->read(adminGiveawaysRepositoryProvider);
    // Well formed, but no id made by these tests. Any status other than 403, such as a not-found,
    // fails the check below.
    const QString someId = u"00000000-0000-4000-8000-000000000000"_s;
    // The coroutines reach r and someId through their closures, so the closures must outlive them.
    // The vector holds them for the whole loop.
    for (const auto& call : std::vector<std::function<QCoro::Task<void>()>>{
             [&]() -> QCoro::Task<void> { (void)co_await r.list(false); },
             [&]() -> QCoro::Task<void> { (void)co_await r.entrants(someId); },
             [&]() -> QCoro::Task<void> { co_await r.save(Json::object(), std::nullopt); },
             [&]() -> QCoro::Task<void> { (void)co_await r.change(someId, u"cancel"_s); },
             [&]() -> QCoro::Task<void> { co_await r.remove(someId); },
         }) {
        try {
            runTask(call());
            // Does not end the test, so the remaining paths are still tried after one is wrongly
            // answered.
            ADD_FAILURE() << "answered";
        } catch (const ApiException& e) {
            EXPECT_EQ(e.status(), 403);
        }
    }
}

TEST_F(AdminGiveawaysE2eTest, StaffRunAGiveawayFromCreationToDeletion) {
    const QString tag = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString id = create(u"Run "_s + tag);
    ASSERT_FALSE(id.isEmpty());

    // The draft starts from the stored giveaway, since the edit body is built from a whole draft
    // and not from the two fields changed below.
    AdminGiveawayDraft draft = adminGiveawayDraft(*byId(false, id), Timestamp::fromMicros(0));
    draft.title = u"Edited "_s + tag;
    draft.prizeValueUsd = u"49.5"_s;
    runTask(repository->save(adminGiveawayBody(draft), id));
    std::optional<AdminGiveaway> g = byId(false, id);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->title(), u"Edited "_s + tag);
    EXPECT_EQ(g->prizeValueUsd(), 49.5);

    const QString handle = u"e2e_"_s + tag;
    // Mail entries name the entrant by handle, so the member needs a known one that no earlier run
    // has used.
    test::DevstackMembers::runAsSuperuser("update public.profiles set handle = $2 where id = $1::uuid",
                                          {memberId().toUtf8(), handle.toUtf8()});
    const AdminFieldsForm mail = adminMailEntryForm();
    // The receipt id is the initial value of the form's second field, so this relies on the field
    // order. Both calls below send these same values and therefore the same receipt.
    const AdminFieldValues values{{u"handle"_s, u"@"_s + handle}, {u"receipt_id"_s, mail.fields[1].initial}};
    (void)runTask(repository->change(id, u"record_mail_entry"_s, adminMailEntryExtra(values)));
    // A retry with the same receipt.
    (void)runTask(repository->change(id, u"record_mail_entry"_s, adminMailEntryExtra(values)));
    const std::vector<Json> entrants = runTask(repository->entrants(id));
    ASSERT_EQ(entrants.size(), 1u);
    const QString line = adminEntrantsView(g->title(), entrants).lines.front();
    // The handle was sent with its own "@" and is shown with just one. A retry counted again would
    // give 24 tickets instead of 12.
    EXPECT_TRUE(line.endsWith(u" @"_s + handle + u" \u00b7 12 tickets"_s))
        << line.toStdString() << ": one letter counted once";
    EXPECT_EQ(byId(false, id)->entryCount(), 12);

    (void)runTask(repository->change(id, u"set_cost"_s, adminCostExtra({{u"cost"_s, u"12.50"_s}})));
    // "12.50" is typed in dollars and stored as 1250 cents.
    EXPECT_EQ(byId(false, id)->costCents(), 1250);
    (void)runTask(repository->change(id, u"set_cost"_s, adminCostExtra({{u"cost"_s, u""_s}})));
    // An empty text clears the cost: it reads back as no value, not as 0.
    EXPECT_EQ(byId(false, id)->costCents(), std::nullopt);

    // A giveaway that is still on cannot be deleted. The refusal is a 409, and the cancel that
    // follows is what lets the second remove succeed.
    try {
        runTask(repository->remove(id));
        ADD_FAILURE() << "deleted while on";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 409);
    }
    (void)runTask(repository->change(id, u"cancel"_s));
    // Canceling does not move the giveaway to the archive, so it is still looked up in the active
    // view.
    g = byId(false, id);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->canceled());
    EXPECT_EQ(g->status(Timestamp::fromQDateTime(QDateTime::currentDateTimeUtc())), u"Off (canceled)"_s);
    runTask(repository->remove(id));
    EXPECT_FALSE(byId(false, id)) << "gone";
}

TEST_F(AdminGiveawaysE2eTest, ClaimShippingArchiveAndPagesLongerThanOne) {
    const QString tag = QString::number(QDateTime::currentMSecsSinceEpoch());
    QStringList ids;
    for (int i = 0; i < 4; ++i)
        ids << create(u"Page %1 "_s.arg(i) + tag);
    int seen = 0;
    // Counts the four ids and not the size of the list, which may hold other giveaways. One listed
    // on two pages would push the count to 5.
    for (const AdminGiveaway& g : runTask(repository->list(false)))
        seen += ids.contains(g.id()) ? 1 : 0;
    EXPECT_EQ(seen, 4) << "all pages joined";

    const QString won = ids.front();
    // No draw is run here, so the winner is written straight into the row. Without one there would
    // be nobody to claim the prize.
    test::DevstackMembers::runAsSuperuser(
        "update public.official_giveaways set winner_user_id = $2::uuid, winner_name = 'Ann', "
        "winner_drawn_at = now() where id = $1::uuid",
        {won.toUtf8(), memberId().toUtf8()});
    EXPECT_TRUE(byId(false, won)->canClaim());
    AdminFieldValues claim;
    // Takes the keys from the form itself and fills just the required fields, so the claim also
    // shows that optional ones may stay empty.
    for (const AdminField& f : adminRecordClaimForm().fields)
        claim[f.key] = f.optional ? QString() : u"x"_s;
    (void)runTask(repository->change(won, u"record_claim"_s, adminRecordClaimExtra(claim)));
    std::optional<AdminGiveaway> g = byId(false, won);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->canShip());
    ASSERT_TRUE(g->claim());
    EXPECT_EQ(adminGiveawayCard(*g, Timestamp()).shippingHeading, u"Shipping \u00b7 18+ attested"_s);
    (void)runTask(
        repository->change(won, u"mark_shipped"_s, adminMarkShippedExtra({{u"tracking"_s, u"UPS 1Z"_s}})));
    g = byId(false, won);
    EXPECT_EQ(g->status(Timestamp()), u"Shipped"_s);
    EXPECT_EQ(g->tracking(), u"UPS 1Z"_s);

    (void)runTask(repository->change(won, u"archive"_s));
    // The two views exclude each other: archiving takes the giveaway out of the active list, and
    // restoring brings it back.
    EXPECT_FALSE(byId(false, won));
    ASSERT_TRUE(byId(true, won));
    (void)runTask(repository->change(won, u"restore"_s));
    EXPECT_TRUE(byId(false, won));
}

} // namespace
} // namespace dadav
