// SPDX-License-Identifier: GPL-3.0-or-later
// The new-loan form offscreen: signed out, the friend switch and its list, the validators under
// their fields, the borrowed item's fields, retry-only with its notice, the date field's clear
// button, and the gallery shots.
#include "features/loans/ui/new_loan_screen.h"

#include "features/loans/new_loan_controller.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Each test runs the form against scripted answers: two knives and two friends, with no real
// backend. A test adds any further answers, builds the screen with showScreen, waits for settled,
// then drives the widgets by their object names and reads the results back from the widgets or the
// controller.
class NewLoanScreenTest : public test::WidgetTest {
protected:
    NewLoanScreenTest() {
        // These answers are registered in the constructor because the form needs them as soon as a
        // test builds the screen.
        w.backend.server.on("GET", u"/rest/v1/knives"_s,
                            ScriptedResponse::json(200, R"([{"id":"k1","brand":"Spyderco","model":"Para 3"},
                                            {"id":"k2","brand":"Benchmade","model":"Bugout"}])"));
        w.site.on("GET", u"/api/friends"_s,
                  ScriptedResponse::json(
                      200, R"({"friends":[{"id":"f1","name":"Ben"},{"id":"f2","name":"Zoe"}]})"));
    }
    // The date picker is replaced by a coroutine that answers 2026-12-05 without opening a
    // calendar. It keeps its bounds in picked as first, initial, last, and each opening overwrites
    // those of the one before.
    NewLoanScreen& showScreen(std::optional<QString> knife = std::nullopt) {
        NewLoanScreen::Options options;
        options.picker = [this](QWidget*, QDate first, QDate initial,
                                QDate last) -> QCoro::Task<std::optional<QDate>> {
            picked = {first, initial, last};
            co_return QDate(2026, 12, 5);
        };
        return showFilling(
            [&](QWidget* parent) { return new NewLoanScreen(*w.container, knife, options, parent); });
    }
    // This says that nothing is in flight, not that it went well: a failed load or save counts as
    // settled too. The friend list is tested just when the controller has one.
    bool settled(NewLoanScreen& screen) {
        return screen.controller() && screen.controller()->items().phase != LoanChoiceLoad::Phase::Loading &&
               (!screen.controller()->friends() ||
                screen.controller()->friends()->phase != LoanChoiceLoad::Phase::Loading) &&
               !screen.controller()->saving();
    }

    test::ScriptedWindow w;
    std::vector<QDate> picked;
};

TEST_F(NewLoanScreenTest, LendingToAFriendAndTheValidatorsUnderTheirFields) {
    NewLoanScreen& screen = showScreen(u"k1"_s);
    ASSERT_TRUE(waitFor([&] { return settled(screen); }));
    EXPECT_EQ(find<QComboBox>(u"newLoanItem"_s).currentText(), u"Spyderco Para 3"_s);
    EXPECT_EQ(find<QPushButton>(u"newLoanSave"_s).text(), u"Save loan"_s);
    click(u"newLoanFriendSwitch"_s);
    // The count is part of the wait because settled alone also holds while the controller has no
    // friend list yet.
    ASSERT_TRUE(waitFor([&] { return settled(screen) && find<QComboBox>(u"newLoanFriend"_s).count() == 2; }));
    EXPECT_FALSE(find<QLineEdit>(u"newLoanCounterparty"_s).isVisible());
    EXPECT_EQ(find<QPushButton>(u"newLoanSave"_s).text(), u"Create pending loan"_s);
    // No friend has been picked, so the validator must stop this save before a request leaves; the
    // empty request list below proves it.
    click(u"newLoanSave"_s);
    ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"newLoanFriendError"_s).isVisible(); }));
    EXPECT_EQ(find<QLabel>(u"newLoanFriendError"_s).text(), u"Choose DADAV friend"_s);
    EXPECT_TRUE(w.site.requestsTo(u"/api/loans"_s).isEmpty());

    auto& friendBox = find<QComboBox>(u"newLoanFriend"_s);
    friendBox.setCurrentIndex(0);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test
    // sends the signal itself.
    Q_EMIT friendBox.activated(0);
    click(u"newLoanDate"_s);
    ASSERT_TRUE(waitFor([&] { return screen.controller()->loanDate().has_value(); }));
    EXPECT_EQ(*screen.controller()->loanDate(), u"2026-12-05"_s);
    EXPECT_EQ(find<QPushButton>(u"newLoanDate"_s).text(), u"2026-12-05"_s);
    EXPECT_EQ(find<QToolButton>(u"newLoanDateClear"_s).toolTip(), u"Clear Loan date"_s);
    click(u"newLoanDueDate"_s);
    ASSERT_FALSE(picked.empty());
    // Index 0 is the lower bound of the latest opening, so the loan date just picked is the
    // earliest due date on offer.
    EXPECT_EQ(picked[0], QDate(2026, 12, 5)) << "the due date's picker starts at the loan date";
    EXPECT_TRUE(test::renderGalleryShot(screen, u"loans_new_friend"_s));
    // Clearing leaves the date without a value instead of storing today's; the button then shows
    // its placeholder text.
    click(u"newLoanDateClear"_s);
    EXPECT_FALSE(screen.controller()->loanDate());
    EXPECT_EQ(find<QPushButton>(u"newLoanDate"_s).text(), u"Today in your DADAV timezone"_s);
}

TEST_F(NewLoanScreenTest, ABorrowedItemAndARetryOnlySave) {
    // The connection drops instead of answering, so the save ends without any status, which is the
    // case that must leave the form retry-only.
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    w.site.on("POST", u"/api/loans"_s, dropped);
    NewLoanScreen& screen = showScreen();
    ASSERT_TRUE(waitFor([&] { return settled(screen); }));
    auto& direction = find<QComboBox>(u"newLoanDirection"_s);
    direction.setCurrentIndex(1);
    Q_EMIT direction.activated(1);
    EXPECT_TRUE(find<QLineEdit>(u"newLoanBrand"_s).isVisible());
    EXPECT_TRUE(find<QPushButton>(u"newLoanPhoto"_s).isVisible());
    // Saving the empty form marks the brand and the lender together: the checks do not stop at the
    // first bad field.
    click(u"newLoanSave"_s);
    ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"newLoanBrandError"_s).isVisible(); }));
    EXPECT_EQ(find<QLabel>(u"newLoanCounterpartyError"_s).text(), u"Enter Lender's name"_s);

    type(u"newLoanBrand"_s, u"Chris Reeve"_s);
    type(u"newLoanModel"_s, u"Sebenza 31"_s);
    // Of the 170 characters typed the field keeps 160, its limit.
    type(u"newLoanCounterparty"_s, QString(170, u'x'));
    EXPECT_EQ(find<QLineEdit>(u"newLoanCounterparty"_s).text().size(), 160);
    find<QLineEdit>(u"newLoanCounterparty"_s).clear();
    type(u"newLoanCounterparty"_s, u"Dan"_s);
    // Return in this field submits the form, so Save is not clicked here.
    press(u"newLoanCounterparty"_s, Qt::Key_Return);
    // Since settled also requires that no save is running, the checks below see the form after the
    // failed attempt.
    ASSERT_TRUE(waitFor([&] { return settled(screen) && screen.controller()->retryOnly(); }));
    EXPECT_TRUE(find<QLabel>(u"newLoanRetryNotice"_s).isVisible());
    EXPECT_EQ(find<QPushButton>(u"newLoanSave"_s).text(), u"Retry save"_s);
    EXPECT_FALSE(find<QLineEdit>(u"newLoanBrand"_s).isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"newLoanDate"_s).isEnabled())
        << "a date field without onChanged is disabled";
    EXPECT_FALSE(find<QPushButton>(u"newLoanPhoto"_s).isEnabled());
    EXPECT_EQ(find<QLabel>(u"newLoanError"_s).text(),
              u"Could not connect. Your entries are still here; try again."_s);
    // The notice, the button and the error line sit at the foot of the form.
    for (QScrollArea* scroll : screen.findChildren<QScrollArea*>())
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    EXPECT_TRUE(test::renderGalleryShot(screen, u"loans_new_retry_only"_s));

    click(u"newLoanClose"_s);
    ASSERT_TRUE(waitFor([&] { return screen.controller()->closePromptOpen(); }));
    // Keeping the form closes the prompt but must not reset the retry-only state.
    click(u"newLoanKeepForm"_s);
    EXPECT_TRUE(waitFor([&] { return !screen.controller()->closePromptOpen(); }));
    EXPECT_TRUE(screen.controller()->retryOnly());
}

} // namespace
} // namespace dadav
