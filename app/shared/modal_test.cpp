// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/bottom_sheet.h"
#include "shared/dadav_dialog.h"

#include "core/theme/theme.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace dadav {
namespace {

// Opens sheets and dialogs over a window that holds one button, answers them by key, click or
// code, and checks the result, the focus and the layout. A modal's result arrives through a
// coroutine, so start() runs it beside the test and stores the value where the test can poll it
// with waitFor(), which keeps the event loop turning. The button beneath has the focus before a
// modal opens, which shows whether the focus comes back, and beneathClicks shows whether a tap got
// through the scrim. Widgets are found by object name, so one modal must have left the window
// before the next is opened.
class ModalTest : public test::WidgetTest {
protected:
    ModalTest() {
        auto window = std::make_unique<QWidget>();
        window->resize(900, 700);
        page = new QPushButton(QStringLiteral("Beneath"), window.get());
        page->setObjectName(QStringLiteral("beneath"));
        // The button is also the context object, so the connection ends with it and the lambda is
        // not called after that.
        QObject::connect(page, &QPushButton::clicked, page, [this] { ++beneathClicks; });
        show(std::move(window));
        // A modal remembers the focused widget when it opens and gives the focus back when it
        // ends, so the button must have it beforehand.
        page->setFocus();
    }

    // A task started now, whose result the test reads once it has finished.
    template <typename T>
    struct Started {
        // Shared with the running coroutine, so a test that stops early at an ASSERT still leaves
        // it a valid place to write. The outer optional tells whether the task has finished. T may
        // itself be an optional, which is why the tests write `**result.out`.
        std::shared_ptr<std::optional<T>> out = std::make_shared<std::optional<T>>();
    };
    // A QCoro task runs at once up to its first suspension, so the modal is already open when this
    // returns and the tests can look for it without waiting.
    template <typename T>
    Started<T> start(QCoro::Task<T> task) {
        Started<T> started;
        // The task and the output are passed as parameters, which are kept in the coroutine frame.
        // The lambda object is gone at the end of this statement, so captures would dangle.
        // Dropping the returned task does not stop the coroutine.
        [](QCoro::Task<T> running, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<void> {
            // Fills the outer optional even when the value is itself empty, so a dismissed modal
            // reads as finished with none and not as still running.
            out->emplace(co_await std::move(running));
        }(std::move(task), started.out);
        return started;
    }

    // A click on the scrim, away from the panel.
    void tapScrim(const QString& scrimKey) {
        // The point is relative to the overlay, which fills the window, so it lies by the top left
        // corner, clear of the panel.
        QTest::mouseClick(&find(scrimKey), Qt::LeftButton, {}, QPoint(4, 4));
    }

    QPushButton* page = nullptr;
    int beneathClicks = 0;
};

TEST_F(ModalTest, ASheetIsDismissedByEscapeAndByATapOnTheScrim) {
    for (const bool byEscape : {true, false}) {
        auto* content = new QPushButton(QStringLiteral("Pick"));
        content->setObjectName(QStringLiteral("pick"));
        auto result = start(showModalBottomSheet(&root(), content));
        ASSERT_TRUE(find(QStringLiteral("bottomSheet")).isVisible());
        // The panel rises from the bottom edge.
        EXPECT_GT(find(QStringLiteral("bottomSheet")).geometry().bottom(), root().height() - 1);
        if (byEscape)
            press(QStringLiteral("pick"), Qt::Key_Escape);
        else
            tapScrim(QStringLiteral("bottomSheetScrim"));
        ASSERT_TRUE(waitFor([&] { return result.out->has_value(); })) << byEscape;
        // The outer value is present and the inner one is empty: the sheet ended, but without a
        // choice.
        EXPECT_EQ(**result.out, std::nullopt) << byEscape;
        EXPECT_EQ(beneathClicks, 0);
        // Gone, and the focus is back where it was.
        ASSERT_TRUE(waitFor([&] { return root().findChildren<BottomSheet*>().isEmpty(); }));
        EXPECT_EQ(QApplication::focusWidget(), page);
    }
}

// The button reaches its sheet by walking up its parents with ModalOverlay::of(). settle() calls
// the callbacks directly, so `calls` is checked right after the click, while the awaiter is given
// time to resume.
TEST_F(ModalTest, ASheetFinishedByItsContentHandsOverTheValueToAwaiterAndCallback) {
    auto* content = new QPushButton(QStringLiteral("Pick"));
    content->setObjectName(QStringLiteral("pick"));
    QObject::connect(content, &QPushButton::clicked, content,
                     [content] { ModalOverlay::of(content)->finish(QStringLiteral("picked")); });
    ModalResult heard;
    int calls = 0;
    BottomSheet* sheet = BottomSheet::open(page, content, [&](const ModalResult& r) {
        heard = r;
        ++calls;
    });
    ASSERT_NE(sheet, nullptr);
    // The future is taken while the sheet is still alive, because a finished sheet deletes itself
    // on a later turn of the event loop.
    auto awaited = start(test::awaited(sheet->result()));
    // A tap inside the panel does not dismiss; focus starts inside the sheet.
    EXPECT_EQ(QApplication::focusWidget(), content);
    // The point is inside the panel. Should the press travel up to the overlay, it still falls
    // within the panel's geometry and dismisses nothing.
    QTest::mouseClick(&find(QStringLiteral("bottomSheet")), Qt::LeftButton, {}, QPoint(4, 30));
    EXPECT_FALSE(sheet->isFinished());

    click(QStringLiteral("pick"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(heard, ModalResult(QStringLiteral("picked")));
    ASSERT_TRUE(waitFor([&] { return awaited.out->has_value(); }));
    EXPECT_EQ(**awaited.out, ModalResult(QStringLiteral("picked")));
}

TEST_F(ModalTest, AConfirmDialogAnswersEnterEscapeAndScrim) {
    struct Case {
        const char* how;
        bool expected;
    };
    for (const Case& each : {Case{"enter", true}, Case{"escape", false}, Case{"scrim", false},
                             Case{"cancel", false}, Case{"confirm", true}}) {
        // Made a std::string so that == compares the characters. Between two char pointers it
        // would compare addresses.
        const std::string how = each.how;
        auto result = start(confirmDialog(page, QStringLiteral("Remove item?"),
                                          QStringLiteral("It leaves your vault for good."),
                                          QStringLiteral("Remove"), true));
        ASSERT_TRUE(find(QStringLiteral("dadavDialog")).isVisible()) << how;
        EXPECT_EQ(find<QPushButton>(QStringLiteral("dialogConfirm")).text(), QStringLiteral("Remove"));
        if (how == "enter")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        else if (how == "escape")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else if (how == "scrim")
            tapScrim(QStringLiteral("dialogScrim"));
        else
            click(how == "cancel" ? QStringLiteral("dialogCancel") : QStringLiteral("dialogConfirm"));
        ASSERT_TRUE(waitFor([&] { return result.out->has_value(); })) << how;
        EXPECT_EQ(**result.out, each.expected) << how;
        // The next pass looks up the same object names, so the old dialog has to be gone first.
        ASSERT_TRUE(waitFor([&] { return root().findChildren<DadavDialog*>().isEmpty(); })) << how;
    }
    EXPECT_EQ(beneathClicks, 0);
}

// The setting affects the mouse alone. The overlay's key handler dismisses on Escape without
// looking at it, so the user can still get out.
TEST_F(ModalTest, ADialogThatRefusesATapBesideItStillClosesOnEscape) {
    DialogContent content{.title = QStringLiteral("Keep?"), .message = QStringLiteral("Answer first.")};
    content.buttons.push_back(
        {QStringLiteral("Yes"), QStringLiteral("dialogYes"), true, DialogButton::Kind::Filled});
    content.dismissOnTapOutside = false;
    auto result = start(showDadavDialog(page, std::move(content)));
    tapScrim(QStringLiteral("dialogScrim"));
    // Gives a wrongly sent result the chance to arrive before the test states that there is none.
    test::drainEvents();
    EXPECT_FALSE(result.out->has_value());
    EXPECT_TRUE(find(QStringLiteral("dadavDialog")).isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return result.out->has_value(); }));
    EXPECT_EQ(**result.out, std::nullopt);
    EXPECT_EQ(beneathClicks, 0);
}

TEST_F(ModalTest, EnterInAFieldOfTheDialogPressesTheDefaultButton) {
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("listName"));
    DialogContent content{.title = QStringLiteral("New list"), .body = field};
    content.buttons = {
        {QStringLiteral("Cancel"), QStringLiteral("dialogCancel"), QVariant(), DialogButton::Kind::Text},
        {QStringLiteral("Create"), QStringLiteral("dialogCreate"), 1, DialogButton::Kind::Filled}};
    // Counts from 0, so 1 is Create. A line edit is not a button, so Enter falls through to the
    // dialog's own accept() and from there to this button.
    content.defaultButton = 1;
    auto result = start(showDadavDialog(page, std::move(content)));
    type(QStringLiteral("listName"), QStringLiteral("Fixed blades"));
    press(QStringLiteral("listName"), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return result.out->has_value(); }));
    EXPECT_EQ(**result.out, ModalResult(1));
}

// A wide form gets its content width; the usual dialog keeps its panel width, and a window too
// narrow for either shrinks the panel to fit.
TEST_F(ModalTest, ADialogTakesTheContentWidthItAsksForWithinTheWindow) {
    struct Case {
        int contentWidth;
        int windowWidth;
        int expectedBody; // -1: the panel is kWidth wide
    };
    // With 0 no width is asked for and the panel keeps kWidth. 640 fits into 900, so the form
    // itself is measured. 640 does not fit into 500, and -2 stands for a panel as wide as the
    // window less one lg margin on each side.
    for (const Case each : {Case{0, 900, -1}, Case{640, 900, 640}, Case{640, 500, -2}}) {
        // Resized before the dialog opens, since the overlay takes its size from the window at
        // that moment.
        root().resize(each.windowWidth, 700);
        auto* form = new QWidget;
        form->setObjectName(QStringLiteral("wideForm"));
        DialogContent content{.title = QStringLiteral("Form"), .body = form};
        content.contentWidth = each.contentWidth;
        content.buttons = {{QStringLiteral("Cancel"), QStringLiteral("dialogCancel"), QVariant()}};
        auto result = start(showDadavDialog(page, std::move(content)));
        QWidget& panel = find(QStringLiteral("dadavDialog"));
        ASSERT_TRUE(waitFor([&] { return panel.isVisible(); }));
        const QString how = QStringLiteral("content %1 in %2").arg(each.contentWidth).arg(each.windowWidth);
        if (each.expectedBody == -1)
            EXPECT_EQ(panel.width(), DadavDialog::kWidth) << how.toStdString();
        else if (each.expectedBody == -2)
            EXPECT_EQ(panel.width(), each.windowWidth - 2 * theme::spacing::lg) << how.toStdString();
        else
            EXPECT_EQ(find(QStringLiteral("wideForm")).width(), each.expectedBody) << how.toStdString();
        click(QStringLiteral("dialogCancel"));
        ASSERT_TRUE(waitFor([&] { return result.out->has_value(); }));
        ASSERT_TRUE(waitFor([&] { return root().findChildren<DadavDialog*>().isEmpty(); }));
    }
}

TEST_F(ModalTest, AChoiceDialogAnswersTheChosenIndexAndTabStaysInside) {
    auto result = start(choiceDialog(page, QStringLiteral("Sort by"), QString(),
                                     {QStringLiteral("Name"), QStringLiteral("Value")}));
    QWidget& dialog = find(QStringLiteral("dadavDialog"));
    // Six Tabs are meant to run past the last control. With three controls, a Tab on index 2 gives
    // (2 + 1) % 3 = 0, the first one again, so the focus wraps round and does not move to the
    // page.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(dialog.isAncestorOf(QApplication::focusWidget())) << i;
    }
    click(QStringLiteral("dialogChoice1"));
    ASSERT_TRUE(waitFor([&] { return result.out->has_value(); }));
    // The choices count from 0, so dialogChoice1 is "Value", the second one.
    EXPECT_EQ(**result.out, std::optional<int>(1));

    auto cancelled =
        start(choiceDialog(page, QStringLiteral("Sort by"), QString(), {QStringLiteral("Name")}));
    click(QStringLiteral("dialogCancel"));
    ASSERT_TRUE(waitFor([&] { return cancelled.out->has_value(); }));
    EXPECT_EQ(**cancelled.out, std::nullopt);
}

// A sheet taller than its window stays inside it: the content scrolls under the pinned actions,
// which stay in view, and a field that takes the focus is scrolled into view. A short content
// gets a sheet just its height.
TEST_F(ModalTest, ASheetTallerThanItsWindowScrollsWithItsActionsInView) {
    // The fixed row height makes the outcome certain: 30 rows need at least 1200 pixels, more than
    // the tallest window used here, while 2 rows need 80 plus spacing.
    const auto rows = [](int count) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        for (int i = 0; i < count; ++i) {
            auto* field = new QLineEdit(content);
            field->setObjectName(QStringLiteral("row%1").arg(i));
            field->setFixedHeight(40);
            column->addWidget(field);
        }
        return content;
    };
    // geometry() is relative to the parent, and the panel, the rows and the button sit at
    // different depths, so they are compared in the window's coordinates.
    const auto inWindow = [&](const QString& key) {
        const QWidget& widget = find(key);
        return QRect(widget.mapTo(&root(), QPoint()), widget.size());
    };
    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("sheetSave"));
    BottomSheet* sheet = BottomSheet::openWithActions(page, rows(30), save);
    ASSERT_NE(sheet, nullptr);
    for (const QSize size : {QSize(900, 700), QSize(1024, 700), QSize(600, 360)}) {
        // Packs both sides into one number for the failure message: 900 by 700 reads as 9000700.
        SCOPED_TRACE(size.width() * 10000 + size.height());
        // The overlay watches its window for resizes, takes the new size and places its panel
        // again, so the open sheet is measured anew at each size.
        root().resize(size);
        test::drainEvents();
        const QRect panel = inWindow(QStringLiteral("bottomSheet"));
        EXPECT_GE(panel.top(), 48 - 1) << "the scrim stays in view above the sheet";
        EXPECT_LT(panel.top(), size.height());
        EXPECT_TRUE(root().rect().contains(inWindow(QStringLiteral("sheetSave"))));
        // A button can lie within the window's rectangle and still be clipped or covered, which
        // the check above would not notice.
        EXPECT_FALSE(find(QStringLiteral("sheetSave")).visibleRegion().isEmpty());
        const auto& scroll = find<QScrollArea>(QStringLiteral("bottomSheetScroll"));
        EXPECT_GT(scroll.verticalScrollBar()->maximum(), 0);
        // The last row, reached with the keyboard, comes into view above the actions.
        find(QStringLiteral("row29")).setFocus(Qt::TabFocusReason);
        test::drainEvents();
        const QRect last = inWindow(QStringLiteral("row29"));
        // The viewport is the part that shows content. The scroll area itself may be larger.
        const QRect view(scroll.viewport()->mapTo(&root(), QPoint()), scroll.viewport()->size());
        EXPECT_TRUE(view.contains(last)) << last.top() << " not in " << view.top() << ".." << view.bottom();
        // Scrolls back to the top, so that the last row is out of view again when the next size is
        // tried.
        find(QStringLiteral("row0")).setFocus(Qt::TabFocusReason);
        test::drainEvents();
    }
    sheet->dismiss();
    test::drainEvents();

    root().resize(900, 700);
    BottomSheet* small = BottomSheet::open(page, rows(2));
    test::drainEvents();
    const auto& scroll = find<QScrollArea>(QStringLiteral("bottomSheetScroll"));
    // A maximum of 0 means the whole content fits and there is nothing to scroll.
    EXPECT_EQ(scroll.verticalScrollBar()->maximum(), 0);
    EXPECT_LT(find(QStringLiteral("bottomSheet")).height(), 300);
    // A sheet of a fixed share stands that tall over a short content, and follows the window.
    small->setHeightFraction(0.72);
    for (const int height : {700, 500}) {
        root().resize(900, height);
        test::drainEvents();
        // Measures from the top of the panel to the window's bottom edge, not the panel's own
        // height, because the panel may reach below that edge. The expected values are 504 of 700
        // and 360 of 500.
        EXPECT_EQ(root().height() - find(QStringLiteral("bottomSheet")).mapTo(&root(), QPoint()).y(),
                  qRound(height * 0.72))
            << height;
    }
    small->dismiss();
}

// The task must still finish when there is no window to open in, or its caller would wait for
// ever.
TEST_F(ModalTest, WithoutAContextNothingOpensAndTheResultIsNone) {
    auto result = start(showModalBottomSheet(nullptr, new QWidget));
    ASSERT_TRUE(waitFor([&] { return result.out->has_value(); }));
    EXPECT_EQ(**result.out, std::nullopt);
}

// Uses a window of its own, because the one from the fixture has to stay for root().
TEST_F(ModalTest, AModalGoneWithItsWindowCountsAsDismissed) {
    auto window = std::make_unique<QWidget>();
    window->resize(400, 300);
    window->show();
    auto result = start(showModalBottomSheet(window.get(), new QWidget));
    // Deletes the overlay as a child of the window. Its destructor completes the open result with
    // none, which resumes the waiting coroutine.
    window.reset();
    ASSERT_TRUE(waitFor([&] { return result.out->has_value(); }));
    EXPECT_EQ(**result.out, std::nullopt);
}

} // namespace
} // namespace dadav
