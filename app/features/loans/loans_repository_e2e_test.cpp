// SPDX-License-Identifier: GPL-3.0-or-later
// Loans against the running local backend, with two members: a friend's pending loan, an outside
// person's loan, a borrowed item with its photo, a lost answer confirmed by the same request, an edit
// refused after the other side edited, the filters, a stranger, and the collection's loan rule.
#include "features/loans/loan_detail_controller.h"
#include "features/loans/loans_list_controller.h"
#include "features/loans/loans_repository.h"
#include "features/vault/vault_repository.h"
#include "features/vault/vault_test_harness.h"

#include "core/backend/postgrest_query.h"
#include "core/http/http_client.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;

// Signs in two members against the local backend and gives each a repository bound to that
// member's own client. Tests then act as one side and look as the other, so they cover the
// server's rules together with the code that reads its answers. Helpers build the request bodies,
// arrange a lost answer and catch expected failures.
class LoansE2eTest : public ::testing::Test {
protected:
    // A missing backend fails the test instead of skipping it, so an unprepared machine cannot
    // look like a pass. The fatal failure returns from `SetUp`, and the test body is then not run.
    void SetUp() override {
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        ann = members.signIn("ann");
        ben = members.signIn("ben");
        annId = ann->auth().currentUser()->id;
        benId = ben->auth().currentUser()->id;
        // Display names are set straight in the database, as the tests compare them with friend
        // entries and with the label of a loan's other side.
        test::DevstackMembers::runAsSuperuser(
            "update public.profiles set display_name = $2 where id = $1::uuid", {annId.toUtf8(), "Ann"});
        test::DevstackMembers::runAsSuperuser(
            "update public.profiles set display_name = $2 where id = $1::uuid", {benId.toUtf8(), "Ben"});
        annLoans = std::make_unique<LoansRepository>(test::DevstackMembers::api(ann), ann, annId);
        benLoans = std::make_unique<LoansRepository>(test::DevstackMembers::api(ben), ben, benId);
    }

    // Writes the accepted friendship directly, skipping the invitation steps. Tests that name Ben
    // as a member borrower through `borrower_id` call this first.
    void befriend() {
        test::DevstackMembers::runAsSuperuser(
            "insert into public.friendships (requester_id, addressee_id, status) values ($1::uuid, $2::uuid, "
            "'accepted')",
            {annId.toUtf8(), benId.toUtf8()});
    }

    // `single` makes the answer one object instead of a list, which is what reading "id" from it
    // relies on. The row names no owner; the signed-in client determines whose item it is.
    QString insertKnife(BackendClient& client, Json row) {
        auto query = client.from(u"knives"_s).insert(std::move(row)).select(u"id"_s);
        query.single();
        return QString::fromStdString(runTask(query.execute()).data.at("id").get<std::string>());
    }

    // Body for lending out an item. Dates and note are sent as explicit nulls unless `extra`
    // replaces them. `extra` also has to name the borrower, either by `borrower_id` for a member
    // or by `counterparty_label` for an outside person.
    static Json openOut(const QString& id, const QString& knife, Json extra) {
        Json data = {{"direction", "out"},
                     {"loaned_at", nullptr},
                     {"due_at", nullptr},
                     {"note", nullptr},
                     {"knife_id", knife.toStdString()}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            data[it.key()] = it.value();
        return Json{{"op", "open"}, {"id", id.toStdString()}, {"data", data}};
    }

    // Body for an action on an existing loan. Only the id is taken from `loan`, so a version must
    // be put into `data` by the caller, as the edit tests do with `updated_at`.
    static Json change(const Loan& loan, const char* action, Json data = Json::object()) {
        return Json{{"op", "change"}, {"id", loan.id().toStdString()}, {"action", action}, {"data", data}};
    }

    // The member's next `method` request to `path` is carried out and its answer replaced (the web
    // API's port answers status faults only).
    void loseNextAnswer(BackendClient& member, const char* method, const QString& path, Json how) {
        Json body = {{"method", method}, {"path", path.toStdString()}};
        for (auto it = how.begin(); it != how.end(); ++it)
            body[it.key()] = it.value();
        // The path starts with a slash, so resolving it keeps the backend's host and replaces any
        // path. The member's access token goes along so that the fault is tied to that member's
        // requests.
        HttpRequest arm = HttpRequest::post(members.config().url.resolved(QUrl(u"/__dev/fault"_s)), body);
        arm.headers.set("Authorization", "Bearer " + member.auth().currentSession()->accessToken.toUtf8());
        (void)runTask(member.http().sendForJson(std::move(arm)));
    }

    // Runs a task that must fail and hands back its exception for inspection. Exceptions of
    // another type pass through and fail the test. If nothing is thrown, a failure is recorded and
    // a status of -1 returned, which matches none of the expected statuses.
    template <typename T>
    LoanException failureOf(QCoro::Task<T> task) {
        try {
            (void)runTask(std::move(task));
        } catch (const LoanException& e) {
            return e;
        }
        ADD_FAILURE() << "no LoanException";
        return LoanException(QString(), -1, false);
    }

    // Members are destroyed in reverse order, so the repositories go first, then the clients, and
    // the sign-in helper last.
    test::DevstackMembers members;
    std::shared_ptr<BackendClient> ann, ben;
    QString annId, benId;
    std::unique_ptr<LoansRepository> annLoans, benLoans;
};

// Follows one loan through pending, active and returned, reading it from both sides. The lender
// can cancel and the borrower can accept, and the server enforces this apart from the getters: the
// lender's attempt to accept is refused with 403.
TEST_F(LoansE2eTest, AFriendsPendingLoanIsAcceptedByTheBorrowerAndThenReturned) {
    befriend();
    const std::vector<LoanChoice> friends = runTask(annLoans->friends());
    ASSERT_EQ(friends, (std::vector<LoanChoice>{{benId, u"Ben"_s}}));
    const QString knife = insertKnife(*ann, Json{{"brand", "Spyderco"}, {"model", "Para 3"}});
    ASSERT_EQ(runTask(annLoans->loanableItems()), (std::vector<LoanChoice>{{knife, u"Spyderco Para 3"_s}}));

    const QString id = newLoanId();
    // The note is sent with a space on either side and must be read back as "ann's".
    runTask(annLoans->save(openOut(id, knife, {{"borrower_id", benId.toStdString()}, {"note", " ann's "}})));
    const Loan asLender = runTask(annLoans->byId(id));
    EXPECT_EQ(asLender.state(), u"pending"_s);
    EXPECT_TRUE(asLender.canCancel());
    EXPECT_EQ(asLender.counterparty(), u"Ben"_s);
    EXPECT_EQ(asLender.lenderNote(), u"ann's"_s);
    EXPECT_EQ(asLender.timezone(), u"UTC"_s);

    const Loan asBorrower = runTask(benLoans->byId(id));
    EXPECT_TRUE(asBorrower.canAccept());
    EXPECT_EQ(asBorrower.counterparty(), u"Ann"_s);
    EXPECT_EQ(asBorrower.lenderNote(), std::nullopt);
    EXPECT_EQ(asBorrower.json()["lender_note"], nullptr) << "the other side's note never leaves the server";
    EXPECT_EQ(asBorrower.title(), u"Spyderco Para 3"_s);

    EXPECT_EQ(failureOf(annLoans->save(change(asLender, "accept"))).status(), 403);
    runTask(benLoans->save(change(asBorrower, "accept")));
    const Loan active = runTask(benLoans->byId(id));
    EXPECT_EQ(active.state(), u"active"_s);
    EXPECT_TRUE(active.canReturn());

    // A return date long before the loan began is refused with 400. The loan stays active, which
    // the valid return below depends on.
    const LoanException early =
        failureOf(benLoans->save(change(active, "return", {{"returned_on", "2000-01-01"}})));
    EXPECT_EQ(early.status(), 400);
    // The date comes from the loan's own `today`, not the test machine's clock, so it is the
    // current day in the loan's timezone even around midnight.
    runTask(benLoans->save(change(active, "return", {{"returned_on", active.today().toStdString()}})));
    const Loan returned = runTask(annLoans->byId(id));
    EXPECT_EQ(returned.state(), u"returned"_s);
    EXPECT_EQ(returned.returnedOn(), active.today());
    EXPECT_FALSE(returned.live());
}

// Covers the two loans that involve just one member: an item lent to a named outsider, and one
// borrowed from an outsider. The borrowed item is not in the collection, so the request carries
// brand, model and photo path in place of a `knife_id`.
TEST_F(LoansE2eTest, AnOutsidePersonsLoanAndABorrowedItemWithAPhoto) {
    const QString knife = insertKnife(*ann, Json{{"brand", "Benchmade"}, {"model", "Bugout"}});
    const QString lent = newLoanId();
    runTask(annLoans->save(openOut(lent, knife, {{"counterparty_label", "Cara"}, {"due_at", "2099-01-01"}})));
    const Loan out = runTask(annLoans->byId(lent));
    EXPECT_EQ(out.state(), u"active"_s) << "an outside borrower makes the loan active at once";
    EXPECT_EQ(out.counterparty(), u"Cara"_s);
    EXPECT_TRUE(out.canRename());
    EXPECT_EQ(out.dueAt(), u"2099-01-01"_s);

    const QString borrowed = newLoanId();
    // The upload comes first because the loan request has to name the resulting path. Both use the
    // same loan id, generated beforehand. Only the beginning of the path can be compared, since
    // its last part is random.
    const QString path = runTask(annLoans->uploadPhoto(borrowed, QByteArray("\xFF\xD8\xFF\xE0 jpeg", 9)));
    EXPECT_TRUE(path.startsWith(annId + u'/' + borrowed + u'/')) << path.toStdString();
    runTask(annLoans->save(Json{{"op", "open"},
                                {"id", borrowed.toStdString()},
                                {"data",
                                 {{"direction", "in"},
                                  {"loaned_at", nullptr},
                                  {"due_at", nullptr},
                                  {"note", nullptr},
                                  {"counterparty_label", "Dan"},
                                  {"item_brand", "Chris Reeve"},
                                  {"item_model", "Sebenza"},
                                  {"photo_path", path.toStdString()}}}}));
    const Loan in = runTask(annLoans->byId(borrowed));
    EXPECT_TRUE(in.borrower());
    EXPECT_TRUE(in.creator());
    EXPECT_EQ(in.counterparty(), u"Dan"_s);
    EXPECT_EQ(in.title(), u"Chris Reeve Sebenza"_s);
    EXPECT_EQ(in.json()["item_photo_path"], path.toStdString());

    // Ben sees neither.
    EXPECT_EQ(failureOf(benLoans->byId(lent)).status(), 404);
    EXPECT_TRUE(runTask(benLoans->list(u"all"_s)).items.empty());
}

// Shows why the id is made by the client: repeating a request with the same id and content
// confirms the first one instead of creating another loan.
TEST_F(LoansE2eTest, ALostAnswerIsConfirmedByTheSameRequestWithoutASecondLoan) {
    const QString knife = insertKnife(*ann, Json{{"brand", "Opinel"}});
    const QString id = newLoanId();
    const Json body = openOut(id, knife, {{"counterparty_label", "Eve"}});
    // In the first round the loan is stored and its answer replaced by 502, then the same body
    // succeeds. In the second round the loan already exists, so even the request that gets the 500
    // is a repeat. Four saves leave one loan.
    for (const Json& how :
         {Json{{"status", 502}, {"afterCommit", true}}, Json{{"status", 500}, {"afterCommit", true}}}) {
        loseNextAnswer(*ann, "POST", u"/api/loans"_s, how);
        const LoanException lost = failureOf(annLoans->save(body));
        EXPECT_TRUE(lost.retryOnly()) << how.dump();
        runTask(annLoans->save(body));
    }
    EXPECT_EQ(runTask(annLoans->list(u"all"_s)).items.size(), 1u);

    Json other = body;
    // Two different conflicts give 409. A known id with changed content is not a repeat, and a new
    // id for the same knife collides with the loan that is still live.
    other["data"]["counterparty_label"] = "Someone else";
    EXPECT_EQ(failureOf(annLoans->save(other)).status(), 409) << "the same id with other content";
    EXPECT_EQ(
        failureOf(annLoans->save(openOut(newLoanId(), knife, {{"counterparty_label", "Eve"}}))).status(), 409)
        << "an item already on a live loan";
}

// `updated_at` serves as the version of a loan. An edit carries the value its author last read and
// is accepted only if the loan has not changed since.
TEST_F(LoansE2eTest, AnEditWithAStaleVersionIsRefusedAfterTheOtherSideEdited) {
    befriend();
    const QString knife = insertKnife(*ann, Json{{"brand", "Kizer"}});
    const QString id = newLoanId();
    runTask(annLoans->save(openOut(id, knife, {{"borrower_id", benId.toStdString()}})));
    const Loan annView = runTask(annLoans->byId(id));
    // Ben's edit moves the version on, which makes the copy in `annView` stale. The two sides
    // touch different notes, yet the version covers the whole loan, so Ann's edit still conflicts.
    runTask(benLoans->save(change(runTask(benLoans->byId(id)), "edit",
                                  {{"updated_at", runTask(benLoans->byId(id)).updatedAt().toStdString()},
                                   {"borrower_note", "ben's"}})));
    const LoanException stale = failureOf(annLoans->save(change(
        annView, "edit", {{"updated_at", annView.updatedAt().toStdString()}, {"lender_note", "mine"}})));
    EXPECT_EQ(stale.status(), 409);
    // Repeating the same body could not succeed, so this failure must not be offered as a plain
    // retry. The way forward is the one taken below: read the loan again and send the edit with
    // the new version.
    EXPECT_FALSE(stale.retryOnly());
    const Loan fresh = runTask(annLoans->byId(id));
    EXPECT_NE(fresh.updatedAt(), annView.updatedAt());
    EXPECT_EQ(fresh.borrowerNote(), std::nullopt);
    runTask(annLoans->save(
        change(fresh, "edit", {{"updated_at", fresh.updatedAt().toStdString()}, {"lender_note", "mine"}})));
    // Each note is read by its own side, and both must be there: Ann's later edit sent only hers
    // and has to leave Ben's untouched.
    EXPECT_EQ(runTask(annLoans->byId(id)).lenderNote(), u"mine"_s);
    EXPECT_EQ(runTask(benLoans->byId(id)).borrowerNote(), u"ben's"_s);
}

// Two loans, one closed, show that live and history divide them without overlap. Closing needs no
// borrower's consent here, as both borrowers are outside persons.
TEST_F(LoansE2eTest, TheHistoryFilterAndAStrangerWhoReadsNothing) {
    const QString k1 = insertKnife(*ann, Json{{"brand", "A"}});
    const QString k2 = insertKnife(*ann, Json{{"brand", "B"}});
    const QString live = newLoanId();
    const QString ended = newLoanId();
    runTask(annLoans->save(openOut(live, k1, {{"counterparty_label", "X"}})));
    runTask(annLoans->save(openOut(ended, k2, {{"counterparty_label", "Y"}})));
    runTask(annLoans->save(change(runTask(annLoans->byId(ended)), "close")));

    const LoanPage livePage = runTask(annLoans->list());
    ASSERT_EQ(livePage.items.size(), 1u);
    EXPECT_EQ(livePage.items[0].id(), live);
    const LoanPage history = runTask(annLoans->list(u"history"_s));
    ASSERT_EQ(history.items.size(), 1u);
    EXPECT_EQ(history.items[0].state(), u"closed"_s);
    // State and direction apply together. The live loan is one Ann lent out, so asking for
    // borrowed ones gives an empty page and not an error.
    EXPECT_TRUE(runTask(annLoans->list(u"live"_s, u"in"_s)).items.empty());
    EXPECT_FALSE(livePage.hasMore);

    // A third account that is no party to either loan. Reading gives an empty list or 404, and a
    // change with a real loan id also gives 404, not 403, so the answer does not reveal that the
    // loan exists.
    auto stranger = members.signIn("stranger");
    LoansRepository strangerLoans(test::DevstackMembers::api(stranger), stranger,
                                  stranger->auth().currentUser()->id);
    EXPECT_TRUE(runTask(strangerLoans.list(u"all"_s)).items.empty());
    EXPECT_EQ(failureOf(strangerLoans.byId(live)).message(), u"This loan is no longer available."_s);
    EXPECT_EQ(failureOf(strangerLoans.save(change(livePage.items[0], "close"))).status(), 404);
}

TEST_F(LoansE2eTest, ALiveLoanBlocksAListingChangeUntilItIsClosed) {
    const QString knife = insertKnife(*ann, Json{{"brand", "Spyderco"}});
    const QString id = newLoanId();
    runTask(annLoans->save(openOut(id, knife, {{"counterparty_label", "Fay"}})));
    // Builds a new query on each call, because the same update is run twice: once while the loan
    // is live and once after it is closed.
    auto listing = [&] {
        return ann->from(u"knives"_s)
            .update(Json{{"for_sale_at", "2026-12-01T00:00:00Z"}})
            .eq(u"id"_s, knife);
    };
    // Any standard exception is accepted and the rule is recognised by "loan_conflict" in its
    // text. `ADD_FAILURE` records without throwing, so it does not end up in the handler below.
    try {
        (void)runTask(listing().execute());
        ADD_FAILURE() << "a live loan let the listing through";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(u"loan_conflict"_s)) << e.what();
    }
    runTask(annLoans->save(change(runTask(annLoans->byId(id)), "close")));
    EXPECT_NO_THROW((void)runTask(listing().execute()));
}

// Runs the same journey through the controllers behind the screens, so that their refresh after
// each action is tested against real answers. Waiting for `idle` or `settled` comes before each
// look at the state, since the controllers work asynchronously.
TEST_F(LoansE2eTest, TheScreensControllersCarryAFriendsLoanFromPendingToHistory) {
    befriend();
    const QString knife = insertKnife(*ann, Json{{"brand", "Benchmade"}, {"model", "Mini Bugout"}});
    const QString id = newLoanId();
    runTask(annLoans->save(openOut(id, knife, {{"borrower_id", benId.toStdString()}})));

    // The controller shares ownership of its repository, so the fixture's pointer is moved into a
    // shared one. `benLoans` is null from here on, and the same happens to `annLoans` further
    // down.
    auto benRepository = std::shared_ptr<LoansRepository>(std::move(benLoans));
    LoanDetailController page(benRepository, id,
                              {.confirm = [](QString) -> QCoro::Task<bool> { co_return true; }});
    runTask(page.idle());
    // Ben is the borrower and not the creator of a pending loan, which gives him these choices in
    // this order. Cancelling and editing the loan's details are not among them.
    ASSERT_EQ(page.actions(), (QStringList{u"Accept loan"_s, u"Decline"_s, u"Edit your notes"_s}));
    runTask(page.act(u"accept"_s));
    runTask(page.idle());
    EXPECT_EQ(page.loan()->state(), u"active"_s);
    // The return form is opened first and then confirmed without setting a date, so the
    // controller's own default date has to be acceptable to the server.
    page.toggleReturn();
    runTask(page.confirmReturn());
    runTask(page.idle());
    EXPECT_EQ(page.loan()->state(), u"returned"_s);
    EXPECT_EQ(page.error(), std::nullopt);

    auto annRepository = std::shared_ptr<LoansRepository>(std::move(annLoans));
    LoansListController list(annRepository);
    runTask(list.settled());
    EXPECT_TRUE(list.page()->items.empty()) << "a returned loan leaves the live list";
    list.setState(u"history"_s);
    runTask(list.settled());
    ASSERT_EQ(list.page()->items.size(), 1u);
    EXPECT_EQ(loanListStateLine(list.page()->items[0]), u"Returned"_s);
}

// The collection's queued writes meet the loans recorded here: a live loan holds a queued listing
// back (the home shell's "Open loans" bar), and once the loan is closed the next sync sends it.
TEST_F(LoansE2eTest, ALiveLoanHoldsAQueuedListingAndClosingItLetsTheNextSyncThrough) {
    // The vault uses Ann's client, so its queued writes and her loans meet on the same item in the
    // backend.
    test::VaultHarness vault(ann);
    vault.setOfflineAccess(true);
    const GateContext outside;
    const QString knife = insertKnife(*ann, Json{{"brand", "Strider"}, {"model", "SMF"}});
    (void)runTask(vault.repo().list(false, outside));
    const QString id = newLoanId();
    runTask(annLoans->save(openOut(id, knife, {{"counterparty_label", "Gus"}})));

    // Being offline is what puts the price change into the queue instead of sending it. Setting an
    // asking price counts as listing the item, so the later flush runs into the loan rule.
    vault.setOnline(false);
    (void)runTask(vault.repo().update(knife, Json{{"ask_price", 80}}, std::nullopt, outside));
    vault.setOnline(true);
    (void)runTask(vault.repo().flushOutbox(true, outside));
    // The refused write has to stay queued, since dropping it would lose the member's change. The
    // block is also announced exactly once.
    EXPECT_EQ(vault.queued().size(), 1u) << "the loan holds the listing back";
    EXPECT_EQ(vault.loanBlockedNotices, 1);

    // Nothing is queued again after the loan is closed: the next flush sends the write that was
    // kept. The price is then read from the table itself, as an empty queue alone would not prove
    // that it arrived.
    runTask(annLoans->save(change(runTask(annLoans->byId(id)), "close")));
    const VaultOutboxFlushResult after = runTask(vault.repo().flushOutbox(true, outside));
    EXPECT_TRUE(vault.queued().empty());
    EXPECT_EQ(after.flushed.size(), 1u);
    auto row = ann->from(u"knives"_s).select(u"ask_price"_s).eq(u"id"_s, knife);
    row.single();
    EXPECT_EQ(runTask(row.execute()).data["ask_price"], 80);
}

} // namespace
} // namespace dadav
