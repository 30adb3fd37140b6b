// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dadav {

namespace workbook_zip_text {
inline constexpr const char* kInvalidArchive = "Invalid or unsupported Excel ZIP archive.";
inline constexpr const char* kTooComplex = "Workbook archive is too complex.";
inline constexpr const char* kTruncated = "Truncated workbook.";
inline constexpr const char* kInvalidDirectory = "Invalid workbook directory.";
inline constexpr const char* kInvalidFilename = "Invalid workbook filename.";
inline constexpr const char* kInvalidDirectorySize = "Invalid workbook directory size.";
inline constexpr const char* kUnreadablePart = "Missing, encrypted or oversized workbook part.";
inline constexpr const char* kInvalidPartHeader = "Invalid workbook part header.";
inline constexpr const char* kTooLarge = "Expanded workbook content is too large.";
inline constexpr const char* kInvalidPartSize = "Invalid workbook part size.";
} // namespace workbook_zip_text

inline constexpr std::int64_t kWorkbookXmlPartCap = 8'388'608;     // 8 MiB
inline constexpr std::int64_t kWorkbookImageCap = 12'582'912;      // 12 MiB
inline constexpr std::int64_t kWorkbookCompressedCap = 41'943'040; // 40 MiB
inline constexpr std::int64_t kWorkbookExtractedCap = 67'108'864;  // 64 MiB over one archive
// Deflate cannot expand by more than about 1,032 to 1; a header claiming more is forged.
inline constexpr std::int64_t kWorkbookMaxDeflateRatio = 1'032;

// An append-only buffer that refuses (FormatError kTooLarge) a chunk that would pass its limit,
// keeping nothing of that chunk.
class BoundedBytes {
public:
    explicit BoundedBytes(std::int64_t limit, std::int64_t expected = 0);
    void add(const char* data, std::int64_t size);
    [[nodiscard]] std::int64_t size() const { return m_bytes.size(); }
    [[nodiscard]] QByteArray take() { return std::exchange(m_bytes, {}); }

private:
    std::int64_t m_limit;
    QByteArray m_bytes;
};

// The import's own reader of the ZIP archives Excel writes: one disk, no ZIP64, no encryption,
// entries stored or deflated. Entry names are lookup keys only, never paths on this machine. Every
// failure is a FormatError with one of workbook_zip_text's sentences (or the UTF-8 or inflate
// decoder's own). The archive bytes are not copied: they must outlive the reader.
class WorkbookZip {
public:
    struct Entry {
        std::uint32_t compressed = 0;
        std::uint32_t expanded = 0;
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        std::uint32_t offset = 0;
    };
    // Receives the expanded bytes of an entry in order; returns false to stop early.
    using ChunkSink = std::function<bool(const char* data, std::int64_t size)>;

    // `extractedCap` is the cap on everything `read` extracts from this archive.
    explicit WorkbookZip(const QByteArray& archive, std::int64_t extractedCap = kWorkbookExtractedCap);

    [[nodiscard]] QStringList names() const;
    [[nodiscard]] bool contains(const QString& name) const;
    [[nodiscard]] std::int64_t totalRead() const { return m_totalRead; }
    // The expanded size the directory declares for an entry (0 when there is none).
    [[nodiscard]] std::int64_t expandedSize(const QString& name) const;

    // The entry's expanded bytes, at most `cap` of them.
    [[nodiscard]] QByteArray read(const QString& name, std::int64_t cap);
    // Runs every check of `read` (caps, sizes, the extracted total) handing the expanded bytes to
    // `sink` in slices instead of keeping them; counts towards the total like `read`. A sink that
    // returns false ends the read unchecked and uncounted.
    void readInto(const QString& name, std::int64_t cap, const ChunkSink& sink);

    [[nodiscard]] std::uint16_t u16(std::int64_t position) const;
    [[nodiscard]] std::uint32_t u32(std::int64_t position) const;

private:
    [[nodiscard]] const Entry* find(const QString& name) const;
    [[nodiscard]] const Entry& checkedEntry(const QString& name, std::int64_t cap) const;
    [[nodiscard]] std::int64_t dataStart(const Entry& entry) const;
    // Expands the entry's data into `sink`; false when the sink stopped.
    bool expand(const Entry& entry, std::int64_t dataStart, const ChunkSink& sink) const;

    const QByteArray& m_archive;
    std::int64_t m_extractedCap;
    std::vector<std::pair<QString, Entry>> m_entries;
    std::vector<std::pair<QString, std::size_t>> m_index; // sorted by name
    std::int64_t m_totalRead = 0;
};

} // namespace dadav
