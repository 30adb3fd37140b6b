// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/files/desktop_file.h"

#include "core/async/future.h"
#include "core/errors/errors.h"
#include "testing/fake_file_dialogs.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <variant>

namespace dadav {
namespace {

using test::awaited;
using test::drainEvents;
using test::FakeFileDialogs;
using test::runTask;

// The sentence of the FormatError `task` fails with; empty when it does not fail so.
template <typename T>
QString formatRefusal(QCoro::Task<T> task) {
    // Only a FormatError counts as a refusal. Another exception, such as DesktopFileReadError,
    // leaves this helper and fails the test that called it.
    try {
        (void)runTask(std::move(task));
    } catch (const FormatError& error) {
        return QString::fromStdString(error.what());
    }
    // The task ran to its end and its result was dropped. The empty string then differs from the
    // sentence a caller expects, so an accepted file shows up as a failed comparison.
    return {};
}

// The returned value is built from the path alone. The QFile closes and flushes when it goes out
// of scope here, before the caller can start a read.
DesktopFile writeFile(const TempDir& dir, const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return DesktopFile::atPath(file.fileName());
}

// A file of `size` zero bytes, made without writing them.
DesktopFile sparseFile(const TempDir& dir, const QString& name, qint64 size) {
    // Opening with WriteOnly truncates, so a test may call this again with the same name and
    // another size, as the cap test does three times per kind.
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // Growing a fresh file fills it with zeros; a size of 0 leaves it empty.
    EXPECT_TRUE(file.resize(size));
    return DesktopFile::atPath(file.fileName());
}

// Two steps are checked for each path: atPath() cuts the name out of it, then desktopFileKind()
// judges that name alone. A case without a kind expects a FormatError.
TEST(DesktopFileNames, KindFromTheLastExtensionOfTheNameWithoutItsFolders) {
    struct Case {
        QString path;
        QString name;
        std::optional<DesktopFileKind> kind;
    };
    // Both separators end a folder, so the backslash path gives "Knife.JPG", and the capitals
    // still mean a photo. The full stop in the folder "a.b" must not count. Only the last
    // extension decides: "list.tar.csv" is a spreadsheet, while "photo.jpg.exe" is refused in
    // spite of its "jpg". A path that ends in a slash has an empty name, which is refused as well.
    const std::vector<Case> cases = {
        {QStringLiteral("C:\\Users\\ava\\Knife.JPG"), QStringLiteral("Knife.JPG"), DesktopFileKind::Photo},
        {QStringLiteral("/home/ava/shots/photo.heif"), QStringLiteral("photo.heif"), DesktopFileKind::Photo},
        {QStringLiteral("/home/ava/a.b/collection.xlsm"), QStringLiteral("collection.xlsm"),
         DesktopFileKind::Spreadsheet},
        {QStringLiteral("list.tar.csv"), QStringLiteral("list.tar.csv"), DesktopFileKind::Spreadsheet},
        // Without a full stop the whole name is the extension.
        {QStringLiteral("/tmp/png"), QStringLiteral("png"), DesktopFileKind::Photo},
        {QStringLiteral("/tmp/notes.txt"), QStringLiteral("notes.txt"), std::nullopt},
        {QStringLiteral("/tmp/photo.jpg.exe"), QStringLiteral("photo.jpg.exe"), std::nullopt},
        {QStringLiteral("/tmp/folder/"), QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(DesktopFile::atPath(c.path).name, c.name);
        if (c.kind) {
            EXPECT_EQ(desktopFileKind(c.name), *c.kind);
        } else {
            // ADD_FAILURE records the failure without throwing, so the catch below is not entered
            // and the remaining cases still run.
            try {
                (void)desktopFileKind(c.name);
                ADD_FAILURE() << "accepted";
            } catch (const FormatError& error) {
                EXPECT_EQ(QString::fromStdString(error.what()), desktop_file_text::kUnsupportedKind);
            }
        }
    }
}

// Only the start of the bytes is compared. Three bytes are too few, and "PK" followed by 5 and 6,
// the record that ends a ZIP archive and starts an empty one, does not pass. A hex escape takes in
// every hex digit after it, so the text that follows one in these literals must not begin with 0-9
// or a-f.
TEST(DesktopFileNames, WorkbookBytesAreTheFourBytesOfAZipLocalHeader) {
    EXPECT_TRUE(isWorkbookBytes(QByteArrayLiteral("PK\x03\x04")));
    EXPECT_TRUE(isWorkbookBytes(QByteArrayLiteral("PK\x03\x04rest of the archive")));
    EXPECT_FALSE(isWorkbookBytes(QByteArrayLiteral("PK\x03")));
    EXPECT_FALSE(isWorkbookBytes(QByteArrayLiteral("PK\x05\x06")));
    EXPECT_FALSE(isWorkbookBytes(QByteArrayLiteral("brand,model\n")));
    EXPECT_FALSE(isWorkbookBytes({}));
}

// The three kinds differ in cap and in the check that follows, so each needs its own row. If a cap
// changes, the size in its sentence changes with it.
TEST(DesktopFileRead, EveryCapIsExactAtItsEdge) {
    // At its cap a file passes the size check and meets the kind's own check; one byte more is refused
    // by size. The zero bytes make every kind's later check fail with its own sentence.
    struct Case {
        QString name;
        qint64 cap;
        QString atCap;
        QString overCap;
    };
    // All-zero content is no picture, lacks the ZIP header and holds NUL bytes. Each row therefore
    // has a different sentence at the cap, which proves that the size check let the file through.
    const std::vector<Case> cases = {
        {QStringLiteral("shot.png"), kDesktopPhotoCap, desktop_file_text::kUnreadablePhoto,
         QStringLiteral("Choose a non-empty file under 32 MB.")},
        {QStringLiteral("book.xlsx"), kDesktopWorkbookCap, desktop_file_text::kInvalidWorkbook,
         QStringLiteral("Choose a non-empty file under 40 MB.")},
        {QStringLiteral("list.csv"), kDesktopDelimitedCap, desktop_file_text::kNotUtf8,
         QStringLiteral("Choose a non-empty file under 2 MB.")},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(desktopFileCap(c.name), c.cap);
        // Each call writes the same path anew and the task is finished before the next line, so
        // the three sizes never meet in one file.
        EXPECT_EQ(formatRefusal(readDesktopFile(sparseFile(dir, c.name, c.cap))), c.atCap);
        EXPECT_EQ(formatRefusal(readDesktopFile(sparseFile(dir, c.name, c.cap + 1))), c.overCap);
        // Zero bytes are refused with the same sentence as one byte too many, hence "non-empty" in
        // its wording.
        EXPECT_EQ(formatRefusal(readDesktopFile(sparseFile(dir, c.name, 0))), c.overCap);
    }
}

// readDesktopBytes() takes its cap from the caller and does not look at the kind: "notes.bin" is
// read although desktopFileKind() has no kind for such names.
TEST(DesktopFileRead, ReadsTheBytesUpToTheCapAndRefusesBadNames) {
    TempDir dir;
    const DesktopFile file = writeFile(dir, QStringLiteral("notes.bin"), QByteArray(10, 'x'));
    // Ten bytes under a cap of 10 pass, so the cap is inclusive.
    EXPECT_EQ(runTask(readDesktopBytes(file, 10)), QByteArray(10, 'x'));
    // The sentence gives the cap in whole megabytes, so a cap of 9 bytes reads as 0 MB.
    EXPECT_EQ(formatRefusal(readDesktopBytes(file, 9)),
              QStringLiteral("Choose a non-empty file under 0 MB."));

    // The file system's own error for a file that cannot be opened.
    const DesktopFile missing = DesktopFile::atPath(dir.filePath(QStringLiteral("gone.csv")));
    // This is a type of its own and not a FormatError, which lets a caller tell a failing disk
    // from a file that the user should not have chosen.
    EXPECT_THROW((void)runTask(readDesktopBytes(missing, 10)), DesktopFileReadError);

    // A name that could climb out of a folder is refused before anything is read.
    const DesktopFile climbing{file.path, QStringLiteral("..notes.bin")};
    // The path is that of the readable file above and only the name is bad, so the refusal can
    // come from nothing but the name.
    EXPECT_EQ(formatRefusal(readDesktopBytes(climbing, 10)), desktop_file_text::kUnsafeName);
}

// readWithinCap() is tested on a device directly, because a growing file is hard to stage. The
// buffer plays the file that turned out longer than expected.
TEST(DesktopFileRead, AStreamLongerThanItsLengthStopsOneBytePastTheCap) {
    // The file grew after its length was read: the buffer never grows past the cap.
    QByteArray bytes(300 * 1024, 'a');
    // The buffer reads from `bytes` itself, which therefore has to outlive it and stay unchanged
    // until the last comparison.
    QBuffer device(&bytes);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    EXPECT_EQ(detail::readWithinCap(device, 100 * 1024), std::nullopt);
    // The extra byte is what tells a stream that is too long from one that ends exactly at the
    // cap: with a cap of 102400 the position stops at 102401 of 307200.
    EXPECT_EQ(device.pos(), 100 * 1024 + 1);

    // The first read moved the position, so the second needs the start again. Its cap equals the
    // length, and all 307200 bytes come back.
    device.seek(0);
    EXPECT_EQ(detail::readWithinCap(device, bytes.size()), bytes);
}

// The name picks the kind and the kind picks the content check. Spreadsheets come back byte for
// byte, while photos are encoded anew.
TEST(DesktopFileRead, ChecksEachKindsContent) {
    TempDir dir;
    // A "txt" file is refused by its name before any byte is read: it does not even exist.
    EXPECT_EQ(formatRefusal(readDesktopFile(DesktopFile::atPath(dir.filePath(QStringLiteral("a.txt"))))),
              desktop_file_text::kUnsupportedKind);

    const QByteArray workbook = QByteArrayLiteral("PK\x03\x04 a workbook");
    // The extension is matched without regard to case, and the four header bytes are enough: the
    // text after them is no real archive.
    DesktopFileContent read = runTask(readDesktopFile(writeFile(dir, QStringLiteral("Book.XLSX"), workbook)));
    EXPECT_EQ(read.kind, DesktopFileKind::Spreadsheet);
    EXPECT_EQ(read.bytes, workbook);
    // The extension promises a workbook but the bytes are delimited text. The read fails and does
    // not fall back to the other spreadsheet check.
    EXPECT_EQ(formatRefusal(readDesktopFile(writeFile(dir, QStringLiteral("fake.xlsm"), "brand,model\n"))),
              desktop_file_text::kInvalidWorkbook);

    // UTF-16 holds NUL bytes; broken UTF-8 without one is taken as it is.
    const QString text = QStringLiteral("brand,model\n");
    // Each UTF-16 unit takes two bytes, so the 12 characters make 24 bytes. All are ASCII, which
    // leaves one byte of every pair NUL, and that is what the check finds.
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    EXPECT_EQ(formatRefusal(readDesktopFile(writeFile(dir, QStringLiteral("utf16.csv"), utf16))),
              desktop_file_text::kNotUtf8);
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8. They must come through unchanged, so
    // the reader neither refuses nor replaces them.
    const QByteArray broken = QByteArrayLiteral("brand\tmodel\n\xff\xfeSpyderco\tPM2\n");
    read = runTask(readDesktopFile(writeFile(dir, QStringLiteral("broken.tsv"), broken)));
    EXPECT_EQ(read.bytes, broken);

    // A photo comes back as a JPEG within the default edge.
    QImage image(2400, 1200, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before it is saved.
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    // The picture is encoded into `png` through the buffer, which gives the test a real PNG
    // without a fixture on disk.
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    read = runTask(readDesktopFile(writeFile(dir, QStringLiteral("Shot.PNG"), png)));
    EXPECT_EQ(read.kind, DesktopFileKind::Photo);
    const QImage jpeg = QImage::fromData(read.bytes, "JPEG");
    // The longer edge goes from 2400 to 1600, a factor of 2/3, and the same factor takes 1200 to
    // 800. If the bytes were no JPEG, the image would be null and its size 0 by 0.
    EXPECT_EQ(jpeg.size(), QSize(1600, 800));
    EXPECT_EQ(formatRefusal(readDesktopFile(writeFile(dir, QStringLiteral("bad.jpg"), "not a picture"))),
              desktop_file_text::kUnreadablePhoto);
}

// Each round starts a pick, drains the events so that the request reaches the fake, answers it and
// then awaits the shared result.
TEST(DesktopFileDialogs, PickReturnsNamedFilesAndOneUnlessMultiple) {
    auto dialogs = std::make_shared<FakeFileDialogs>();
    const QStringList extensions = {QStringLiteral("jpg"), QStringLiteral("png")};
    auto picked = share(pickDesktopFiles(dialogs, extensions, true));
    drainEvents();
    // Without an open dialog there is no request to look at, and back() on an empty list is
    // undefined, so the test stops here if none was opened.
    ASSERT_EQ(dialogs->openDialogs(), 1);
    EXPECT_EQ(dialogs->requests().back().extensions, extensions);
    EXPECT_TRUE(dialogs->requests().back().multiple);
    dialogs->answer({QStringLiteral("/home/ava/a.jpg"), QStringLiteral("/home/ava/b.png")});
    const std::vector<DesktopFile> both = runTask(awaited(picked));
    ASSERT_EQ(both.size(), 2U);
    // The dialog answers with paths only; the name beside each is cut from its path.
    EXPECT_EQ(both[1], (DesktopFile{QStringLiteral("/home/ava/b.png"), QStringLiteral("b.png")}));

    // One file unless several were asked for, whatever the dialog answered.
    picked = share(pickDesktopFiles(dialogs, extensions));
    drainEvents();
    // Leaving out the last argument asks for a single file.
    EXPECT_FALSE(dialogs->requests().back().multiple);
    dialogs->answer({QStringLiteral("/a.jpg"), QStringLiteral("/b.jpg")});
    // The fake answers with two paths all the same, and the helper itself cuts them down to one.
    EXPECT_EQ(runTask(awaited(picked)).size(), 1U);

    picked = share(pickDesktopFiles(dialogs, extensions));
    drainEvents();
    dialogs->cancel();
    // Cancelling is an ordinary result, an empty list, and raises no error. It also has to free
    // the dialog flag, which the next line checks.
    EXPECT_TRUE(runTask(awaited(picked)).empty());
    EXPECT_FALSE(isDesktopFileDialogOpen());
}

// The flag behind isDesktopFileDialogOpen() is shared by the file, save and image helpers, so an
// open dialog of one kind blocks all three.
TEST(DesktopFileDialogs, OneDialogAtATimeAcrossTheThreeHelpers) {
    auto dialogs = std::make_shared<FakeFileDialogs>();
    auto first = share(pickDesktopFiles(dialogs, {QStringLiteral("csv")}));
    drainEvents();
    // The refusals below mean something only while this first dialog is unanswered, so the test
    // stops if it is not open.
    ASSERT_TRUE(isDesktopFileDialogOpen());

    std::vector<FileTypeGroup> groups = {{QStringLiteral("CSV spreadsheet"), {QStringLiteral("csv")}}};
    // A refused call ends by itself with a FormatError. That is why it can be run to its end here
    // although nobody answers a dialog.
    EXPECT_EQ(formatRefusal(pickDesktopFiles(dialogs, {QStringLiteral("csv")})),
              desktop_file_text::kDialogPending);
    EXPECT_EQ(formatRefusal(desktopSaveLocation(dialogs, groups, QStringLiteral("vault.csv"))),
              desktop_file_text::kDialogPending);
    EXPECT_EQ(formatRefusal(pickImageWithDesktopGuard(dialogs, ImageSource::Gallery, 1600, std::nullopt)),
              desktop_file_text::kDialogPending);
    // The refused ones opened nothing, and the first still works.
    EXPECT_EQ(dialogs->openDialogs(), 1);
    dialogs->answer({QStringLiteral("/tmp/list.csv")});
    // The refusals must not have cleared the flag or taken the answer meant for the first call.
    EXPECT_EQ(runTask(awaited(first)).front().name, QStringLiteral("list.csv"));
    EXPECT_FALSE(isDesktopFileDialogOpen());

    // A dialog that fails passes its error on and frees the flag.
    auto failing = share(desktopSaveLocation(dialogs, groups, QStringLiteral("vault.csv")));
    drainEvents();
    EXPECT_EQ(dialogs->requests().back().suggestedName, QStringLiteral("vault.csv"));
    EXPECT_EQ(dialogs->requests().back().groups.front().label, QStringLiteral("CSV spreadsheet"));
    dialogs->fail();
    // The dialog's own error type arrives unchanged, so callers can tell it from the FormatError
    // of a pending dialog.
    EXPECT_THROW((void)runTask(awaited(failing)), FileDialogError);
    EXPECT_FALSE(isDesktopFileDialogOpen());

    // A new call after the failure opens a dialog again. The save helper returns the chosen path
    // as text and not as a DesktopFile.
    auto saved = share(desktopSaveLocation(dialogs, groups, QStringLiteral("vault.csv")));
    drainEvents();
    dialogs->answer({QStringLiteral("/home/ava/vault.csv")});
    EXPECT_EQ(runTask(awaited(saved)), QStringLiteral("/home/ava/vault.csv"));
}

// The image helper passes its bounds on as given and adds the quality itself: no argument here
// carries the 85.
TEST(DesktopFileDialogs, ImagePickerGetsTheBoundsAndQuality) {
    auto picker = std::make_shared<FakeFileDialogs>();
    auto picked = share(pickImageWithDesktopGuard(picker, ImageSource::Gallery, 1024, 1024.0));
    drainEvents();
    const FakeFileDialogs::Request& request = picker->requests().back();
    EXPECT_EQ(request.kind, FakeFileDialogs::Request::Kind::Image);
    EXPECT_EQ(request.source, ImageSource::Gallery);
    EXPECT_EQ(request.maxWidth, 1024);
    EXPECT_EQ(request.maxHeight, 1024.0);
    EXPECT_EQ(request.imageQuality, 85);
    picker->answer({QStringLiteral("C:\\Pictures\\cover.heic")});
    // The image helper yields an optional file, set here and empty after the cancel below.
    EXPECT_EQ(runTask(awaited(picked))->name, QStringLiteral("cover.heic"));

    picked = share(pickImageWithDesktopGuard(picker, ImageSource::Gallery, 1600, std::nullopt));
    drainEvents();
    // The second pick is a request of its own, so the latest one is fetched again. A missing
    // height stays missing and is not replaced by the width.
    EXPECT_EQ(picker->requests().back().maxHeight, std::nullopt);
    picker->cancel();
    EXPECT_EQ(runTask(awaited(picked)), std::nullopt);
}

// A file address counts as local when it has no host or the host "localhost". The share on
// "fileserver" is left out although its scheme is "file", and so are the other two schemes.
// Foreign addresses are skipped without an error, and the two files left keep their order.
TEST(DesktopDrops, OnlyFilesOnThisMachineAreTaken) {
    const QList<QUrl> urls = {QUrl::fromLocalFile(QStringLiteral("/home/ava/a.jpg")),
                              QUrl(QStringLiteral("https://example.com/b.jpg")),
                              QUrl(QStringLiteral("file://fileserver/share/c.jpg")),
                              QUrl(QStringLiteral("smb://fileserver/share/d.jpg")),
                              QUrl(QStringLiteral("file://localhost/home/ava/e.png"))};
    const std::vector<DesktopFile> files = localDesktopFiles(urls);
    ASSERT_EQ(files.size(), 2U);
    EXPECT_EQ(files[0], (DesktopFile{QStringLiteral("/home/ava/a.jpg"), QStringLiteral("a.jpg")}));
    EXPECT_EQ(files[1].name, QStringLiteral("e.png"));
}

TEST(DesktopDrops, RefusalsNameTheCountAndTheAcceptedExtensions) {
    // Builds `count` files that differ only in their number: 2 and "jpg" give /d/f0.jpg and
    // /d/f1.jpg. The check goes by count and name, so none of them has to exist.
    const auto named = [](int count, const QString& extension) {
        std::vector<DesktopFile> files;
        for (int i = 0; i < count; ++i)
            files.push_back(DesktopFile::atPath(QStringLiteral("/d/f%1.%2").arg(i).arg(extension)));
        return files;
    };
    const QStringList photos = {QStringLiteral("jpg"), QStringLiteral("png")};
    struct Case {
        int count;
        QString extension;
        int maxFiles;
        std::optional<QString> refusal;
    };
    // The count is checked before the extensions: three gifs with a limit of 2 get the sentence
    // about the count. A count equal to the limit passes, 24 of 24, and "JPG" matches the
    // lower-case "jpg". No files at all is no refusal.
    const std::vector<Case> cases = {
        {2, QStringLiteral("jpg"), 1, QStringLiteral("Drop up to 1 file here.")},
        {30, QStringLiteral("jpg"), 24, QStringLiteral("Drop up to 24 files here.")},
        {24, QStringLiteral("JPG"), 24, std::nullopt},
        {1, QStringLiteral("gif"), 1, QStringLiteral("Accepted files: jpg, png.")},
        {3, QStringLiteral("gif"), 2, QStringLiteral("Drop up to 2 files here.")},
        {0, QStringLiteral("jpg"), 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(desktopDropRefusal(named(c.count, c.extension), c.maxFiles, photos), c.refusal);
    }
}

} // namespace
} // namespace dadav
