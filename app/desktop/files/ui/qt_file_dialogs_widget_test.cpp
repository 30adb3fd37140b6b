// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt dialogs behind the file helpers: opened with open() over the window (no nested loop, so
// the test's own event loop runs them), their filters, accept, reject and a dialog that goes away.
#include "desktop/files/ui/qt_file_dialogs.h"

#include "core/async/future.h"
#include "desktop/files/desktop_file.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>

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
    // Its buttons in plain words, without Qt's mnemonic marks, which this theme shows as they are.
    QStringList buttons;
    for (const QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->isVisible())
            buttons << button->text();
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Open")}));
    // The helper is waiting, not blocking: the flag holds the next dialog off meanwhile.
    EXPECT_FALSE(picked.isReady());
    EXPECT_TRUE(isDesktopFileDialogOpen());

    dialog->setDirectory(dir.qpath());
    dialog->selectFile(csv.fileName());
    EXPECT_TRUE(test::renderGalleryShot(*dialog, QStringLiteral("desktop_open_dialog"), QSize(800, 520)));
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

TEST_F(QtFileDialogsTest, TheImagePickerFitsALargerPhotoIntoItsBounds) {
    const auto photo = [this](const QString& name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    };
    const QString large = photo(QStringLiteral("Large Blade.png"), QSize(3000, 1500));
    const QString small = photo(QStringLiteral("small.png"), QSize(800, 400));
    auto picker = std::make_shared<QtImagePicker>();
    // Chooses `path` in the picker's dialog and answers what the helper gave.
    const auto pick = [&](const QString& path, double maxWidth, std::optional<double> maxHeight) {
        auto picked = share(pickImageWithDesktopGuard(picker, ImageSource::Gallery, maxWidth, maxHeight));
        QFileDialog* dialog = shownDialog(QStringLiteral("desktopOpenDialog"));
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return DesktopFile{};
        dialog->setDirectory(dir.qpath());
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it
        return *runTask(awaited(picked));
    };

    const DesktopFile wide = pick(large, 1600, std::nullopt);
    EXPECT_EQ(wide.name, QStringLiteral("Large Blade.jpg"));
    EXPECT_NE(QFileInfo(wide.path).absolutePath(), dir.qpath());
    const QImage fitted(wide.path, "JPEG");
    EXPECT_EQ(fitted.size(), QSize(1600, 800));
    // The picker's folder is its own.
    const QFileInfo folder(QFileInfo(QFileInfo(wide.path).absolutePath()).absolutePath());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());

    EXPECT_EQ(QImage(pick(large, 1024, 1024.0).path).size(), QSize(1024, 512));
    EXPECT_EQ(QImage(pick(large, 4000, 600.0).path).size(), QSize(1200, 600));
    // Within the bounds the file is handed over as it is.
    EXPECT_EQ(pick(small, 1600, std::nullopt).path, small);
}

} // namespace
} // namespace dadav
