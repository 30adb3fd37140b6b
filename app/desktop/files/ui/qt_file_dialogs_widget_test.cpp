// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt dialogs behind the file helpers: opened with open() over the window (no nested loop, so
// the test's own event loop runs them), their filters, accept, reject and a dialog that goes away.
#include "desktop/files/ui/qt_file_dialogs.h"

#include "core/async/future.h"
#include "desktop/files/desktop_file.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::awaited;
using test::runTask;

class QtFileDialogsTest : public test::WidgetTest {
protected:
    void SetUp() override {
        auto window = std::make_unique<QWidget>();
        window->resize(800, 600);
        show(std::move(window));
        ASSERT_TRUE(waitFor([this] { return root().isVisible(); }));
        QApplication::setActiveWindow(&root());
    }

    // The helper's dialog once it is shown.
    QFileDialog* shownDialog(const QString& key) {
        QFileDialog* dialog = nullptr;
        EXPECT_TRUE(waitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* candidate = qobject_cast<QFileDialog*>(top);
                    candidate && candidate->objectName() == key && candidate->isVisible())
                    dialog = candidate;
            }
            return dialog != nullptr;
        }));
        return dialog;
    }

    TempDir dir;
};

TEST_F(QtFileDialogsTest, TheOpenDialogRunsWithoutANestedLoopAndAnswersTheChosenFile) {
    QFile csv(dir.filePath(QStringLiteral("collection.csv")));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.close();
    auto dialogs = std::make_shared<QtFileDialogs>();
    const QStringList extensions = {QStringLiteral("csv"), QStringLiteral("xlsx")};
    auto picked = share(pickDesktopFiles(dialogs, extensions));
    QFileDialog* dialog = shownDialog(QStringLiteral("desktopOpenDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), &root());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Supported files (*.csv *.xlsx)")});
    // The helper is waiting, not blocking: the flag holds the next dialog off meanwhile.
    EXPECT_FALSE(picked.isReady());
    EXPECT_TRUE(isDesktopFileDialogOpen());

    dialog->setDirectory(dir.qpath());
    dialog->selectFile(csv.fileName());
    static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it
    const std::vector<DesktopFile> files = runTask(awaited(picked));
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(files[0].name, QStringLiteral("collection.csv"));
    EXPECT_FALSE(isDesktopFileDialogOpen());
}

TEST_F(QtFileDialogsTest, RejectedOrVanishedDialogsAnswerNothing) {
    auto dialogs = std::make_shared<QtFileDialogs>();
    std::vector<FileTypeGroup> groups = {{QStringLiteral("CSV spreadsheet"), {QStringLiteral("csv")}}};
    auto saved = share(desktopSaveLocation(dialogs, groups, QStringLiteral("vault.csv")));
    QFileDialog* dialog = shownDialog(QStringLiteral("desktopSaveDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("CSV spreadsheet (*.csv)")});
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("csv"));
    dialog->reject();
    EXPECT_EQ(runTask(awaited(saved)), std::nullopt);

    // A dialog destroyed with its window still ends the wait and frees the flag.
    auto image = share(pickImageWithDesktopGuard(std::make_shared<QtImagePicker>(), ImageSource::Gallery,
                                                 1600, std::nullopt));
    dialog = shownDialog(QStringLiteral("desktopOpenDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameFilters(),
              QStringList{QStringLiteral("Supported files (*.jpg *.jpeg *.png *.webp *.heic *.heif)")});
    delete dialog;
    EXPECT_EQ(runTask(awaited(image)), std::nullopt);
    EXPECT_FALSE(isDesktopFileDialogOpen());
}

} // namespace
} // namespace dadav
