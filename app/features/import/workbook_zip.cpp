// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/workbook_zip.h"

#include "core/errors/errors.h"

#include <QStringDecoder>

#include <zlib.h>

#include <algorithm>
#include <array>

namespace dadav {

namespace {

// The record and header sizes count only the fixed fields; names, extra fields and comments follow
// them with lengths of their own.
constexpr std::int64_t kEndRecordSize = 22;
// The largest value the record's 16-bit comment length can hold, which bounds the backward search
// for the end record.
constexpr std::int64_t kMaxCommentLength = 65'535;
constexpr std::int64_t kDirectoryHeaderSize = 46;
constexpr std::int64_t kLocalHeaderSize = 30;
constexpr std::uint32_t kMaxEntries = 4'096;
constexpr std::int64_t kDeflateSlice = 1'024;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kDirectorySignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;

[[noreturn]] void fail(const char* message) {
    throw FormatError(message);
}

QString strictUtf8(const char* data, qsizetype size) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(data, size));
    // Without this test malformed bytes would turn into replacement characters, and two different
    // names could become the same key.
    if (decoder.hasError())
        throw FormatError("Workbook entry name is not valid UTF-8.");
    return text;
}

// Only a whole segment ".." is refused: "a/../b" fails, while "a..b" passes.
bool unsafeEntryName(const QString& name) {
    if (name.isEmpty() || name.startsWith(u'/'))
        return true;
    for (const QStringView segment : QStringView(name).split(u'/'))
        if (segment == u"..")
            return true;
    return false;
}

} // namespace

// The reservation only saves regrowth; add enforces the limit. `limit` must not be negative, since
// clamp needs ordered bounds.
BoundedBytes::BoundedBytes(std::int64_t limit, std::int64_t expected)
    : m_limit(limit) {
    // Never more than the limit, whatever a header declared.
    m_bytes.reserve(static_cast<qsizetype>(std::clamp<std::int64_t>(expected, 0, limit)));
}

void BoundedBytes::add(const char* data, std::int64_t size) {
    // Compares with the room left, so no sum can overflow. With a limit of 10 and 8 bytes held, 2
    // more fit and 3 are refused.
    if (size > m_limit - m_bytes.size())
        fail(workbook_zip_text::kTooLarge);
    m_bytes.append(data, static_cast<qsizetype>(size));
}

// ZIP numbers are little-endian: the bytes 0x34 0x12 give 0x1234. The bounds check makes a field
// beyond the archive fail as truncated.
std::uint16_t WorkbookZip::u16(std::int64_t position) const {
    if (position < 0 || position + 2 > m_archive.size())
        fail(workbook_zip_text::kTruncated);
    const auto* p = reinterpret_cast<const unsigned char*>(m_archive.constData()) + position;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t WorkbookZip::u32(std::int64_t position) const {
    if (position < 0 || position + 4 > m_archive.size())
        fail(workbook_zip_text::kTruncated);
    const auto* p = reinterpret_cast<const unsigned char*>(m_archive.constData()) + position;
    // Each byte is widened before its shift, because the top byte shifted by 24 could overflow a
    // signed int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Finds the end record, then walks the directory it points to and indexes the entries. Any
// inconsistency throws, so a constructed reader has a complete directory. Local headers are left
// to dataStart, when a part is read.
WorkbookZip::WorkbookZip(const QByteArray& archive, std::int64_t extractedCap)
    : m_archive(archive)
    , m_extractedCap(extractedCap) {
    const std::int64_t n = archive.size();
    std::int64_t end = -1;
    // Searches backwards, since a comment of unknown length may follow the record. An archive
    // shorter than 22 bytes never enters the loop and fails as invalid.
    for (std::int64_t p = n - kEndRecordSize;
         p >= std::max<std::int64_t>(0, n - kEndRecordSize - kMaxCommentLength); --p) {
        // The signature alone could occur by chance in other bytes, so the comment must also end
        // exactly at the end of the archive. With n = 122, a record at 100 needs a comment length
        // of 0.
        if (u32(p) == kEndSignature && p + kEndRecordSize + u16(p + 20) == n) {
            end = p;
            break;
        }
    }
    if (end < 0)
        fail(workbook_zip_text::kInvalidArchive);
    // Both disk numbers must be zero and the entry count of this disk must equal the total, which
    // leaves only single-disk archives.
    if (u16(end + 4) != 0 || u16(end + 6) != 0 || u16(end + 8) != u16(end + 10))
        fail(workbook_zip_text::kInvalidArchive);
    const std::uint32_t count = u16(end + 10);
    // Held in 64 bits so that start + size cannot wrap around.
    const std::int64_t size = u32(end + 12);
    const std::int64_t start = u32(end + 16);
    if (count > kMaxEntries || start + size > end)
        fail(workbook_zip_text::kTooComplex);

    m_entries.reserve(count);
    std::int64_t q = start;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (q < 0 || q + kDirectoryHeaderSize > n)
            fail(workbook_zip_text::kTruncated);
        if (u32(q) != kDirectorySignature)
            fail(workbook_zip_text::kInvalidDirectory);
        const std::int64_t nameLength = u16(q + 28);
        const std::int64_t next = q + kDirectoryHeaderSize + nameLength + u16(q + 30) + u16(q + 32);
        // Has to come before the name is decoded, because strictUtf8 reads through a raw pointer
        // without a bounds check.
        if (next > n)
            fail(workbook_zip_text::kTruncated);
        QString name =
            strictUtf8(archive.constData() + q + kDirectoryHeaderSize, static_cast<qsizetype>(nameLength));
        // Looking the name up among the entries read so far refuses duplicates, so each name leads
        // to one entry.
        if (unsafeEntryName(name) || contains(name))
            fail(workbook_zip_text::kInvalidFilename);
        const Entry entry{u32(q + 20), u32(q + 24), u16(q + 8), u16(q + 10), u32(q + 42)};
        const auto at =
            std::lower_bound(m_index.begin(), m_index.end(), name,
                             [](const auto& item, const QString& key) { return item.first < key; });
        // The index gets a copy of the name and the position the entry is about to take. It must
        // come before the emplace_back, which moves the name away and changes the size. m_entries
        // itself keeps directory order for names().
        m_index.insert(at, {name, m_entries.size()});
        m_entries.emplace_back(std::move(name), entry);
        q = next;
    }
    // The headers must fill the declared directory size exactly, neither falling short nor running
    // past it.
    if (q != start + size)
        fail(workbook_zip_text::kInvalidDirectorySize);
}

QStringList WorkbookZip::names() const {
    QStringList out;
    out.reserve(static_cast<qsizetype>(m_entries.size()));
    for (const auto& [name, entry] : m_entries)
        out.append(name);
    return out;
}

const WorkbookZip::Entry* WorkbookZip::find(const QString& name) const {
    const auto at = std::lower_bound(m_index.begin(), m_index.end(), name,
                                     [](const auto& item, const QString& key) { return item.first < key; });
    if (at == m_index.end() || at->first != name)
        return nullptr;
    // The entries do not change after construction, so the pointer stays good as long as the
    // reader.
    return &m_entries[at->second].second;
}

bool WorkbookZip::contains(const QString& name) const {
    return find(name) != nullptr;
}

std::int64_t WorkbookZip::expandedSize(const QString& name) const {
    const Entry* entry = find(name);
    // This is only the directory's claim; readInto compares it with what the data really gives.
    return entry == nullptr ? 0 : entry->expanded;
}

// Judges an entry by its directory fields alone, before any data is touched. The ratio test lets
// 100 compressed bytes claim at most 103,200 expanded ones.
const WorkbookZip::Entry& WorkbookZip::checkedEntry(const QString& name, std::int64_t cap) const {
    const Entry* found = find(name);
    if (found == nullptr)
        fail(workbook_zip_text::kUnreadablePart);
    const Entry& e = *found;
    // Bit 0 of the flags marks encryption; method 0 is stored and 8 is deflated.
    if ((e.flags & 1u) != 0 || e.expanded > cap || e.compressed > kWorkbookCompressedCap ||
        (e.method != 0 && e.method != 8))
        fail(workbook_zip_text::kUnreadablePart);
    // A deflated entry claiming more than deflate can produce from its data is forged.
    if (e.method == 8 && static_cast<std::int64_t>(e.expanded) >
                             kWorkbookMaxDeflateRatio * static_cast<std::int64_t>(e.compressed))
        fail(workbook_zip_text::kUnreadablePart);
    return e;
}

std::int64_t WorkbookZip::dataStart(const Entry& e) const {
    const std::int64_t n = m_archive.size();
    if (static_cast<std::int64_t>(e.offset) + kLocalHeaderSize > n)
        fail(workbook_zip_text::kTruncated);
    if (u32(e.offset) != kLocalSignature || u16(e.offset + 8) != e.method)
        fail(workbook_zip_text::kInvalidPartHeader);
    // The name and extra lengths come from the local header, because its extra field may differ in
    // length from the directory's.
    const std::int64_t start =
        static_cast<std::int64_t>(e.offset) + kLocalHeaderSize + u16(e.offset + 26) + u16(e.offset + 28);
    // expand reads through a raw pointer, so the whole compressed range must be shown to lie
    // inside the archive here.
    if (start + e.compressed > n)
        fail(workbook_zip_text::kTruncated);
    return start;
}

bool WorkbookZip::expand(const Entry& e, std::int64_t start, const ChunkSink& sink) const {
    const char* data = m_archive.constData() + start;
    // A stored entry goes to the sink in one call, whatever its size.
    if (e.method == 0)
        return sink(data, e.compressed);

    z_stream stream{};
    // Negative window bits select raw deflate, since ZIP entries carry no zlib header; 15 allows
    // the full 32 KiB window.
    if (inflateInit2(&stream, -15) != Z_OK)
        throw FormatError("Could not start the deflate decoder.");
    // Declared only after inflateInit2 has succeeded, so inflateEnd runs on every later exit,
    // including a throw from the sink.
    struct Closer {
        z_stream* s;
        ~Closer() { inflateEnd(s); }
    } closer{&stream};
    std::array<char, 65'536> out{};
    std::int64_t fed = 0;
    bool ended = false;
    while (fed < e.compressed && !ended) {
        const std::int64_t slice = std::min<std::int64_t>(kDeflateSlice, e.compressed - fed);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + fed));
        stream.avail_in = static_cast<uInt>(slice);
        fed += slice;
        // A full output buffer may mean that more output is waiting, so inflate is called again
        // even when the slice is used up.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            const int rc = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that no progress was possible, so it does not count as bad
            // data.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw FormatError(std::string("Invalid deflate data: ") +
                                  (stream.msg ? stream.msg : "error") + ".");
            const std::int64_t produced = static_cast<std::int64_t>(out.size()) - stream.avail_out;
            if (produced > 0 && !sink(out.data(), produced))
                return false;
            if (rc == Z_STREAM_END) {
                ended = true;
                break;
            }
            // The decoder has nothing left to work on, so the outer loop supplies the next slice.
            if (rc == Z_BUF_ERROR && stream.avail_in == 0)
                break;
        } while (stream.avail_out == 0 || stream.avail_in > 0);
    }
    return true;
}

void WorkbookZip::readInto(const QString& name, std::int64_t cap, const ChunkSink& sink) {
    const Entry& e = checkedEntry(name, cap);
    const std::int64_t start = dataStart(e);
    // The tighter of two caps applies. With 64 MiB allowed in total and 60 MiB already read, a cap
    // of 8 MiB leaves 4 MiB.
    const std::int64_t limit = std::min(cap, m_extractedCap - m_totalRead);
    std::int64_t collected = 0;
    const bool whole = expand(e, start, [&](const char* data, std::int64_t size) {
        // Tested before the sink is called, so no byte beyond the limit reaches it, even when the
        // declared size was too small.
        if (size > limit - collected)
            fail(workbook_zip_text::kTooLarge);
        collected += size;
        return sink(data, size);
    });
    if (!whole)
        return; // the caller stopped reading: nothing is checked or counted
    if (collected != e.expanded)
        fail(workbook_zip_text::kInvalidPartSize);
    // Reached only by a complete read of the right size; a failed one has thrown before this and
    // leaves the total unchanged.
    m_totalRead += collected;
}

QByteArray WorkbookZip::read(const QString& name, std::int64_t cap) {
    // Needed here only for the declared size to reserve; readInto repeats the check. An unknown
    // name fails before a buffer is made.
    const Entry& e = checkedEntry(name, cap);
    BoundedBytes bytes(std::min(cap, m_extractedCap - m_totalRead), e.expanded);
    readInto(name, cap, [&](const char* data, std::int64_t size) {
        bytes.add(data, size);
        // Never asks to stop, so readInto either completes all its checks or throws, and the bytes
        // returned are a whole part.
        return true;
    });
    return bytes.take();
}

} // namespace dadav
