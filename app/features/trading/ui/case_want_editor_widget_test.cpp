// SPDX-License-Identifier: GPL-3.0-or-later
// The want editor and the delete control offscreen: "Required" with nothing sent, the body as
// posted, the spinner while posting, the control only for the author, and the gallery shot.
#include "features/trading/ui/case_want_editor_screen.h"

#include "features/trading/case_want_controllers.h"
#include "features/trading/ui/delete_case_want_button.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Drives the want editor and the delete control by object name against a scripted site, checking
// both what the user sees and what was sent. GoogleTest builds the fixture anew for each test, so
// every test starts with its own window, container and request record. A test that posts has to
// script the reply before it clicks.
class CaseWantEditorTest : public test::WidgetTest {
protected:
    test::ScriptedWindow w;
};

TEST_F(CaseWantEditorTest, BlankTitleShowsRequiredAndSendsNothing) {
    auto& screen =
        showFilling([&](QWidget* parent) { return new CaseWantEditorScreen(*w.container, parent); });
    EXPECT_TRUE(test::renderGalleryShot(screen, u"case_want_editor"_s));
    // Checked before the click as well, so the later check shows that submitting is what brings
    // the error up.
    EXPECT_FALSE(find<QLabel>(u"caseWantTitleError"_s).isVisible());
    // Spaces rather than an empty field: this proves that a title of blanks alone counts as
    // missing.
    type(u"caseWantTitle"_s, u"   "_s);
    click(u"caseWantSubmit"_s);
    EXPECT_TRUE(find<QLabel>(u"caseWantTitleError"_s).isVisible());
    EXPECT_EQ(find<QLabel>(u"caseWantTitleError"_s).text(), u"Required"_s);
    EXPECT_TRUE(w.site.requests().isEmpty());
    // Pins the length of the currency list; adding or removing a currency means changing this
    // number.
    EXPECT_EQ(find<QComboBox>(u"caseWantCurrency"_s).count(), 31);
    EXPECT_EQ(find<QComboBox>(u"caseWantCategory"_s).itemText(0), u"\u2014 any \u2014"_s);
}

TEST_F(CaseWantEditorTest, PostsTheFormWithASpinnerWhileItRuns) {
    w.site.on("POST", u"/api/case/wants"_s, [](const test::RecordedRequest&) {
        ScriptedResponse held = ScriptedResponse::json(200, R"({"id":"w1"})");
        // Holds the reply for 300 ms so that the spinner can be seen. An instant answer could end
        // the posting before the checks after the click.
        held.delay = std::chrono::milliseconds(300);
        return held;
    });
    auto& screen =
        showFilling([&](QWidget* parent) { return new CaseWantEditorScreen(*w.container, parent); });
    // The spy counts only signals sent after it is attached, so it has to come before the click.
    QSignalSpy posted(&screen.editor(), &CaseWantEditor::posted);
    type(u"caseWantTitle"_s, u"ISO Shaman"_s);
    type(u"caseWantBrand"_s, u"  "_s);
    type(u"caseWantBudget"_s, u"12,50"_s);
    find<QComboBox>(u"caseWantCurrency"_s).setCurrentText(u"EUR"_s);
    click(u"caseWantSubmit"_s);
    EXPECT_TRUE(find<QProgressBar>(u"caseWantSubmitting"_s).isVisible());
    EXPECT_FALSE(find<QPushButton>(u"caseWantSubmit"_s).isVisible());
    // The request goes out asynchronously. ASSERT ends the test if none arrives, before last() is
    // read.
    ASSERT_TRUE(waitFor([&] { return !w.site.requestsTo(u"/api/case/wants"_s).isEmpty(); }));
    // The exact text shows what is left out: the blank brand and the untouched model, category and
    // details have no key at all, and "12,50" is sent as the number 12.5.
    EXPECT_EQ(dumpJsonText(w.site.last().jsonBody()),
              R"({"title":"ISO Shaman","budget":12.5,"currency":"EUR"})");
    ASSERT_TRUE(waitFor([&] { return posted.size() == 1; }));
    EXPECT_TRUE(screen.editor().submitting());
}

TEST_F(CaseWantEditorTest, TheDeleteControlShowsOnlyForTheAuthor) {
    const auto want = [](const QString& author) {
        return CaseWant::fromJson(Json{{"id", "w1"}, {"user_id", author.toStdString()}});
    };
    DeleteCaseWantButton* mine = nullptr;
    DeleteCaseWantButton* theirs = nullptr;
    (void)showFilling([&](QWidget* parent) {
        auto* page = new QWidget(parent);
        mine = new DeleteCaseWantButton(*w.container, want(test::kScriptedMember), false, {}, page);
        theirs = new DeleteCaseWantButton(*w.container, want(u"other"_s), true, {}, page);
        // The page has no layout, so without the move both controls would sit at the top left
        // corner on top of each other.
        theirs->move(0, 60);
        return page;
    });
    // A child is visible only if its ancestors are, so this covers the button and its holder
    // together.
    EXPECT_TRUE(mine->button()->isVisible());
    EXPECT_EQ(mine->button()->text(), u"Delete ISO"_s);
    EXPECT_FALSE(theirs->isVisible());
    EXPECT_EQ(theirs->button()->toolTip(), u"Delete ISO"_s);
}

} // namespace
} // namespace dadav
