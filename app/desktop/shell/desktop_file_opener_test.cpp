// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/shell/desktop_file_opener.h"

#include "testing/encoded_image.h"
#include "testing/fake_file_dialogs.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Runs DesktopFileOpener on real files in a temporary directory and records what reaches its
// hooks. The fixture's hooks append to opened and notices and answer from the shown flag, so a
// test judges a call by those lists once the task has run. open() can be run straight to its end,
// while pick() waits for its dialog, so that test keeps the task alive and processes events before
// and after the answer.
struct DesktopFileOpenerTest : ::testing::Test {
    DesktopFileOpener opener{
        {.open = [this](const QString& route, const QByteArray& bytes) { opened.emplace_back(route, bytes); },
         .notice = [this](const QString& sentence) { notices.append(sentence); },
         .shown = [this] { return shown; }}};
    // Declared after opener, so these do not exist yet when its lambdas capture this. That holds
    // because the opener's constructor only stores the hooks and calls none of them.
    std::vector<std::pair<QString, QByteArray>> opened;
    QStringList notices;
    bool shown = true;
    TempDir dir;

    DesktopFile write(const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return DesktopFile::atPath(file.fileName());
    }

    static QByteArray png() { return test::filledImage({8, 6}, Qt::red, "PNG"); }
};

TEST_F(DesktopFileOpenerTest, APhotoGoesToIdentificationAsJpegAndASpreadsheetToTheImport) {
    // A PNG goes in and bytes with the JPEG signature come out, so the photo is converted on its
    // way; the CSV below has to arrive byte for byte.
    test::runTask(opener.open({write(u"knife.png"_s, png())}));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, u"/vault/identify"_s);
    EXPECT_TRUE(opened[0].second.startsWith("\xFF\xD8\xFF")); // JPEG
    EXPECT_FALSE(opener.isPreparing());

    const QByteArray csv = "brand,model\nAcme,One\n";
    test::runTask(opener.open({write(u"list.csv"_s, csv)}));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], std::make_pair(u"/vault/import"_s, csv));
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(DesktopFileOpenerTest, EveryRefusalSaysItsSentenceAndOpensNothing) {
    const struct {
        std::vector<DesktopFile> files;
        QString sentence;
    } cases[] = {
        {{write(u"a.png"_s, png()), write(u"b.png"_s, png())}, u"Drop one photo or spreadsheet at a time."_s},
        {{write(u"notes.txt"_s, "x")}, desktop_file_text::kUnsupportedKind},
        {{write(u"empty.csv"_s, {})}, desktopFileSizeRefusal(kDesktopDelimitedCap)},
        {{write(u"fake.xlsx"_s, "not a zip")}, desktop_file_text::kInvalidWorkbook},
        {{write(u"broken.jpg"_s, "not a photo")}, desktop_file_text::kUnreadablePhoto},
        {{DesktopFile::atPath(dir.filePath(u"gone.csv"_s))},
         u"Could not open that file. Please try again."_s},
    };
    // Each case must leave exactly one sentence and an open gate. If m_preparing stayed set, the
    // next case would be turned away without a notice and fail.
    for (const auto& c : cases) {
        notices.clear();
        test::runTask(opener.open(c.files));
        EXPECT_EQ(notices, QStringList{c.sentence}) << c.sentence.toStdString();
        EXPECT_FALSE(opener.isPreparing());
    }
    EXPECT_TRUE(opened.empty());
    test::runTask(opener.open({})); // a cancelled dialog
    // Still the one notice of the last case: an empty list returns before a hook is called.
    EXPECT_EQ(notices.size(), 1);
}

TEST_F(DesktopFileOpenerTest, WhilePreparingFurtherFilesAreRefused) {
    const QByteArray csv = "a,b\n";
    const DesktopFile second = write(u"two.csv"_s, "c,d\n");
    // The second file comes while the first is being prepared, however fast the worker reads it.
    int refusedWhilePreparing = 0;
    // The signal is emitted inside setPreparing(), after the flag is set and before the read
    // begins. The nested open() therefore runs at a fixed moment and returns at the gate.
    QObject::connect(&opener, &DesktopFileOpener::preparingChanged, &opener, [&](bool preparing) {
        if (!preparing)
            return;
        test::runTask(opener.open({second}));
        ++refusedWhilePreparing;
    });
    test::runTask(opener.open({write(u"one.csv"_s, csv)}));
    // The refused call returns before setPreparing(), so it emits no signal of its own and this
    // slot does not call itself again.
    EXPECT_EQ(refusedWhilePreparing, 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].second, csv);
    EXPECT_FALSE(opener.isPreparing());
}

TEST_F(DesktopFileOpenerTest, ThePickOffersTheTenTypesAndReportsItsFailures) {
    auto dialogs = std::make_shared<test::FakeFileDialogs>();
    const QString path = write(u"list.tsv"_s, "a\tb\n").path;
    // Runs one pick to its end: starts the task, waits until the dialog is open, gives the answer
    // and waits for done. The flag is set after the co_await in the wrapping coroutine, so it also
    // turns true when pick() ends without opening a file.
    auto picked = [&](const std::function<void()>& answer) {
        bool done = false;
        auto task = [&]() -> QCoro::Task<void> {
            co_await opener.pick(dialogs);
            done = true;
        };
        auto running = task();
        EXPECT_TRUE(
            test::processEventsUntil([&] { return dialogs->openDialogs() == 1; }, std::chrono::seconds(5)));
        answer();
        EXPECT_TRUE(test::processEventsUntil([&] { return done; }, std::chrono::seconds(5)));
    };
    picked([&] { dialogs->answer({path}); });
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, u"/vault/import"_s);
    EXPECT_EQ(dialogs->requests().front().extensions,
              (QStringList{u"jpg"_s, u"jpeg"_s, u"png"_s, u"webp"_s, u"heic"_s, u"heif"_s, u"csv"_s, u"tsv"_s,
                           u"xlsx"_s, u"xlsm"_s}));
    EXPECT_FALSE(dialogs->requests().front().multiple);

    picked([&] { dialogs->cancel(); });
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(notices.isEmpty());

    picked([&] { dialogs->fail(); });
    EXPECT_EQ(notices, QStringList{u"Could not open the file picker. Please try again."_s});

    // A result that arrives after the shell went out of view opens nothing.
    shown = false;
    // The same path was opened above, so only the shown hook's answer can have stopped it.
    picked([&] { dialogs->answer({path}); });
    EXPECT_EQ(opened.size(), 1u);
}

} // namespace
} // namespace dadav
