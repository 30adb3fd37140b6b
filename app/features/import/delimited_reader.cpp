// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/delimited_reader.h"

#include "core/errors/errors.h"
#include "desktop/files/desktop_file.h"
#include "features/import/import_headers.h"

#include <QStringDecoder>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dadav {

namespace {

constexpr qsizetype kDelimitedRows = 200;

// The first byte in [p, end) that is `a` or `b`, eight bytes at a time; `end` when there is none.
const char* findEither(const char* p, const char* const end, char a, char b) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    const std::uint64_t aa = kOnes * static_cast<unsigned char>(a);
    const std::uint64_t bb = kOnes * static_cast<unsigned char>(b);
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t x = word ^ aa;
        const std::uint64_t y = word ^ bb;
        // A zero byte of x or y is a match; the lowest flagged byte is always a true one.
        const std::uint64_t found = (((x - kOnes) & ~x) | ((y - kOnes) & ~y)) & kHighs;
        if (found != 0) {
            if constexpr (std::endian::native == std::endian::little)
                return p + std::countr_zero(found) / 8;
            else
                return p + std::countl_zero(found) / 8;
        }
        p += 8;
    }
    while (p < end && *p != a && *p != b)
        ++p;
    return p;
}

// The UTF-16 of one value's bytes at `out`, as QString::fromUtf8 decodes them; returns its end.
// ASCII (the common case) is widened, cannot hold U+FFFD and needs no decoder.
char16_t* decodeValue(const char* data, qsizetype size, char16_t* out, QStringDecoder& decoder,
                      bool& undecodable) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    unsigned char high = 0;
    for (qsizetype i = 0; i < size; ++i) {
        out[i] = bytes[i];
        high |= bytes[i];
    }
    if (high < 0x80)
        return out + size;
    decoder.resetState();
    auto* const end = reinterpret_cast<char16_t*>(
        decoder.appendToBuffer(reinterpret_cast<QChar*>(out), QByteArrayView(data, size)));
    if (!undecodable && std::find(out, end, char16_t(QChar::ReplacementCharacter)) != end)
        undecodable = true;
    return end;
}

// One record's decoded values back to back, reused from record to record so that a record costs
// no allocation once the buffers have grown to the longest.
class RecordText {
public:
    RecordText()
        : m_data(std::make_unique<char16_t[]>(256))
        , m_capacity(256) {}

    void add(const char* data, qsizetype size, QStringDecoder& decoder, bool& undecodable) {
        // A value never decodes to more UTF-16 units than it has bytes; one more for the decoder.
        reserve(size + 1);
        char16_t* const at = m_data.get() + m_size;
        const qsizetype length = decodeValue(data, size, at, decoder, undecodable) - at;
        m_spans.push_back({m_size, length});
        m_size += length;
    }
    // The null value a delimiter that ends the text leaves after it.
    void addNull() { m_spans.push_back({0, -1}); }
    [[nodiscard]] bool isEmpty() const { return m_spans.empty(); }

    void views(QList<QStringView>& out) const {
        out.clear();
        out.reserve(static_cast<qsizetype>(m_spans.size()));
        for (const auto& [start, length] : m_spans)
            out.append(length < 0 ? QStringView() : QStringView(m_data.get() + start, length));
    }
    void clear() {
        m_size = 0;
        m_spans.clear();
    }

private:
    void reserve(qsizetype more) {
        if (m_capacity - m_size >= more)
            return;
        const qsizetype capacity = std::max(m_capacity * 2, m_size + more);
        auto grown = std::make_unique<char16_t[]>(static_cast<size_t>(capacity));
        std::copy_n(m_data.get(), m_size, grown.get());
        m_data = std::move(grown);
        m_capacity = capacity;
    }

    std::unique_ptr<char16_t[]> m_data;
    qsizetype m_capacity = 0;
    qsizetype m_size = 0;
    std::vector<std::pair<qsizetype, qsizetype>> m_spans; // start and length; -1 for the null value
};

// A record's values as strings of their own (a null view stays a null string).
QStringList ownedValues(const QList<QStringView>& views) {
    QStringList values;
    values.reserve(views.size());
    for (const QStringView view : views)
        values.append(view.toString());
    return values;
}

} // namespace

bool splitDelimitedViews(const QByteArray& utf8, const DelimitedViewSink& sink) {
    const char* p = utf8.constData();
    const char* const end = p + utf8.size();
    const bool hasTab = std::memchr(p, '\t', static_cast<size_t>(utf8.size())) != nullptr;
    const bool hasComma = std::memchr(p, ',', static_cast<size_t>(utf8.size())) != nullptr;
    const char delimiter = hasTab && !hasComma ? '\t' : ',';
    bool undecodable = false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);

    RecordText record;
    QList<QStringView> values;
    const auto endRecord = [&] {
        record.views(values);
        sink(values);
        record.clear();
    };
    // A quoted value's bytes once its quotes are undone: a multi-byte character may be split by a
    // doubled quote, so the value decodes as a whole.
    std::string quoted;
    while (p < end) {
        // One value.
        if (*p == '"') {
            quoted.clear();
            ++p;
            while (p < end) {
                const char* stop = findEither(p, end, '"', '\r');
                quoted.append(p, static_cast<size_t>(stop - p));
                p = stop;
                if (p >= end)
                    break;
                if (*p == '\r') {
                    // CR LF reads as LF; a lone CR stays.
                    if (p + 1 < end && p[1] == '\n') {
                        ++p;
                    } else {
                        quoted.push_back('\r');
                        ++p;
                    }
                    continue;
                }
                if (p + 1 < end && p[1] == '"') {
                    quoted.push_back('"');
                    p += 2;
                    continue;
                }
                ++p; // the closing quote
                break;
            }
            // Anything between the closing quote and the next delimiter stays in the value.
            while (p < end && *p != delimiter && *p != '\n') {
                if (*p == '\r' && p + 1 < end && p[1] == '\n') {
                    ++p;
                    continue;
                }
                quoted.push_back(*p++);
            }
            record.add(quoted.data(), static_cast<qsizetype>(quoted.size()), decoder, undecodable);
        } else {
            const char* stop = findEither(p, end, delimiter, '\n');
            const char* valueEnd = stop;
            if (stop < end && *stop == '\n' && valueEnd > p && valueEnd[-1] == '\r')
                --valueEnd;
            record.add(p, valueEnd - p, decoder, undecodable);
            p = stop;
        }
        if (p >= end)
            break;
        if (*p == delimiter) {
            ++p;
            if (p >= end)
                record.addNull();
            continue;
        }
        ++p; // line feed: the record ends
        endRecord();
    }
    if (!record.isEmpty())
        endRecord();
    return undecodable;
}

bool splitDelimitedText(const QByteArray& utf8, const DelimitedRowSink& sink) {
    return splitDelimitedViews(utf8, [&](const QList<QStringView>& views) { sink(ownedValues(views)); });
}

DelimitedTable parseDelimitedTable(const QByteArray& utf8, bool* hadUndecodable) {
    QList<QStringList> records;
    const bool undecodable = splitDelimitedViews(utf8, [&](const QList<QStringView>& values) {
        for (const QStringView value : values)
            if (!isBlankImportText(value)) {
                records.append(ownedValues(values));
                return;
            }
    });
    if (hadUndecodable != nullptr)
        *hadUndecodable = undecodable;
    DelimitedTable table;
    if (records.isEmpty())
        return table;
    const bool header = looksLikeImportHeader(records[0], records.size() > 1 ? records[1] : QStringList());
    qsizetype columns = 0;
    for (const QStringList& record : records)
        columns = std::max(columns, record.size());
    const ImportHeaders names = uniqueImportHeaders(records[0], columns, header);
    table.rows.reserve(records.size());
    for (qsizetype i = header ? 1 : 0; i < records.size(); ++i) {
        ImportRow row;
        row.reserve(columns);
        for (qsizetype c = 0; c < columns; ++c)
            row.append({names.names[c], c < records[i].size() ? records[i][c] : QString()});
        table.rows.append(std::move(row));
    }
    if (!header)
        table.notices.append(QString::fromUtf8(delimited_text::kNoHeader));
    if (names.changed)
        table.notices.append(QString::fromUtf8(delimited_text::kRenamed));
    return table;
}

WorkbookImport readImportSpreadsheet(const QByteArray& bytes) {
    if (bytes.size() > kDesktopWorkbookCap)
        throw FormatError(delimited_text::kSpreadsheetTooLarge);
    if (isWorkbookBytes(bytes))
        return readWorkbook(bytes);
    if (bytes.size() > kDesktopDelimitedCap)
        throw FormatError(delimited_text::kDelimitedTooLarge);
    bool undecodable = false;
    DelimitedTable table = parseDelimitedTable(bytes, &undecodable);
    WorkbookImport out;
    out.notices = table.notices;
    if (table.rows.size() > kDelimitedRows)
        out.notices.append(QString::fromUtf8(delimited_text::kFirstRowsOnly));
    if (undecodable)
        out.notices.append(QString::fromUtf8(delimited_text::kUndecodable));
    table.rows.resize(std::min(table.rows.size(), kDelimitedRows));
    out.rows = std::move(table.rows);
    return out;
}

WorkbookImport parseGoogleSheetCsv(const QString& csv, const std::optional<QString>& title) {
    DelimitedTable table = parseDelimitedTable(csv.toUtf8());
    WorkbookImport out;
    out.notices = table.notices;
    const QString name = title && !isBlankImportText(*title) ? *title : QStringLiteral("Inventory");
    out.notices.append(QStringLiteral("Google Sheet: ") + name + QStringLiteral("."));
    if (table.rows.size() > kDelimitedRows)
        out.notices.append(QString::fromUtf8(delimited_text::kFirstRowsOnly));
    table.rows.resize(std::min(table.rows.size(), kDelimitedRows));
    out.rows = std::move(table.rows);
    return out;
}

} // namespace dadav
