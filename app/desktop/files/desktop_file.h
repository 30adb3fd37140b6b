// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_dialogs.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace dadav {

enum class DesktopFileKind { Photo, Spreadsheet };

// A file the member picked or dropped: where it is, and its name without any folder part.
struct DesktopFile {
    QString path;
    QString name;

    [[nodiscard]] static DesktopFile atPath(const QString& path);
    friend bool operator==(const DesktopFile&, const DesktopFile&) = default;
};

// A file's name and its bytes, as a drop zone hands them on.
struct DesktopFileBytes {
    QString name;
    QByteArray bytes;
};

// What readDesktopFile gives: for a photo the re-encoded JPEG, for a spreadsheet the file's own bytes.
struct DesktopFileContent {
    QByteArray bytes;
    DesktopFileKind kind = DesktopFileKind::Photo;
};

inline constexpr std::int64_t kDesktopPhotoCap = 33'554'432;    // 32 MiB
inline constexpr std::int64_t kDesktopWorkbookCap = 41'943'040; // 40 MiB
inline constexpr std::int64_t kDesktopDelimitedCap = 2'097'152; // 2 MiB
// The quality the image picker encodes at.
inline constexpr int kDesktopImageQuality = 85;

inline const QStringList kDesktopPhotoExtensions = {QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                                    QStringLiteral("png"),  QStringLiteral("webp"),
                                                    QStringLiteral("heic"), QStringLiteral("heif")};
inline const QStringList kDesktopSpreadsheetExtensions = {QStringLiteral("csv"), QStringLiteral("tsv"),
                                                          QStringLiteral("xlsx"), QStringLiteral("xlsm")};

namespace desktop_file_text {
inline const QString kDialogPending =
    QStringLiteral("Another file selection is still pending. Finish or cancel any open dialog. You can "
                   "also drag a file into DADAV.");
inline const QString kTooLarge = QStringLiteral("That file is too large.");
inline const QString kEmpty = QStringLiteral("That file is empty.");
inline const QString kUnsupportedKind =
    QStringLiteral("Choose a photo, CSV / TSV file, or Excel workbook (.xlsx / .xlsm).");
inline const QString kUnreadablePhoto =
    QStringLiteral("This photo could not be read. Try a JPEG or PNG export.");
inline const QString kInvalidWorkbook = QStringLiteral("Choose a valid .xlsx or .xlsm workbook.");
inline const QString kNotUtf8 = QStringLiteral("Choose a UTF-8 CSV or TSV export.");
// A name that could climb out of a folder once a feature stores the file under it.
inline const QString kUnsafeName =
    QStringLiteral("That file name is not allowed. Rename the file and try again.");
// What a drop zone says for any failure that carries no sentence of its own.
inline const QString kDropFailed = QStringLiteral("Could not read or upload that file. Please try again.");
} // namespace desktop_file_text

// The part of `path` after its last slash or backslash.
[[nodiscard]] QString desktopFileName(const QString& path);
// The part of `name` after its last full stop, in lower case; the whole name when it has none.
[[nodiscard]] QString desktopFileExtension(const QString& name);
// Throws FormatError (kUnsupportedKind) for any extension but the ten accepted ones.
[[nodiscard]] DesktopFileKind desktopFileKind(const QString& name);
// The byte cap of readDesktopFile for a file of this name (photo, workbook, or delimited text).
[[nodiscard]] std::int64_t desktopFileCap(const QString& name);
// True when `bytes` begin with a ZIP local file header (50 4B 03 04); nothing else is examined.
[[nodiscard]] bool isWorkbookBytes(const QByteArray& bytes);
// "Choose a non-empty file under <N> MB.", N being the cap in whole MiB (rounded down).
[[nodiscard]] QString desktopFileSizeRefusal(std::int64_t cap);

// The bytes of `file`, on a worker thread, never reading more than one byte past `cap`. Fails with
// FormatError: a name holding "..", a length of 0 or above the cap, a file that grew past the cap
// while it was read, or one that turned out empty; with DesktopFileReadError when the file cannot be
// opened or read.
[[nodiscard]] QCoro::Task<QByteArray> readDesktopBytes(DesktopFile file, std::int64_t cap);
// The kind, bytes and checks of a photo or spreadsheet (FormatError with the member's sentence, or
// DesktopFileReadError). The kind is decided from the name before any byte is read.
[[nodiscard]] QCoro::Task<DesktopFileContent> readDesktopFile(DesktopFile file);

// The file system refused to open or read a file; the text is its own.
class DesktopFileReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The open dialog for `extensions` (one file unless `multiple`): the chosen files, empty when
// cancelled. Under the one-dialog rule: FormatError (kDialogPending) while another dialog of these
// helpers is open anywhere in the process; a failing dialog's error passes through.
[[nodiscard]] QCoro::Task<std::vector<DesktopFile>>
pickDesktopFiles(std::shared_ptr<FileDialogs> dialogs, QStringList extensions, bool multiple = false);
// The save dialog: the chosen path, none when cancelled. Callers write the file. One-dialog rule.
[[nodiscard]] QCoro::Task<std::optional<QString>> desktopSaveLocation(std::shared_ptr<FileDialogs> dialogs,
                                                                      std::vector<FileTypeGroup> typeGroups,
                                                                      QString suggestedName);
// One image from `picker` within the bounds, encoded at quality 85; none when cancelled.
// One-dialog rule.
[[nodiscard]] QCoro::Task<std::optional<DesktopFile>>
pickImageWithDesktopGuard(std::shared_ptr<ImagePicker> picker, ImageSource source, double maxWidth,
                          std::optional<double> maxHeight);
// Whether a dialog of these helpers is open now.
[[nodiscard]] bool isDesktopFileDialogOpen();

// The local files among dropped addresses, in their order; anything else (web addresses, file
// addresses naming another host) is left out, so a drop never fetches anything.
[[nodiscard]] std::vector<DesktopFile> localDesktopFiles(const QList<QUrl>& urls);

// Why a drop zone refuses `files` before reading them, or none: more than `maxFiles` ("Drop up to
// 3 files here."), then an extension outside `extensions` ("Accepted files: jpg, png.").
[[nodiscard]] std::optional<QString> desktopDropRefusal(const std::vector<DesktopFile>& files, int maxFiles,
                                                        const QStringList& extensions);

namespace detail {
// Reads `device` in chunks, never asking for more than one byte past `cap`; none when it holds more.
[[nodiscard]] std::optional<QByteArray> readWithinCap(QIODevice& device, std::int64_t cap);
} // namespace detail

} // namespace dadav
