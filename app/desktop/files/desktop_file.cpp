// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/files/desktop_file.h"

#include "core/errors/errors.h"
#include "core/media/image_transcoding.h"

#include <QCoroFuture>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

namespace dadav {

namespace {

// Picks, checks and reads the files a member chooses or drops. The name alone decides a file's
// kind and size cap; the bytes are then read on a worker thread, whose outcome becomes either data
// or an exception on the caller's side. Photos are re-encoded, while spreadsheets keep their bytes
// after a check of their content. The three dialog helpers share one process-wide flag, held by a
// guard for as long as the dialog is awaited.
constexpr std::int64_t kBytesPerMiB = 1'048'576;
constexpr std::int64_t kReadChunk = 64 * 1024;

// True while a dialog of these helpers is open, for the whole process: a dialog opened by one
// screen blocks the dialogs of every other until it closes.
bool g_fileDialogOpen = false;

// Holds the one-dialog flag for its lifetime; refuses when another dialog holds it. Lives in the
// helper coroutine's frame, so the flag clears however the dialog ends (answer, failure, or a
// caller that drops the wait).
class OneDialogGuard final {
public:
    // A guard that throws here is never destroyed, so a refused caller does not clear the flag of
    // the dialog that is open. The flag has no lock, so the helpers must be called on one thread.
    OneDialogGuard() {
        if (g_fileDialogOpen)
            throw FormatError(desktop_file_text::kDialogPending);
        g_fileDialogOpen = true;
    }
    ~OneDialogGuard() { g_fileDialogOpen = false; }
    // A copy would clear the flag at its own end, while the first guard still holds the dialog.
    OneDialogGuard(const OneDialogGuard&) = delete;
    OneDialogGuard& operator=(const OneDialogGuard&) = delete;
};

// What the worker found; errors are raised on the caller's thread.
struct ByteRead {
    enum class Outcome { Read, BadSize, Grew, Empty, Failed };
    Outcome outcome = Outcome::Read;
    QByteArray bytes;
    QString error;
};

ByteRead readFileWithinCap(const QString& path, std::int64_t cap) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {ByteRead::Outcome::Failed, {}, file.errorString()};
    // The reported length refuses empty and oversized files before a byte is read. A length equal
    // to the cap passes.
    const qint64 length = file.size();
    if (length <= 0 || length > cap)
        return {ByteRead::Outcome::BadSize, {}, {}};
    // The file can grow after its length was taken, so the read keeps to the cap itself.
    std::optional<QByteArray> bytes = detail::readWithinCap(file, cap);
    if (!bytes)
        return {ByteRead::Outcome::Grew, {}, {}};
    // An empty chunk ends the read at the end of the file and on an error alike. Asking for the
    // error before testing for emptiness keeps a failed read from being reported as an empty file.
    if (file.error() != QFileDevice::NoError)
        return {ByteRead::Outcome::Failed, {}, file.errorString()};
    file.close();
    if (bytes->isEmpty())
        return {ByteRead::Outcome::Empty, {}, {}};
    return {ByteRead::Outcome::Read, std::move(*bytes), {}};
}

} // namespace

DesktopFile DesktopFile::atPath(const QString& path) {
    return {path, desktopFileName(path)};
}

QString desktopFileName(const QString& path) {
    // Without a separator both searches give -1, so cut + 1 is 0 and the whole path is the name. A
    // path ending in a separator gives an empty name.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

// Only the last dot counts: "Plan.v2.XLSX" gives "xlsx".
QString desktopFileExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return (dot < 0 ? name : name.mid(dot + 1)).toLower();
}

DesktopFileKind desktopFileKind(const QString& name) {
    const QString extension = desktopFileExtension(name);
    if (kDesktopSpreadsheetExtensions.contains(extension))
        return DesktopFileKind::Spreadsheet;
    if (kDesktopPhotoExtensions.contains(extension))
        return DesktopFileKind::Photo;
    throw FormatError(desktop_file_text::kUnsupportedKind);
}

// An unsupported name throws inside desktopFileKind(), so the last line chooses between workbooks
// and delimited text alone.
std::int64_t desktopFileCap(const QString& name) {
    if (desktopFileKind(name) == DesktopFileKind::Photo)
        return kDesktopPhotoCap;
    const QString extension = desktopFileExtension(name);
    return extension == u"xlsx" || extension == u"xlsm" ? kDesktopWorkbookCap : kDesktopDelimitedCap;
}

bool isWorkbookBytes(const QByteArray& bytes) {
    return bytes.size() >= 4 && bytes.startsWith(QByteArrayLiteral("PK\x03\x04"));
}

QString desktopFileSizeRefusal(std::int64_t cap) {
    // Whole division: 41,943,040 bytes give 40, and a cap of 1,500,000 would give 1.
    return QStringLiteral("Choose a non-empty file under %1 MB.").arg(cap / kBytesPerMiB);
}

// With a cap of 100,000 the first read asks for 65,536 bytes and the second for 34,465. A file of
// exactly 100,000 bytes fills the buffer, and a last request for 1 byte finds the end; one byte
// more makes 100,001 and gives none. The buffer never passes the cap, so the request stays at 1 or
// more.
std::optional<QByteArray> detail::readWithinCap(QIODevice& device, std::int64_t cap) {
    QByteArray buffer;
    for (;;) {
        // One byte past the cap is enough to know the file is over it.
        const qint64 want = std::min<std::int64_t>(kReadChunk, cap - buffer.size() + 1);
        const QByteArray chunk = device.read(want);
        if (chunk.isEmpty())
            return buffer;
        if (buffer.size() + chunk.size() > cap)
            return std::nullopt;
        buffer.append(chunk);
    }
}

QCoro::Task<QByteArray> readDesktopBytes(DesktopFile file, std::int64_t cap) {
    // Two dots anywhere in the name are refused, so "a..b.csv" fails too, before the file is
    // opened.
    if (file.name.contains(QStringLiteral("..")))
        throw FormatError(desktop_file_text::kUnsafeName);
    // The lambda takes its own copy of the path, so the worker does not depend on this coroutine's
    // frame.
    auto work = [path = file.path, cap] { return readFileWithinCap(path, cap); };
    // The future is named first (GCC 12 destroys a lambda temporary inside co_await twice).
    QFuture<ByteRead> reading = QtConcurrent::run(std::move(work));
    ByteRead read = co_await reading;
    switch (read.outcome) {
    case ByteRead::Outcome::Read:
        break;
    case ByteRead::Outcome::BadSize:
        throw FormatError(desktopFileSizeRefusal(cap));
    case ByteRead::Outcome::Grew:
        throw FormatError(desktop_file_text::kTooLarge);
    case ByteRead::Outcome::Empty:
        throw FormatError(desktop_file_text::kEmpty);
    case ByteRead::Outcome::Failed:
        throw DesktopFileReadError(read.error.toStdString());
    }
    // A member of a local is not moved by itself on return, so the move is spelled out to avoid
    // copying the bytes.
    co_return std::move(read.bytes);
}

QCoro::Task<DesktopFileContent> readDesktopFile(DesktopFile file) {
    const DesktopFileKind kind = desktopFileKind(file.name);
    const std::int64_t cap = desktopFileCap(file.name);
    // The file is passed as a copy because its name is needed again below.
    QByteArray bytes = co_await readDesktopBytes(file, cap);
    if (kind == DesktopFileKind::Photo) {
        // Named, not defaulted: GCC 12 can destroy a temporary inside co_await twice.
        const int maxEdge = kTranscodeMaxEdge;
        const std::optional<std::int64_t> anySize;
        std::optional<QByteArray> jpeg = co_await transcodeToJpeg(std::move(bytes), maxEdge, anySize);
        if (!jpeg || jpeg->isEmpty())
            throw FormatError(desktop_file_text::kUnreadablePhoto);
        co_return DesktopFileContent{std::move(*jpeg), kind};
    }
    const QString extension = desktopFileExtension(file.name);
    if (extension == u"xlsx" || extension == u"xlsm") {
        // The name only claims a workbook; this check turns away other content under that name,
        // but does not open the archive.
        if (!isWorkbookBytes(bytes))
            throw FormatError(desktop_file_text::kInvalidWorkbook);
    } else if (QString::fromUtf8(bytes).contains(QChar(u'\0'))) {
        // A UTF-16 export holds NUL bytes; broken UTF-8 without any is let through, replaced.
        throw FormatError(desktop_file_text::kNotUtf8);
    }
    co_return DesktopFileContent{std::move(bytes), kind};
}

// The dialogs pointer is taken by value, so the object outlives the wait. Without `multiple` the
// first path alone is kept, even if the dialog returns more.
QCoro::Task<std::vector<DesktopFile>> pickDesktopFiles(std::shared_ptr<FileDialogs> dialogs,
                                                       QStringList extensions, bool multiple) {
    const OneDialogGuard guard;
    const QStringList paths = co_await dialogs->openFiles(std::move(extensions), multiple);
    std::vector<DesktopFile> files;
    for (const QString& path : paths) {
        files.push_back(DesktopFile::atPath(path));
        if (!multiple)
            break;
    }
    co_return files;
}

QCoro::Task<std::optional<QString>> desktopSaveLocation(std::shared_ptr<FileDialogs> dialogs,
                                                        std::vector<FileTypeGroup> typeGroups,
                                                        QString suggestedName) {
    const OneDialogGuard guard;
    co_return co_await dialogs->saveLocation(std::move(typeGroups), std::move(suggestedName));
}

QCoro::Task<std::optional<DesktopFile>> pickImageWithDesktopGuard(std::shared_ptr<ImagePicker> picker,
                                                                  ImageSource source, double maxWidth,
                                                                  std::optional<double> maxHeight) {
    const OneDialogGuard guard;
    const std::optional<QString> path =
        co_await picker->pickImage(source, maxWidth, maxHeight, kDesktopImageQuality);
    if (!path)
        co_return std::nullopt;
    co_return DesktopFile::atPath(*path);
}

bool isDesktopFileDialogOpen() {
    return g_fileDialogOpen;
}

std::vector<DesktopFile> localDesktopFiles(const QList<QUrl>& urls) {
    std::vector<DesktopFile> files;
    for (const QUrl& url : urls) {
        // A file address naming a host is a share elsewhere: reading it would fetch over the network.
        const bool onThisMachine = url.host().isEmpty() || url.host() == u"localhost";
        if (url.isLocalFile() && onThisMachine)
            files.push_back(DesktopFile::atPath(url.toLocalFile()));
    }
    return files;
}

// The count is checked before the extensions, so four wrong files against a limit of 3 get the
// count message. Entries in `extensions` must be lower case and without a dot, because they are
// compared with the output of desktopFileExtension().
std::optional<QString> desktopDropRefusal(const std::vector<DesktopFile>& files, int maxFiles,
                                          const QStringList& extensions) {
    // The size is unsigned and the limit signed; a plain comparison would turn a negative limit
    // into a huge one.
    if (std::cmp_greater(files.size(), maxFiles)) {
        return QStringLiteral("Drop up to %1 file%2 here.")
            .arg(maxFiles)
            .arg(maxFiles == 1 ? QString() : QStringLiteral("s"));
    }
    for (const DesktopFile& file : files) {
        if (!extensions.contains(desktopFileExtension(file.name)))
            return QStringLiteral("Accepted files: ") + extensions.join(QStringLiteral(", ")) + u'.';
    }
    return std::nullopt;
}

} // namespace dadav
