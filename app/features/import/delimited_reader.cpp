// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/delimited_reader.h"

#include "core/errors/errors.h"
#include "desktop/files/desktop_file.h"
#include "features/import/import_headers.h"
#include "features/import/utf8_text.h"

#include <QArrayData>
#include <QStringDecoder>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dadav {

namespace {

constexpr qsizetype kDelimitedRows = 200;

// How far a value's widening may write past its last unit: whole 16-byte blocks are stored.
constexpr qsizetype kWidenSlack = 16;

// The first byte in [p, end) that is `a` or `b`; `end` when there is none.
const char* findEither(const char* p, const char* const end, char a, char b) {
#if defined(__SSE2__)
    const __m128i aa = _mm_set1_epi8(a);
    const __m128i bb = _mm_set1_epi8(b);
    while (end - p >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int found =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, aa), _mm_cmpeq_epi8(block, bb)));
        if (found != 0)
            return p + std::countr_zero(static_cast<unsigned>(found));
        p += 16;
    }
#else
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
#endif
    while (p < end && *p != a && *p != b)
        ++p;
    return p;
}

// Widens the ASCII bytes of [data, data + size) to `out`, where kWidenSlack units past the value
// may be written; bytes up to `readable` may be read. Returns how many leading bytes are ASCII
// (and widened): `size` when all of them are.
inline qsizetype widenAscii(const char* data, qsizetype size, const char* readable, char16_t* out) {
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (i < size && readable - (data + i) >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(block, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(block, zero));
        const qsizetype inValue = std::min<qsizetype>(16, size - i);
        const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(block)) & ((1u << inValue) - 1);
        if (high != 0)
            return i + std::countr_zero(high);
        i += inValue;
    }
#else
    (void)readable;
#endif
    for (; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (byte >= 0x80)
            return i;
        out[i] = byte;
    }
    return size;
}

// decodeValue past the value's first `ascii` bytes, which are ASCII and widened: the rest read
// directly when well formed, else by the decoder.
Q_NEVER_INLINE char16_t* decodeRest(const char* data, qsizetype size, qsizetype ascii, char16_t* out,
                                    QStringDecoder& decoder, bool& undecodable) {
    const auto* const bytes = reinterpret_cast<const unsigned char*>(data);
    if (char16_t* const end = decodeWellFormedUtf8(bytes + ascii, bytes + size, out + ascii))
        return end;
    decoder.resetState();
    auto* const end = reinterpret_cast<char16_t*>(
        decoder.appendToBuffer(reinterpret_cast<QChar*>(out), QByteArrayView(data, size)));
    if (!undecodable && std::find(out, end, char16_t(QChar::ReplacementCharacter)) != end)
        undecodable = true;
    return end;
}

// The UTF-16 of one value's bytes at `out`, as QString::fromUtf8 decodes them but for a leading
// byte-order mark, which stays; returns its end.
// ASCII (the common case) is widened and well-formed text read directly: neither can hold U+FFFD
// nor needs the decoder.
inline char16_t* decodeValue(const char* data, qsizetype size, const char* readable, char16_t* out,
                             QStringDecoder& decoder, bool& undecodable) {
    const qsizetype ascii = widenAscii(data, size, readable, out);
    if (ascii == size)
        return out + size;
    return decodeRest(data, size, ascii, out, decoder, undecodable);
}

using Block = QTypedArrayData<char16_t>;

// When the strings of `values` hold every reference to the block of the first of them that has one,
// lets go of them without touching its count and returns the block, free for the next record to
// fill: it saves the next record an allocation and `values` a count change per string. nullptr when
// anything else may still read the block.
Block* takeSoleBlock(QStringList& values) {
    if (values.isEmpty() || !values.isDetached())
        return nullptr;
    Block* sole = nullptr;
    qsizetype holders = 0;
    for (const QString& value : std::as_const(values)) {
        Block* const block = value.data_ptr().d;
        if (sole == nullptr)
            sole = block;
        holders += block != nullptr && block == sole;
    }
    if (sole == nullptr || sole->ref_.loadAcquire() != holders)
        return nullptr;
    for (QString& value : values)
        if (value.data_ptr().d == sole)
            value.data_ptr().d = nullptr;
    return sole;
}

// A value of a record: where its units start in the record's text, and how many there are (-1 for
// the null value).
struct ValueSpan {
    qsizetype start;
    qsizetype length;
};

// One record's decoded values back to back, each followed by a NUL as a QString's text is, in a
// block that a record's strings can take as it is. The block serves record after record until it
// is handed out, and a handed-out block the strings give back serves again, so that a record costs
// no allocation and no copy once the block has grown to the longest.
class RecordText {
public:
    RecordText() = default;
    RecordText(const RecordText&) = delete;
    RecordText& operator=(const RecordText&) = delete;
    ~RecordText() {
        release(m_block);
        release(m_spare);
    }

    // Bytes up to `readable` may be read past the value.
    Q_ALWAYS_INLINE void add(const char* data, qsizetype size, const char* readable, QStringDecoder& decoder,
                             bool& undecodable) {
        // A value never decodes to more UTF-16 units than it has bytes; then its NUL and the room
        // the widening and the decoder write past it.
        reserve(size + 1 + kWidenSlack);
        char16_t* const at = m_data + m_size;
        commit(decodeValue(data, size, readable, at, decoder, undecodable) - at);
    }
    // A quoted value from just after its opening quote that its first quote does not close, read in
    // place: its runs between doubled quotes and line ends decoded one after another, each ASCII or
    // well formed on its own (what decodeWellFormedUtf8 reads), which then decode as their bytes joined
    // would. Returns where the value ends, past its closing quote or at the line feed of a CR LF
    // after it; nullptr, with nothing added, when the value holds anything else (a character split
    // by a quote, text after the closing quote, no closing quote), for the caller to read whole.
    const char* addQuotedRuns(const char* p, const char* const end, char delimiter) {
        qsizetype length = 0; // the value's units so far, from m_data + m_size
        for (;;) {
            const char* const stop = findEither(p, end, '"', '\r');
            if (stop == end)
                return nullptr;
            const qsizetype size = stop - p;
            // The run, then a quote or CR and the value's NUL.
            reserve(length + size + 2 + kWidenSlack, length);
            char16_t* const at = m_data + m_size + length;
            const qsizetype ascii = widenAscii(p, size, end, at);
            if (ascii == size) {
                length += size;
            } else {
                const auto* const bytes = reinterpret_cast<const unsigned char*>(p);
                char16_t* const runEnd = decodeWellFormedUtf8(bytes + ascii, bytes + size, at + ascii);
                if (runEnd == nullptr)
                    return nullptr;
                length += runEnd - at;
            }
            p = stop;
            if (*p == '\r') {
                // CR LF reads as LF; a lone CR stays.
                if (p + 1 == end || p[1] != '\n')
                    m_data[m_size + length++] = u'\r';
                ++p;
                continue;
            }
            if (p + 1 < end && p[1] == '"') {
                m_data[m_size + length++] = u'"';
                p += 2;
                continue;
            }
            const char* const after = p + 1;
            if (after == end || *after == delimiter || *after == '\n') {
                commit(length);
                return after;
            }
            if (*after == '\r' && after + 1 < end && after[1] == '\n') {
                commit(length);
                return after + 1;
            }
            return nullptr;
        }
    }
    // The null value a delimiter that ends the text leaves after it.
    void addNull() { m_spans.push_back({0, -1}); }
    [[nodiscard]] bool isEmpty() const { return m_spans.empty(); }

    void views(QList<QStringView>& out) const {
        out.resize(static_cast<qsizetype>(m_spans.size()));
        QStringView* view = out.data();
        for (const auto& [start, length] : m_spans)
            *view++ = length < 0 ? QStringView() : QStringView(m_data + start, length);
    }
    [[nodiscard]] bool isBlank() const {
        return std::all_of(m_spans.begin(), m_spans.end(), [&](const ValueSpan& span) {
            return isBlankImportText(span.length < 0 ? QStringView()
                                                     : QStringView(m_data + span.start, span.length));
        });
    }
    // The values as strings in `out` (a list of its own, emptied or of any earlier record), one for
    // each: a null value stays a null string. The non-empty ones share one block, as strings whose
    // text starts inside it: the block's count is theirs, so it lives while any of them does, and a
    // string changed while it is shared detaches as any other. With `handOut`, that block is the
    // record's own when the values fill at least half of it (giveBack may return it); otherwise a
    // block of the values' size, the spare one when it is large enough.
    void strings(QStringList& out, bool handOut) {
        const auto count = static_cast<qsizetype>(m_spans.size());
        // Room first: once the block is counted, nothing may throw.
        out.resize(count);
        QString* value = out.data();
        const auto shared = std::count_if(m_spans.begin(), m_spans.end(),
                                          [](const ValueSpan& span) { return span.length > 0; });
        Block* block = nullptr;
        char16_t* text = nullptr;
        if (shared > 0) {
            if (handOut && 2 * m_size >= m_capacity) {
                block = std::exchange(m_block, nullptr);
                text = std::exchange(m_data, nullptr);
                m_nextCapacity = std::exchange(m_capacity, 0);
            } else {
                if (m_spare != nullptr && m_spare->constAllocatedCapacity() >= m_size) {
                    block = std::exchange(m_spare, nullptr);
                    block->flags = {};
                    text = Block::dataStart(block, alignof(Block::AlignmentDummy));
                } else {
                    std::tie(block, text) = Block::allocate(m_size);
                    Q_CHECK_PTR(block);
                }
                std::copy_n(m_data, m_size, text);
            }
            // Nothing else sees the block yet.
            block->ref_.storeRelaxed(static_cast<int>(shared));
        }
        for (const auto& [start, length] : m_spans) {
            if (length > 0)
                *value = QString(QString::DataPointer(block, text + start, length));
            else if (length == 0)
                *value = QString(QString::DataPointer::fromRawData(&kEmpty, 0));
            else
                *value = QString();
            ++value;
        }
    }
    // A block that the strings of a record gave back whole (see takeSoleBlock): the record's own
    // again when it has none, else the spare one.
    void giveBack(Block* block) {
        if (block == nullptr)
            return;
        if (m_block == nullptr) {
            m_block = block;
            block->flags = {};
            m_data = Block::dataStart(block, alignof(Block::AlignmentDummy));
            m_capacity = block->constAllocatedCapacity();
        } else {
            release(std::exchange(m_spare, block));
        }
    }
    void clear() {
        m_size = 0;
        m_spans.clear();
    }

private:
    // The first block's size; it grows to the longest record, and one made after a block was handed
    // out has that one's size.
    static constexpr qsizetype kFirstCapacity = 64;
    static constexpr char16_t kEmpty = 0;

    static void release(Block* block) {
        if (block != nullptr)
            Block::deallocate(block);
    }

    // Ends the value whose `length` units stand at the end of the text.
    Q_ALWAYS_INLINE void commit(qsizetype length) {
        m_data[m_size + length] = u'\0';
        m_spans.push_back({m_size, length});
        m_size += length + 1;
    }

    // Room for `more` units past the record's values, of which the first `pending` (a value being
    // read) are kept.
    void reserve(qsizetype more, qsizetype pending = 0) {
        if (m_capacity - m_size >= more)
            return;
        const qsizetype capacity =
            std::max(m_block != nullptr ? m_capacity * 2 : m_nextCapacity, m_size + more);
        auto [block, data] = Block::allocate(capacity);
        Q_CHECK_PTR(block);
        if (m_size + pending > 0)
            std::copy_n(m_data, m_size + pending, data);
        release(std::exchange(m_block, block));
        m_data = data;
        m_capacity = block->constAllocatedCapacity();
    }

    Block* m_block = nullptr; // the record's text, or none before the first value and once handed out
    char16_t* m_data = nullptr;
    qsizetype m_capacity = 0;
    qsizetype m_size = 0;
    qsizetype m_nextCapacity = kFirstCapacity; // of a block made when there is none
    std::vector<ValueSpan> m_spans;
    Block* m_spare = nullptr; // a block given back while the record had its own
};

// The delimiter of the text: a tab only when there is a tab and no comma.
char delimiterOf(const QByteArray& utf8) {
    const char* const begin = utf8.constData();
    const char* const end = begin + utf8.size();
    const char* const first = findEither(begin, end, ',', '\t');
    if (first == end || *first == ',')
        return ',';
    return std::memchr(first, ',', static_cast<size_t>(end - first)) != nullptr ? ',' : '\t';
}

// Splits the text into records, handing each to `onRecord` as a RecordText, valid during the call.
template <typename OnRecord>
bool splitRecords(const QByteArray& utf8, const OnRecord& onRecord) {
    const char* p = utf8.constData();
    const char* const end = p + utf8.size();
    const char delimiter = delimiterOf(utf8);
    bool undecodable = false;
    // A byte-order mark marks the file, not its first value; one that begins any value is that
    // value's own text, and the decoder keeps it, so that a value reads back as it was written.
    if (utf8.startsWith("\xEF\xBB\xBF"))
        p += 3;
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);

    RecordText record;
    const auto endRecord = [&] {
        onRecord(record);
        record.clear();
    };
    // A quoted value's bytes once its quotes are undone, where it is not read in place: a multi-byte
    // character may be split by a doubled quote, so the value decodes as a whole.
    std::string quoted;
    while (p < end) {
        // One value.
        if (*p == '"') {
            ++p;
            const char* stop = findEither(p, end, '"', '\r');
            // The common case: closed by a quote that a delimiter, line end or the end of the text
            // follows, the value's bytes read where they are.
            if (stop < end && *stop == '"' &&
                (stop + 1 == end || stop[1] == delimiter || stop[1] == '\n' ||
                 (stop[1] == '\r' && stop + 2 < end && stop[2] == '\n'))) {
                record.add(p, stop - p, end, decoder, undecodable);
                p = stop + 1;
                if (p < end && *p == '\r')
                    ++p;
            } else if (const char* const next = record.addQuotedRuns(p, end, delimiter)) {
                p = next;
            } else {
                quoted.clear();
                while (true) {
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
                    } else if (p + 1 < end && p[1] == '"') {
                        quoted.push_back('"');
                        p += 2;
                    } else {
                        ++p; // the closing quote
                        break;
                    }
                    stop = findEither(p, end, '"', '\r');
                }
                // Anything between the closing quote and the next delimiter stays in the value.
                while (p < end && *p != delimiter && *p != '\n') {
                    if (*p == '\r' && p + 1 < end && p[1] == '\n') {
                        ++p;
                        continue;
                    }
                    quoted.push_back(*p++);
                }
                const char* const bytes = quoted.data();
                const auto size = static_cast<qsizetype>(quoted.size());
                record.add(bytes, size, bytes + size, decoder, undecodable);
            }
        } else {
            const char* stop = findEither(p, end, delimiter, '\n');
            const char* valueEnd = stop;
            if (stop < end && *stop == '\n' && valueEnd > p && valueEnd[-1] == '\r')
                --valueEnd;
            record.add(p, valueEnd - p, end, decoder, undecodable);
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

} // namespace

bool splitDelimitedViews(const QByteArray& utf8, const DelimitedViewSink& sink) {
    QList<QStringView> values;
    return splitRecords(utf8, [&](RecordText& record) {
        record.views(values);
        sink(values);
    });
}

bool splitDelimitedText(const QByteArray& utf8, const DelimitedRowSink& sink) {
    QStringList values;
    return splitRecords(utf8, [&](RecordText& record) {
        // A list the sink left where it was, and no one else holds, keeps its room for the next
        // record, and gives its block back.
        if (!values.isDetached())
            values = QStringList();
        record.strings(values, true);
        sink(std::move(values));
        record.giveBack(takeSoleBlock(values));
    });
}

DelimitedTable parseDelimitedTable(const QByteArray& utf8, bool* hadUndecodable) {
    QList<QStringList> records;
    const bool undecodable = splitRecords(utf8, [&](RecordText& record) {
        if (!record.isBlank())
            record.strings(records.emplaceBack(), false);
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
        QStringList& record = records[i];
        ImportRow row;
        row.reserve(columns);
        for (qsizetype c = 0; c < columns; ++c)
            row.append({names.names[c], c < record.size() ? std::move(record[c]) : QString()});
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
