// SPDX-License-Identifier: GPL-3.0-or-later
// The loans list offscreen: signed out, the first page with its rows and pager, the filters, a
// failure with Retry, the empty history, and the gallery shots.
#include "features/loans/ui/loans_screen.h"

#include "features/loans/loans_list_controller.h"
#include "features/loans/loans_test_pages.h"
#include "shared/glass_panel.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using loans_test::loanObject;
using loans_test::loanPageJson;
using test::ScriptedResponse;

// Each test scripts the site's answers in a ScriptedWindow first and then builds the screen, whose
// controller it polls through loaded() until the answer has been taken in. Widgets are found by
// their object names, so those names are part of what is tested. The outgoing query of the last
// request is checked as well as what the screen shows.
const QString kLoans = u"/api/loans"_s;

class LoansScreenTest : public test::WidgetTest {
protected:
    LoansScreen& showScreen(test::ScriptedWindow& w) {
        return showFilling([&](QWidget* parent) { return new LoansScreen(*w.container, parent); });
    }
    bool loaded(LoansScreen& screen) {
        // A missing controller counts as not loaded, so a wait may poll this at any time. A failed
        // load does count as loaded, which the Retry test relies on.
        return screen.controller() && screen.controller()->phase() != LoansListController::Phase::Loading;
    }
    // Looks the rows up anew on each call, so no pointer is kept across a page that has been
    // redrawn.
    QList<GlassPanel*> rows() const { return root().findChildren<GlassPanel*>(u"loanRow"_s); }
};

TEST_F(LoansScreenTest, SignedOutShowsOnlyTheSentence) {
    test::ScriptedWindow w{QString()};
    LoansScreen& screen = showScreen(w);
    EXPECT_EQ(find<QLabel>(u"loansSignedOut"_s).text(), u"Sign in to see your loans."_s);
    EXPECT_EQ(screen.controller(), nullptr);
    // The signed-out screen must not even ask the server for a list.
    EXPECT_TRUE(w.site.requests().isEmpty());
}

TEST_F(LoansScreenTest, ShowsThePageWithItsLinesAndThePager) {
    test::ScriptedWindow w;
    // One item per wording: a due date, a null borrower label that reads as "Member", and a loan
    // whose borrower is the scripted member, which turns "Lent to" into "Borrowed from".
    Json items = Json::array({loanObject("l-1", {{"due_at", "2026-12-10"}}),
                              loanObject("l-2", {{"state", "pending"}, {"borrower_label", nullptr}}),
                              loanObject("l-3", {{"lender_user_id", nullptr},
                                                 {"borrower_user_id", test::kScriptedMember.toStdString()},
                                                 {"lender_label", "Dan"},
                                                 {"item_brand", "Chris Reeve"},
                                                 {"item_model", "Sebenza 31"}})});
    // The same answer serves the later requests for the next page and the history, so those are
    // told apart by their query and not by their rows.
    w.site.on("GET", kLoans, ScriptedResponse::json(200, loanPageJson(items, true)));
    LoansScreen& screen = showScreen(w);
    ASSERT_TRUE(waitFor([&] { return loaded(screen) && rows().size() == 3; }));
    EXPECT_EQ(rows()[0]->accessibleName(),
              u"Spyderco Para 3, Lent to Cara, Active \u00B7 Overdue \u00B7 Due 2026-12-10"_s);
    EXPECT_EQ(rows()[1]->accessibleName(), u"Spyderco Para 3, Lent to Member, Pending"_s);
    EXPECT_EQ(rows()[2]->accessibleName(), u"Chris Reeve Sebenza 31, Borrowed from Dan, Active"_s);
    EXPECT_FALSE(find<QPushButton>(u"loansPrevious"_s).isEnabled());
    EXPECT_TRUE(find<QPushButton>(u"loansNext"_s).isEnabled());
    EXPECT_EQ(find<QComboBox>(u"loansShow"_s).currentText(), u"All loans"_s);
    EXPECT_EQ(find<QComboBox>(u"loansStatus"_s).currentText(), u"Active & pending"_s);
    EXPECT_TRUE(test::renderGalleryShot(screen, u"loans_list"_s));

    click(u"loansNext"_s);
    // The first page is still loaded right after the click, so the phase alone could end the wait
    // too early; the offset of 50 shows that the move took place.
    ASSERT_TRUE(waitFor([&] { return loaded(screen) && screen.controller()->offset() == 50; }));
    EXPECT_TRUE(w.site.last().decodedQuery().endsWith(u"offset=50"_s));
    auto& status = find<QComboBox>(u"loansStatus"_s);
    status.setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so the
    // test emits it by hand.
    Q_EMIT status.activated(1);
    ASSERT_TRUE(waitFor([&] { return loaded(screen); }));
    // A new filter starts again at the first page: the list stood at offset 50 and asks for offset
    // 0.
    EXPECT_EQ(w.site.last().decodedQuery(), u"state=history&direction=all&offset=0"_s);
}

TEST_F(LoansScreenTest, AFailureOffersRetryAndAnEmptyHistoryItsSentence) {
    test::ScriptedWindow w;
    // The first request gets the 500 and the one sent by Retry gets the empty page scripted next.
    w.site.onceThen("GET", kLoans, ScriptedResponse::json(500, R"({"error":"x"})"));
    w.site.on("GET", kLoans, ScriptedResponse::json(200, loanPageJson(Json::array())));
    LoansScreen& screen = showScreen(w);
    ASSERT_TRUE(waitFor([&] { return loaded(screen); }));
    EXPECT_EQ(find<QLabel>(u"loansError"_s).text(),
              u"Loans are temporarily unavailable. Please try again."_s);
    click(u"loansRetry"_s);
    // The failed load already satisfies loaded(), so the wait also needs the empty panel to
    // appear.
    ASSERT_TRUE(waitFor(
        [&] { return loaded(screen) && !root().findChildren<GlassPanel*>(u"loansEmpty"_s).isEmpty(); }));
    EXPECT_TRUE(find<GlassPanel>(u"loansEmpty"_s)
                    .findChild<QLabel*>()
                    ->text()
                    .startsWith(u"No active or pending loans."_s));
    EXPECT_TRUE(find<QPushButton>(u"loansPrevious"_s).isVisible()) << "the pager shows under an empty page";
    EXPECT_TRUE(test::renderGalleryShot(screen, u"loans_list_empty"_s));
}

} // namespace
} // namespace dadav
