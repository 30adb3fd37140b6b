// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/cad/ui/cad_discard_dialog.h"

#include "shared/dadav_dialog.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace dadav {
namespace {

const QString kKeep = QString::fromLatin1(kCadDiscardKeepKey);
const QString kDiscard = QString::fromLatin1(kCadDiscardConfirmKey);

class CadDiscardDialogTest : public test::WidgetTest {
protected:
    CadDiscardDialogTest() {
        auto window = std::make_unique<QWidget>();
        window->resize(test::kGalleryWidth, test::kGalleryHeight);
        show(std::move(window));
    }

    // Opens the question; `out` receives its answer.
    std::shared_ptr<std::optional<bool>> ask(const QString& question, bool busy) {
        auto out = std::make_shared<std::optional<bool>>();
        [](QCoro::Task<bool> asking, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
            out->emplace(co_await std::move(asking));
        }(askCadDiscard(&root(), question, busy), out);
        return out;
    }

    [[nodiscard]] bool dialogGone() const { return root().findChildren<DadavDialog*>().isEmpty(); }
};

TEST_F(CadDiscardDialogTest, OnlyDiscardAndCloseAnswersTrue) {
    for (const char* how : {"keep", "discard", "escape", "enter", "scrim"}) {
        SCOPED_TRACE(how);
        const std::string way = how;
        auto answer = ask(QStringLiteral("Leave Sketch to CAD?"), false);
        ASSERT_TRUE(waitFor([&] { return shownOnce(kDiscard); }));
        EXPECT_EQ(find<QPushButton>(kKeep).text(), QStringLiteral("Keep working"));
        EXPECT_EQ(find<QPushButton>(kKeep).accessibleName(), QStringLiteral("Keep working"));
        EXPECT_EQ(find<QPushButton>(kDiscard).text(), QStringLiteral("Discard and close"));
        if (way == "keep" || way == "discard")
            click(way == "keep" ? kKeep : kDiscard);
        else if (way == "scrim")
            QTest::mouseClick(&find(QStringLiteral("dialogScrim")), Qt::LeftButton, {}, QPoint(4, 4));
        else
            QTest::keyClick(QApplication::focusWidget(), way == "escape" ? Qt::Key_Escape : Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return answer->has_value(); }));
        EXPECT_EQ(**answer, way == "discard");
        ASSERT_TRUE(waitFor([&] { return dialogGone(); }));
    }
}

TEST_F(CadDiscardDialogTest, SaysWhatARunningOperationRisksAndRendersInTheGallery) {
    auto answer = ask(QStringLiteral("Quit DADAV?"), true);
    ASSERT_TRUE(waitFor([&] { return shownOnce(kDiscard); }));
    bool saysRunning = false;
    for (const QLabel* label : root().findChildren<QLabel*>())
        saysRunning =
            saysRunning || label->text().startsWith(QStringLiteral("A CAD operation is still running."));
    EXPECT_TRUE(saysRunning);
    EXPECT_TRUE(test::renderGalleryShot(root(), QStringLiteral("cad_discard_dialog")));
    click(kKeep);
    ASSERT_TRUE(waitFor([&] { return answer->has_value(); }));

    showCadSaveStillOpen(&root());
    ASSERT_TRUE(waitFor([&] { return shownOnce(QStringLiteral("snackBarText")); }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("snackBarText")).text(),
              QStringLiteral("A CAD save is still open or running. Finish or cancel it before closing."));
    EXPECT_TRUE(test::renderGalleryShot(root(), QStringLiteral("cad_save_still_open")));
}

} // namespace
} // namespace dadav
