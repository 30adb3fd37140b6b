// SPDX-License-Identifier: GPL-3.0-or-later
// The loan page offscreen: a pending loan for its borrower, an active loan with the return panel,
// the stale editor after a 409, a declined confirmation, and the gallery shots.
#include "features/loans/ui/loan_detail_screen.h"

#include "features/loans/loan_detail_controller.h"
#include "features/loans/loans_test_pages.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QLabel>
#include <QPushButton>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using loans_test::loanObject;
using loans_test::loanPageJson;
using test::ScriptedResponse;

// Drives the loan page against a scripted server and reads the result back through widget object
// names. Each test sets the reply for the loans path, builds the screen, waits until its
// controller is idle, then checks texts or clicks on. GET replies come from one standing script
// that a later call can replace, so a test can change the loan on the server while the page is
// open. A click is followed by another wait, because its effect may arrive in a later turn of the
// event loop.
const QString kDetailPath = u"/api/loans"_s;
const std::string kThem = "22222222-2222-4222-8222-222222222222";
const std::string kMeText = "11111111-1111-4111-8111-111111111111";

class LoanDetailScreenTest : public test::WidgetTest {
protected:
    // The loan is wrapped in a one-element page, because the detail screen reads its loan from the
    // same list path. The server must therefore be set before the screen is shown.
    void serve(Json loan) {
        w.site.on("GET", kDetailPath,
                  ScriptedResponse::json(200, loanPageJson(Json::array({std::move(loan)}))));
    }
    LoanDetailScreen& showScreen() {
        return showFilling(
            [&](QWidget* parent) { return new LoanDetailScreen(*w.container, u"l-1"_s, {}, parent); });
    }
    // The null check comes first because the screen may not have a controller yet. Every phase
    // except Loading passes, so a wait on this also ends when the load has failed.
    bool idle(LoanDetailScreen& s) {
        return s.controller() && !s.controller()->busy() &&
               s.controller()->phase() != LoanDetailController::Phase::Loading;
    }
    test::ScriptedWindow w;
};

// The viewer is the borrower here and the lender created the loan, which is why the side line
// names Ann. The start date and the timezone are not set, so the expected 2026-12-01 and UTC come
// from the defaults of loanObject.
TEST_F(LoanDetailScreenTest, APendingLoanForItsBorrower) {
    serve(loanObject("l-1", {{"state", "pending"},
                             {"lender_user_id", kThem},
                             {"created_by", kThem},
                             {"borrower_user_id", kMeText},
                             {"lender_label", "Ann"},
                             {"borrower_note", "Return before the show"},
                             {"due_at", "2026-12-24"}}));
    LoanDetailScreen& screen = showScreen();
    ASSERT_TRUE(waitFor([&] { return idle(screen); }));
    EXPECT_EQ(find<QLabel>(u"loanSide"_s).text(), u"Borrowed from Ann"_s);
    EXPECT_EQ(find<QLabel>(u"loanStatus"_s).text(), u"Pending"_s);
    EXPECT_EQ(find<QLabel>(u"loanDates"_s).text(), u"Since 2026-12-01 \u00B7 Due 2026-12-24"_s);
    EXPECT_EQ(find<QLabel>(u"loanTimezone"_s).text(), u"Dates use UTC."_s);
    EXPECT_EQ(find<QLabel>(u"loanBorrowerNote"_s).text(), u"Your private notes: Return before the show"_s);
    EXPECT_EQ(find<QPushButton>(u"loanEditToggle"_s).text(), u"Edit your notes"_s);
    // An empty findChildren result proves absence without needing the widget to exist.
    EXPECT_TRUE(root().findChildren<QPushButton*>(u"loanViewItem"_s).isEmpty());
    EXPECT_TRUE(test::renderGalleryShot(screen, u"loans_detail_pending_borrower"_s));

    click(u"loanDecline"_s);
    // The search starts at the window, not at the root, so that it also covers a confirmation
    // placed outside the screen's own subtree.
    ASSERT_TRUE(
        waitFor([&] { return !root().window()->findChildren<QPushButton*>(u"loanKeep"_s).isEmpty(); }));
    QPushButton* keep = root().window()->findChildren<QPushButton*>(u"loanKeep"_s).first();
    keep->click();
    ASSERT_TRUE(
        waitFor([&] { return root().window()->findChildren<QPushButton*>(u"loanKeep"_s).isEmpty(); }));
    // The loop checks methods, not a count: reloads by GET are allowed, but a POST would mean that
    // the decline went out.
    for (const auto& r : w.site.requestsTo(kDetailPath))
        EXPECT_EQ(r.method, "GET") << "Keep loan sends nothing";
}

TEST_F(LoanDetailScreenTest, AnActiveLoanWithTheReturnPanelAndTheStaleEditor) {
    serve(loanObject(
        "l-1",
        {{"borrower_user_id", nullptr}, {"due_at", "2026-12-10"}, {"lender_note", "Lent at the meet"}}));
    LoanDetailScreen& screen = showScreen();
    ASSERT_TRUE(waitFor([&] { return idle(screen); }));
    // The due date 2026-12-10 lies before 2026-12-16, the date the return panel offers below, so
    // the active loan also reads as overdue.
    EXPECT_EQ(find<QLabel>(u"loanStatus"_s).text(), u"Active \u00B7 Overdue"_s);
    click(u"loanRecordReturn"_s);
    ASSERT_TRUE(waitFor(
        [&] { return idle(screen) && !root().findChildren<QWidget*>(u"loanReturnPanel"_s).isEmpty(); }));
    EXPECT_EQ(find<QPushButton>(u"loanReturnDate"_s).text(), u"2026-12-16"_s);
    EXPECT_TRUE(test::renderGalleryShot(screen, u"loans_detail_active_return"_s));

    click(u"loanEditToggle"_s);
    ASSERT_TRUE(waitFor(
        [&] { return idle(screen) && !root().findChildren<QWidget*>(u"loanEditPanel"_s).isEmpty(); }));
    // Opening the editor closes the return panel, so the two are not shown together.
    EXPECT_TRUE(root().findChildren<QWidget*>(u"loanReturnPanel"_s).isEmpty());
    // Both replies must be in place before the save is clicked: the POST gets the 409 once, and
    // the GET then delivers the changed loan with its later updated_at.
    w.site.onceThen(
        "POST", kDetailPath,
        ScriptedResponse::json(
            409,
            R"({"error":"conflict","message":"This loan changed while you were editing. Review the current details."})"));
    serve(loanObject("l-1", {{"borrower_user_id", nullptr},
                             {"due_at", "2026-12-20"},
                             {"lender_note", "Changed elsewhere"},
                             {"updated_at", "2026-12-03T00:00:00.000000Z"}}));
    click(u"loanSaveEdits"_s);
    ASSERT_TRUE(
        waitFor([&] { return idle(screen) && !root().findChildren<QWidget*>(u"loanStale"_s).isEmpty(); }));
    // Saving stays blocked while the stale notice is up. Clicking loanReviewed removes the notice
    // and enables the button again, as the last checks show.
    EXPECT_FALSE(find<QPushButton>(u"loanSaveEdits"_s).isEnabled());
    EXPECT_TRUE(find<QLabel>(u"loanError"_s).text().startsWith(u"This loan changed"_s));
    EXPECT_TRUE(test::renderGalleryShot(screen, u"loans_detail_stale_editor"_s));
    click(u"loanReviewed"_s);
    ASSERT_TRUE(
        waitFor([&] { return idle(screen) && root().findChildren<QWidget*>(u"loanStale"_s).isEmpty(); }));
    EXPECT_TRUE(find<QPushButton>(u"loanSaveEdits"_s).isEnabled());
}

TEST_F(LoanDetailScreenTest, ALoanTheViewerCannotSeeShowsItsSentenceAndRetry) {
    // The reply is a 200 with an empty list, not an error status, so the failure sentence comes
    // from the loan being absent from the page.
    w.site.on("GET", kDetailPath, ScriptedResponse::json(200, loanPageJson(Json::array())));
    LoanDetailScreen& screen = showScreen();
    ASSERT_TRUE(waitFor([&] { return idle(screen); }));
    EXPECT_EQ(find<QLabel>(u"loanFailure"_s).text(), u"This loan is no longer available."_s);
    click(u"loanRetry"_s);
    EXPECT_TRUE(waitFor([&] { return idle(screen); }));
}

} // namespace
} // namespace dadav
