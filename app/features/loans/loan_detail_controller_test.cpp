// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/loan_detail_controller.h"

#include "core/api/api_providers.h"
#include "features/loans/loans_repository.h"
#include "features/loans/loans_test_pages.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using loans_test::loanObject;
using loans_test::loanPageJson;
using test::runTask;
using test::ScriptedResponse;

// Exercises the loan page controller against a scripted site, with no real server. The fixture
// serves a loan, builds a page and waits for its first load; tests then drive the controller and
// inspect the change requests that were posted. They cover the actions offered by role,
// confirmations, the return date's bounds, the life of the edit draft and recovery from a
// conflict.
const QString kLoanPath = u"/api/loans"_s;
// Has to be the scripted member's id: cases put it in a loan's borrower field to make the viewer
// the borrower.
const std::string kViewer = "11111111-1111-4111-8111-111111111111";
const std::string kOtherMember = "22222222-2222-4222-8222-222222222222";

// Shares one scripted window and repository per test, and records each confirmation question with
// a preset answer, which is no unless a test changes it.
struct LoanDetailTest : ::testing::Test {
    test::ScriptedWindow w;
    std::shared_ptr<LoansRepository> repository = std::make_shared<LoansRepository>(
        w.container->read(apiClientProvider), w.backend.client, test::kScriptedMember);
    QStringList asked;
    bool answer = false;

    // Answers loan GETs with a page holding just this loan. Calling it again changes what the next
    // load or reload sees.
    void serve(Json loan) {
        w.site.on("GET", kLoanPath,
                  ScriptedResponse::json(200, loanPageJson(Json::array({std::move(loan)}))));
    }
    // Returns a page whose first load has finished, so tests can read the loan at once. The
    // confirm callback captures the fixture, which must outlive the page.
    std::unique_ptr<LoanDetailController> page() {
        LoanDetailController::Services services;
        services.confirm = [this](QString action) -> QCoro::Task<bool> {
            asked << action;
            co_return answer;
        };
        auto c = std::make_unique<LoanDetailController>(repository, u"l-1"_s, std::move(services));
        runTask(c->idle());
        return c;
    }
    // Collects the bodies of the POSTs in sending order and skips the GETs, so reloads do not
    // affect the counts.
    QList<Json> changes() const {
        QList<Json> out;
        for (const auto& r : w.site.requestsTo(kLoanPath))
            if (r.method == "POST")
                out << r.jsonBody();
        return out;
    }
};

// Checks the exact button list and its order for each role and state. A stranger, who is neither
// lender nor borrower, is offered nothing.
TEST_F(LoanDetailTest, TheActionsFollowTheViewersRoleAndTheState) {
    const struct {
        const char* what;
        Json over;
        QStringList actions;
    } cases[] = {
        {"pending, seen by its borrower",
         {{"state", "pending"},
          {"lender_user_id", kOtherMember},
          {"created_by", kOtherMember},
          {"borrower_user_id", kViewer}},
         {u"Accept loan"_s, u"Decline"_s, u"Edit your notes"_s}},
        {"pending, seen by its lender",
         {{"state", "pending"}, {"borrower_user_id", kOtherMember}},
         {u"Cancel pending loan"_s, u"Edit details / notes"_s}},
        {"active, seen by its lender",
         {{"borrower_user_id", kOtherMember}},
         {u"Record return"_s, u"Close without return"_s, u"Edit details / notes"_s}},
        {"active, seen by its borrower",
         {{"lender_user_id", kOtherMember}, {"created_by", kOtherMember}, {"borrower_user_id", kViewer}},
         {u"Record return"_s, u"Close without return"_s, u"Edit your notes"_s}},
        {"closed, seen by its lender", {{"state", "closed"}}, {u"Edit your notes"_s}},
        {"a stranger's view", {{"lender_user_id", kOtherMember}, {"created_by", kOtherMember}}, {}},
    };
    // Each case builds a new page, so no editing state carries over; the case's description is
    // printed on a mismatch.
    for (const auto& c : cases) {
        serve(loanObject("l-1", c.over));
        EXPECT_EQ(page()->actions(), c.actions) << c.what;
    }
}

// With the answer left at no, three questions are asked and nothing is posted. With yes, accepting
// and declining are both sent, but only declining asks.
TEST_F(LoanDetailTest, DecliningCancellingAndClosingAskFirstAndKeepLoanSendsNothing) {
    serve(loanObject(
        "l-1", {{"state", "pending"}, {"lender_user_id", kOtherMember}, {"borrower_user_id", kViewer}}));
    auto p = page();
    for (const char* action : {"decline", "cancel", "close"})
        runTask(p->act(QString::fromUtf8(action)));
    EXPECT_EQ(asked, (QStringList{u"decline"_s, u"cancel"_s, u"close"_s}));
    EXPECT_TRUE(changes().isEmpty());

    answer = true;
    w.site.on("POST", kLoanPath, ScriptedResponse::json(200, R"({"ok":true})"));
    // The reload after accepting may still be running when the decline starts; that is allowed,
    // because a load does not set busy and the loan stays in place.
    runTask(p->act(u"accept"_s));
    runTask(p->act(u"decline"_s));
    runTask(p->idle());
    ASSERT_EQ(changes().size(), 2);
    EXPECT_EQ(changes()[0],
              (Json{{"op", "change"}, {"id", "l-1"}, {"action", "accept"}, {"data", Json::object()}}));
    // Three refused questions plus the one for the second decline make four.
    EXPECT_EQ(asked.size(), 4) << "accepting asks nothing";
}

// Opens the editor before the return panel to show that the panel hides the editor yet keeps its
// draft, then tries days around both bounds.
TEST_F(LoanDetailTest, TheReturnIsPresetToTodayAndBoundedByTheLoanDateAndToday) {
    serve(loanObject("l-1"));
    w.site.on("POST", kLoanPath, ScriptedResponse::json(200, R"({"ok":true})"));
    auto p = page();
    p->toggleEdit();
    p->toggleReturn();
    EXPECT_TRUE(p->returning());
    EXPECT_FALSE(p->editing()) << "the return panel closes the editor";
    EXPECT_TRUE(p->draftKept());
    EXPECT_EQ(p->returnDate(), u"2026-12-16"_s);
    // The loan date is 2026-12-01 and today is 2026-12-16: the day before, the day after and no
    // day are refused, while both bounds themselves are sent.
    const struct {
        std::optional<QString> day;
        bool sent;
    } cases[] = {{u"2026-11-30"_s, false},
                 {u"2026-12-17"_s, false},
                 {std::nullopt, false},
                 {u"2026-12-01"_s, true},
                 {u"2026-12-16"_s, true}};
    for (const auto& c : cases) {
        // Empties the request log so that the count below belongs to this case alone.
        w.site.clearRequests();
        p->setReturnDate(c.day);
        runTask(p->confirmReturn());
        runTask(p->idle());
        EXPECT_EQ(changes().size(), c.sent ? 1 : 0) << c.day.value_or(u"-"_s).toStdString();
        if (c.sent) {
            EXPECT_EQ(changes()[0]["data"], (Json{{"returned_on", c.day->toStdString()}}));
            EXPECT_FALSE(p->draftKept()) << "a successful action drops the draft";
        } else {
            EXPECT_EQ(p->error(), u"Choose a return date between the loan date and today."_s);
        }
    }
}

// Follows one draft through hiding, reopening and discarding, then shows that a blank name and a
// due date before the loan date are each refused without a request.
TEST_F(LoanDetailTest, TheDraftIsKeptAcrossHidingAndDroppedByDiscard) {
    serve(loanObject("l-1", {{"lender_note", "old"}}));
    auto p = page();
    p->toggleEdit();
    EXPECT_EQ(p->lenderNotes(), u"old"_s);
    EXPECT_EQ(p->counterpartyName(), u"Cara"_s);
    p->setLenderNotes(u"typed"_s);
    // Hides the editor; the next toggle reopens it with the typed note.
    p->toggleEdit();
    EXPECT_EQ(p->editToggleText(), u"Edit details / notes"_s);
    p->toggleEdit();
    EXPECT_EQ(p->editToggleText(), u"Hide editing"_s);
    EXPECT_EQ(p->lenderNotes(), u"typed"_s) << "reopening shows the kept draft";
    p->discardEdits();
    // After a discard, opening the editor copies the loan again, so the note is back to its stored
    // text.
    p->toggleEdit();
    EXPECT_EQ(p->lenderNotes(), u"old"_s);

    p->setCounterpartyName(u"  "_s);
    // Two spaces count as empty once trimmed, so the name check stops the save.
    runTask(p->saveEdits());
    EXPECT_EQ(p->nameError(), u"Enter a name"_s);
    p->setCounterpartyName(u"Cora"_s);
    p->setDraftLoanDate(u"2026-12-10"_s);
    p->setDraftDueDate(u"2026-12-09"_s);
    runTask(p->saveEdits());
    EXPECT_EQ(p->error(), u"Choose a loan date and a due date on or after it."_s);
    EXPECT_TRUE(changes().isEmpty());
}

// Walks through a conflict: the save is refused, the newer loan is loaded, the draft stays but is
// blocked, and a review lets it through.
TEST_F(LoanDetailTest, A409ReloadsTheLoanKeepsTheDraftAndBlocksUntilReviewed) {
    serve(loanObject("l-1", {{"lender_note", "old"}}));
    auto p = page();
    p->toggleEdit();
    p->setLenderNotes(u" mine "_s);
    w.site.onceThen("POST", kLoanPath,
                    ScriptedResponse::json(409, R"({"error":"conflict","message":"Changed."})"));
    // Set up before the save, so the reload that follows the 409 receives the newer version.
    serve(loanObject("l-1", {{"lender_note", "theirs"}, {"updated_at", "2026-12-02T00:00:00.000000Z"}}));
    runTask(p->saveEdits());
    runTask(p->idle());
    EXPECT_EQ(p->error(), u"Changed."_s);
    EXPECT_EQ(p->loan()->updatedAt(), u"2026-12-02T00:00:00.000000Z"_s);
    EXPECT_TRUE(p->editing());
    // The draft keeps its surrounding spaces; trimming happens only when the edit is sent.
    EXPECT_EQ(p->lenderNotes(), u" mine "_s);
    EXPECT_TRUE(p->stale());
    // Stopped by the version check before sending, which is why only two POSTs are counted at the
    // end: the refused one and the last one.
    runTask(p->saveEdits());
    EXPECT_EQ(p->error(), u"Review the current details before applying your edits."_s);

    p->reviewChanges();
    EXPECT_FALSE(p->stale());
    w.site.on("POST", kLoanPath, ScriptedResponse::json(200, R"({"ok":true})"));
    runTask(p->saveEdits());
    runTask(p->idle());
    const QList<Json> sent = changes();
    ASSERT_EQ(sent.size(), 2);
    // The edit now carries the reviewed version. There is no borrower note, since the viewer is
    // only the lender, and the missing due date is sent as null.
    EXPECT_EQ(sent[1]["data"], (Json{{"updated_at", "2026-12-02T00:00:00.000000Z"},
                                     {"lender_note", "mine"},
                                     {"loaned_at", "2026-12-01"},
                                     {"due_at", nullptr},
                                     {"counterparty_label", "Cara"}}));
}

// An empty loan list makes the lookup fail, which leaves the page in the Failed phase with a
// message to show.
TEST_F(LoanDetailTest, ALoanTheViewerCannotSeeOffersRetry) {
    w.site.on("GET", kLoanPath, ScriptedResponse::json(200, loanPageJson(Json::array())));
    auto p = page();
    EXPECT_EQ(p->phase(), LoanDetailController::Phase::Failed);
    EXPECT_EQ(p->failure(), u"This loan is no longer available."_s);
}

// The default loan has the viewer as lender only, so its label names no side; adding the viewer as
// borrower makes both labels name theirs.
TEST(LoanNotesLabel, NamesTheSideOnlyWhenTheViewerIsBoth) {
    const QString me = test::kScriptedMember;
    const Loan both(loanObject("l", {{"borrower_user_id", kViewer}}), me);
    const Loan lender(loanObject("l"), me);
    EXPECT_EQ(loanNotesLabel(both, true), u"Your private lender notes"_s);
    EXPECT_EQ(loanNotesLabel(both, false), u"Your private borrower notes"_s);
    EXPECT_EQ(loanNotesLabel(lender, true), u"Your private notes"_s);
}

} // namespace
} // namespace dadav
