// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/workbook_reader.h"

#include "core/errors/errors.h"
#include "features/import/import_headers.h"
#include "features/import/utf8_text.h"
#include "features/import/workbook_scan.h"
#include "features/import/workbook_xml.h"
#include "features/import/workbook_zip.h"

#include <QArrayData>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace dadav {

namespace {

// Turns an Excel workbook's first worksheet into rows of named values, with the photos anchored to
// them and notices about what was left out. A WorkbookReading follows the workbook to its
// worksheet, loads the shared strings and number formats, and streams the sheet's XML through a
// SheetHandler that passes each row with text to a sink. A quick scanner goes first; if it gives
// up, the full parser starts over and the rows already passed on are not repeated. XML parts go
// through a guard before they are parsed. Photos are read after the rows, since they need the
// worksheet's path and the map from sheet rows to data rows.
constexpr int kLastColumn = 255; // IV: cells beyond column 256 are skipped
// Counts data rows and not the header. The notice in readWorkbook spells out the same number and
// has to change with it.
constexpr int kMaxDataRows = 200;

// Lower case, because readPhotos lowers a path's extension before looking it up here.
const QStringList kPictureExtensions = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                        QStringLiteral("gif"), QStringLiteral("webp")};

// Reads a whole number with optional ASCII white space around it and one leading plus: " +12 "
// gives 12. Empty text, a value beyond 64 bits and trailing characters, as in "12a", give none.
std::optional<std::int64_t> integerOf(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r')))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r')))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character it cannot use, so the end must be compared
    // to tell "12" from "12a".
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// integerOf for what nearly every worksheet holds where it reads a number of its own (a row number,
// a style index, a shared-string index): plain digits, read as they come; anything else goes to
// integerOf.
std::optional<std::int64_t> indexOf(std::string_view text) {
    // For empty text the unsigned size wraps to a huge number, so this one test sends both empty
    // text and more than 18 characters to integerOf. Eighteen digits stay below the 64-bit limit,
    // so the loop needs no overflow check.
    if (text.size() - 1 < 18) {
        std::int64_t value = 0;
        for (const char c : text) {
            // A character below '0' wraps to a large unsigned value, so the single comparison with
            // 9 rejects characters on both sides of the digits.
            const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};
            if (digit > 9)
                return integerOf(text);
            value = value * 10 + digit;
        }
        return value;
    }
    return integerOf(text);
}

// indexOf on the parser's NUL-terminated bytes, without a strlen for plain digits.
std::optional<std::int64_t> indexOf(const char* text) {
    std::int64_t value = 0;
    int digits = 0;
    for (; digits < 18; ++digits) {
        const unsigned digit = static_cast<unsigned char>(text[digits]) - unsigned{'0'};
        if (digit > 9)
            break;
        value = value * 10 + digit;
    }
    // A NUL right after the digits means the text was all digits. An empty text, 19 or more digits
    // or any other character goes back to the start and through integerOf.
    if (digits > 0 && text[digits] == 0)
        return value;
    return integerOf(std::string_view(text));
}

std::optional<std::int64_t> integerOf(const QString& text) {
    return integerOf(text.toStdString());
}

// Reads a decimal with a point and an optional exponent, whatever the locale, since from_chars
// ignores it. Text that is not wholly a number gives none, and the callers then leave the cell as
// written.
std::optional<double> decimalOf(std::string_view text) {
    // Plain digits (a date's serial number among them) that a double holds exactly, as from_chars
    // would read them.
    if (text.size() - 1 < 15) {
        // At most 15 digits, so the value is below 2^53 and converts to a double without rounding.
        // A character that is not a digit drops this attempt, and the untouched text takes the
        // general way below.
        std::int64_t whole = 0;
        size_t i = 0;
        for (; i < text.size(); ++i) {
            const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
            if (digit > 9)
                break;
            whole = whole * 10 + digit;
        }
        if (i == text.size())
            return static_cast<double>(whole);
    }
    while (!text.empty() && (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r')))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r')))
        text.remove_suffix(1);
    // from_chars accepts no plus sign, so one is removed, but not before a minus: "+-5" stays
    // unreadable.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || (ec != std::errc() && ec != std::errc::result_out_of_range) ||
        end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The parser's UTF-8 as text; ASCII (every number) decodes as Latin-1, which is faster.
QString utf8Text(std::string_view utf8) {
    for (const char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80)
            return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    return QString::fromLatin1(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// workbookColumnIndex on the parser's bytes.
int columnIndexOf(const char* reference) {
    // Letters count in base 26 with A as 1, so "AB12" gives 1 * 26 + 2 - 1 = 27 and "IV" gives
    // 255. Reading stops at the row number. No letters, or more than three, give -1, which
    // finishCell treats as a cell to skip.
    int letters = 0;
    int value = 0;
    for (const char* p = reference; *p != 0; ++p) {
        const char c = *p;
        const bool upper = c >= 'A' && c <= 'Z';
        if (!upper && !(c >= 'a' && c <= 'z'))
            break;
        if (++letters > 3)
            return -1;
        value = value * 26 + (upper ? c - 'A' : c - 'a') + 1;
    }
    return letters == 0 ? -1 : value - 1;
}

// Days since 1970-01-01 as a civil date (proleptic Gregorian), YYYY-MM-DD, at `text` (room for 24
// bytes); returns its length.
int civilDateText(std::int64_t days, char* text) {
    // Moves day 0 to 1 March of year 0, so that a leap day falls at the end of a counted year. For
    // 1970-01-01 this gives 719468, which is era 4, day 135080 of it, year 369 of it and day 306
    // of that year.
    days += 719468;
    // An era is 400 years or 146097 days. The shift for negative days makes the division round
    // down and not towards zero.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Day 306 gives month 10 and day 1, which the next lines turn
    // into January.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp + (mp < 10 ? 3 : -9);
    // January and February belong to the counted year that began the March before, so the civil
    // year is one higher: 1969 becomes 1970.
    y += m <= 2 ? 1 : 0;
    // Written by hand: this runs for every date cell of a sheet.
    int n = 0;
    char year[16];
    int yearDigits = 0;
    // Digits come out last first and are turned round below. The loop runs at least four times,
    // which pads a short year with zeros.
    for (std::int64_t v = y; v > 0 || yearDigits < 4; v /= 10)
        year[yearDigits++] = static_cast<char>('0' + v % 10);
    while (yearDigits > 0)
        text[n++] = year[--yearDigits];
    text[n++] = '-';
    text[n++] = static_cast<char>('0' + m / 10);
    text[n++] = static_cast<char>('0' + m % 10);
    text[n++] = '-';
    text[n++] = static_cast<char>('0' + d / 10);
    text[n++] = static_cast<char>('0' + d % 10);
    return n;
}

QString civilDate(std::int64_t days) {
    char text[24];
    // The buffer is filled while the arguments are evaluated, before fromLatin1 reads it.
    return QString::fromLatin1(text, civilDateText(days, text));
}

// How a number format shows a value: as a date, padded to a number of zeros, or as written.
struct CellFormat {
    bool date = false;
    // Zero means no padding. When both fields are set, readNumber tries the date first.
    int zeros = 0;
};

// Decides from the format's id and code how its numbers are shown. It runs several regular
// expressions, so walkRows keeps the result for each id and does not call it for each cell.
CellFormat classifyFormat(int formatId, const QString& code) {
    static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\""));
    static const QRegularExpression escaped(QStringLiteral("\\\\."));
    static const QRegularExpression bracketed(QStringLiteral("\\[[^\\]]*\\]"));
    // Quoted text, escaped characters and brackets are removed first because their letters are not
    // date codes. Without this the d in "[Red]0" would turn a plain number into a date.
    QString stripped = code;
    stripped.remove(quoted);
    stripped.remove(escaped);
    stripped.remove(bracketed);
    CellFormat out;
    // Ids 14 to 22 and 45 to 47 are Excel's built-in date and time formats, which a workbook can
    // use without listing their codes. Other formats count as dates when a y or d is left in the
    // code.
    out.date = (formatId >= 14 && formatId <= 22) || (formatId >= 45 && formatId <= 47) ||
               stripped.contains(u'y', Qt::CaseInsensitive) || stripped.contains(u'd', Qt::CaseInsensitive);
    static const QRegularExpression onlyZeros(QStringLiteral("^0+$"));
    // A code of nothing but zeros pads: "00000" gives 5, while "0.00" gives no padding. The limit
    // of 40 bounds how long a padded text can get.
    if (stripped.size() <= 40 && onlyZeros.match(stripped).hasMatch())
        out.zeros = static_cast<int>(stripped.size());
    return out;
}

// How a number reads under its classified format: as written, as a date (days since 1970-01-01),
// or as a padded integer.
struct NumberReading {
    enum class Kind { AsWritten, Date, Padded };
    Kind kind = Kind::AsWritten;
    std::int64_t days = 0;
    QString padded;
};

NumberReading readNumber(std::string_view utf8, const CellFormat& format, bool date1904) {
    NumberReading out;
    // Most numbers need neither reading, so they leave before any parsing.
    if (!format.date && format.zeros == 0)
        return out;
    const std::optional<double> parsed = decimalOf(utf8);
    if (!parsed)
        return out;
    const double x = *parsed;
    // The upper bound keeps the year at five digits or fewer, which fits the 24-byte buffers of
    // the callers. A negative or larger number is not a date and keeps its written form unless a
    // padding applies.
    if (format.date && std::isfinite(x) && x >= 0 && x < 3'000'000) {
        // 1904-01-01, else 1899-12-31 before serial 60 and 1899-12-30 from it (the 1900 system
        // counts a 29 February 1900 that never was).
        const std::int64_t base = date1904 ? -24107 : (x < 60 ? -25568 : -25569);
        out.kind = NumberReading::Kind::Date;
        // The fraction is the time of day and is dropped. Serial 45292.75 in the 1900 system gives
        // 45292 - 25569 = 19723 days, which is 2024-01-01.
        out.days = base + static_cast<std::int64_t>(std::floor(x));
        return out;
    }
    // Only whole numbers that a double holds exactly become integers.
    if (format.zeros > 0 && std::isfinite(x) && std::floor(x) == x && std::fabs(x) < 9007199254740992.0) {
        const auto whole = static_cast<std::int64_t>(x);
        // The padding covers the digits without the sign: with five zeros 7 becomes "00007" and -7
        // becomes "-00007". A longer number is not cut.
        const QString digits = QString::number(whole < 0 ? -whole : whole).rightJustified(format.zeros, u'0');
        out.kind = NumberReading::Kind::Padded;
        out.padded = whole < 0 ? QLatin1Char('-') + digits : digits;
    }
    return out;
}

// A number under its classified format; none when neither a date nor a padding applies and the
// text stays as written.
std::optional<QString> formattedNumber(std::string_view utf8, const CellFormat& format, bool date1904) {
    // The single-value form of what finishCell does for a numeric cell, used by
    // formatWorkbookCell.
    NumberReading reading = readNumber(utf8, format, date1904);
    switch (reading.kind) {
    case NumberReading::Kind::Date:
        return civilDate(reading.days);
    case NumberReading::Kind::Padded:
        return std::move(reading.padded);
    case NumberReading::Kind::AsWritten:
        break;
    }
    return std::nullopt;
}

struct StyleTable {
    // Codes the workbook defines itself, by number format id. An id without an entry is classified
    // with an empty code.
    QHash<int, QString> codes;
    // One id for each entry of cellXfs, in file order, because a cell's style attribute is a
    // position in that list.
    std::vector<int> cellFormatIds;
};

struct Relationship {
    bool external = false;
    QString target;
    QString type;
};

// Relationships by Id, in first-seen order; a repeated Id replaces the earlier one in place.
using Relationships = std::vector<std::pair<QString, Relationship>>;

// Missing attributes become empty strings, so a broken entry is kept here and fails later where
// its type or target is checked.
Relationships relationshipsOf(const XmlElement& root) {
    Relationships out;
    for (const XmlElement* rel : root.elements(u"Relationship")) {
        const QString id = rel->attribute(u"Id").value_or(QString());
        Relationship value{rel->attribute(u"TargetMode").value_or(QString()).toLower() == u"external",
                           rel->attribute(u"Target").value_or(QString()),
                           rel->attribute(u"Type").value_or(QString())};
        // Replacing in place keeps the order of first sight. That order matters to readPhotos,
        // where the first photo for a row wins.
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& item) { return item.first == id; });
        if (it != out.end())
            it->second = std::move(value);
        else
            out.emplace_back(id, std::move(value));
    }
    return out;
}

// The pointer leads into the given list, so it holds while that list lives unchanged. A missing id
// gives null.
const Relationship* findRelationship(const Relationships& rels, const QString& id) {
    for (const auto& [key, value] : rels)
        if (key == id)
            return &value;
    return nullptr;
}

// The texts of the `t` elements below `element` that no phonetic guide (`rPh`) holds.
void cellTextOf(const XmlElement& element, bool inPhonetic, bool inText, QString& out) {
    // Formatted text is split over several runs, and joining them in order restores it: runs "Tr"
    // and "ail" give "Trail".
    for (const auto& item : element.content) {
        if (!item.element) {
            if (inText && !inPhonetic)
                out += item.text;
            continue;
        }
        const XmlElement& child = *item.element;
        // Both flags are inherited by everything below, so a text element inside a phonetic guide
        // stays out however deep it lies.
        cellTextOf(child, inPhonetic || child.local == u"rPh", inText || child.local == u"t", out);
    }
}

QString cellText(const XmlElement& element) {
    QString out;
    cellTextOf(element, false, false, out);
    return out;
}

// A cell's `t` attribute as far as the reader tells kinds apart; any other value reads as a number.
enum class CellType { Number, SharedText, InlineText, Boolean, Error };

// A formula's text result has the type "str" and falls to Number too. Its text does not parse as a
// number, so it stays as written.
CellType cellTypeOf(const char* type) {
    if (xmlNameIs(type, "s"))
        return CellType::SharedText;
    if (xmlNameIs(type, "inlineStr"))
        return CellType::InlineText;
    if (xmlNameIs(type, "b"))
        return CellType::Boolean;
    if (xmlNameIs(type, "e"))
        return CellType::Error;
    return CellType::Number;
}

// An element's local name against a short literal, by length and bytes.
template <size_t N>
bool isName(std::string_view local, const char (&expected)[N]) {
    // The array's size counts the closing NUL, hence N - 1.
    return local.size() == N - 1 && std::equal(local.begin(), local.end(), expected);
}

// Walks the first worksheet's rows as the parser streams them. Cell texts come from the shared
// strings and the number formats, which must be set before the first row closes.
class SheetHandler final : public XmlStreamHandler {
public:
    // The handler owns none of the tables it points to. They and the sink must outlive the
    // parsing.
    const std::vector<QString>* strings = nullptr;
    const std::vector<CellFormat>* styleFormats = nullptr;
    // Used for a cell without a style or with one outside the table.
    CellFormat defaultFormat;
    bool date1904 = false;
    const WorkbookRowSink* sink = nullptr;
    XmlStreamParser* parser = nullptr;

    // Once false, no more cells are read or rows handed on, but the parser can still run on to
    // find errors in the rest of the XML.
    bool collecting = true;
    std::int64_t skipped = 0;
    std::int64_t formulas = 0;
    // Held here until finishSheet rethrows it, so an error in the worksheet's XML that comes after
    // the bad cell is reported before it.
    std::exception_ptr rowError;

    void start(std::string_view local, const char** attributes) override {
        // Depth is counted even when nothing is collected, so that starts and ends stay paired.
        ++m_depth;
        if (!collecting)
            return;
        if (m_cellDepth >= 0) {
            if (local.size() == 1) {
                // The first v element of a cell holds its value, and later ones are ignored.
                if (local[0] == 'v' && !m_vDone && m_vDepth < 0)
                    m_vDepth = m_depth;
                else if (local[0] == 't')
                    ++m_textOpen;
                else if (local[0] == 'f')
                    m_formula = true;
            } else if (isName(local, "rPh")) {
                ++m_phoneticOpen;
            }
            return;
        }
        if (m_rowDepth >= 0) {
            // A cell must be a direct child of the row. An element named c that is nested deeper
            // in the row is passed over.
            if (m_depth == m_rowDepth + 1 && local.size() == 1 && local[0] == 'c')
                startCell(attributes);
            return;
        }
        if (isName(local, "row")) {
            m_rowDepth = m_depth;
            std::optional<std::int64_t> r;
            for (const char** a = attributes; *a != nullptr; a += 2)
                if (xmlNameIs(a[0], "r"))
                    r = indexOf(a[1]);
            // A row without a number follows the one before it. Counting starts at 0, so a first
            // row without a number becomes row 1.
            m_rowNumber = r ? *r : m_rowNumber + 1;
            m_cells.clear();
            m_pending.clear();
            m_rowText.clear();
            // Makes a first cell without a reference land in column 0, as startCell adds one.
            m_column = -1;
        }
    }

    // Mirrors start, checking the innermost open element first: the cell, its value, its texts,
    // then the row.
    void end(std::string_view local) override {
        if (collecting) {
            if (m_cellDepth >= 0) {
                if (m_depth == m_cellDepth) {
                    finishCell();
                    m_cellDepth = -1;
                } else if (m_depth == m_vDepth) {
                    m_vDepth = -1;
                    m_vDone = true;
                } else if (local.size() == 1 && local[0] == 't') {
                    --m_textOpen;
                } else if (isName(local, "rPh")) {
                    --m_phoneticOpen;
                }
            } else if (m_depth == m_rowDepth) {
                finishRow();
                m_rowDepth = -1;
            }
        }
        // Lowered last, because the comparisons above need the depth of the element that is
        // closing.
        --m_depth;
    }

    // A text can arrive in several pieces, split at entities or chunk borders, so it is appended
    // and read when the cell closes.
    void text(std::string_view utf8) override {
        if (m_cellDepth < 0 || !collecting)
            return;
        if (m_vDepth >= 0)
            m_v.append(utf8);
        // Inline texts obey the same rule as shared strings: inside a text element and outside a
        // phonetic guide.
        if (m_inline && m_textOpen > 0 && m_phoneticOpen == 0)
            m_inlineText.append(utf8);
    }

private:
    void startCell(const char** attributes) {
        m_cellDepth = m_depth;
        m_type = CellType::Number;
        m_style.reset();
        bool hasReference = false;
        for (const char** a = attributes; *a != nullptr; a += 2) {
            const char* name = a[0];
            // The attributes needed here have one-letter names, so longer ones are passed over
            // without a comparison.
            if (name[0] == 0 || name[1] != 0)
                continue;
            if (name[0] == 'r') {
                hasReference = true;
                m_column = columnIndexOf(a[1]);
            } else if (name[0] == 't') {
                m_type = cellTypeOf(a[1]);
            } else if (name[0] == 's') {
                m_style = indexOf(a[1]);
            }
        }
        // A cell without a reference stands right after the previous one. Cells "C2" and then one
        // without a reference fill columns 2 and 3.
        if (!hasReference)
            ++m_column;
        m_inline = m_type == CellType::InlineText;
        m_v.clear();
        m_inlineText.clear();
        m_vDone = false;
        m_vDepth = -1;
        m_textOpen = 0;
        m_phoneticOpen = 0;
        m_formula = false;
    }

    void finishCell() {
        // Covers unreadable references, which are -1, and columns past IV: "IW5" is column 256 and
        // is counted as skipped.
        if (m_column < 0 || m_column > kLastColumn) {
            ++skipped;
            return;
        }
        if (m_type == CellType::SharedText) {
            const std::optional<std::int64_t> index = indexOf(std::string_view(m_v));
            // An index outside the table means that the cell's text is unknown. The reading fails
            // as a whole here, and the unfinished row is not handed on.
            if (!index || *index < 0 || *index >= static_cast<std::int64_t>(strings->size())) {
                rowError = std::make_exception_ptr(FormatError(workbook_text::kBadTextReference));
                collecting = false;
                return;
            }
            placeCell((*strings)[static_cast<size_t>(*index)]);
        } else if (m_inline) {
            placeUtf8(m_inlineText);
        } else if (m_type == CellType::Boolean) {
            placeCell(m_v == "1" ? QStringLiteral("true") : QStringLiteral("false"));
        } else if (m_type == CellType::Error) {
            // An error such as #N/A leaves an empty cell, so it does not enter the import as text
            // but is counted for the notice.
            ++skipped;
            placeCell(QString());
        } else {
            // The style index comes from the file, so it is checked against both ends of the table
            // before use.
            const CellFormat& format =
                m_style && *m_style >= 0 && *m_style < static_cast<std::int64_t>(styleFormats->size())
                    ? (*styleFormats)[static_cast<size_t>(*m_style)]
                    : defaultFormat;
            NumberReading reading = readNumber(m_v, format, date1904);
            if (reading.kind == NumberReading::Kind::Date) {
                char date[24];
                // The date lives in a local buffer, which is fine because placeUtf8 copies or
                // decodes it before returning.
                placeUtf8(std::string_view(date, static_cast<size_t>(civilDateText(reading.days, date))));
            } else if (reading.kind == NumberReading::Kind::Padded) {
                placeCell(std::move(reading.padded));
            } else {
                placeUtf8(m_v);
            }
        }
        // The saved value has been placed by now. Cells that were skipped for their column do not
        // count as formulas.
        if (m_formula)
            ++formulas;
    }

    // Puts a cell's text in its column: `text`, or with `pending`, the text from m_rowText's unit
    // `start` on that finishRow makes a string of.
    void placeCell(QString&& text, bool pending = false, qsizetype start = 0, qsizetype length = 0) {
        // Empty cells are usually left out of the file, so the gap is filled: cells in A and D put
        // empty strings in columns 1 and 2.
        while (m_cells.size() < m_column)
            m_cells.append(QString());
        if (m_cells.size() == m_column) {
            m_cells.append(std::move(text));
        } else {
            // A column read again: its earlier text is replaced.
            m_cells[m_column] = std::move(text);
            // The older text's entry must go as well, or makePendingCells would write it over the
            // new one. This also keeps one entry for each column.
            std::erase_if(m_pending, [&](const PendingCell& cell) { return cell.column == m_column; });
        }
        if (pending)
            m_pending.push_back({m_column, start, length});
    }
    void placeCell(const QString& text) { placeCell(QString(text)); }
    // A cell's UTF-8 text (valid: the part guard passed it) as the parser's text reads with
    // QString::fromUtf8, written to m_rowText when it reads directly (see decodeWellFormedUtf8).
    void placeUtf8(std::string_view utf8) {
        // Kept as an offset because the resize below may move the buffer.
        const auto start = static_cast<qsizetype>(m_rowText.size());
        // A text never decodes to more UTF-16 units than it has bytes; then its NUL.
        m_rowText.resize(m_rowText.size() + utf8.size() + 1);
        const auto* const bytes = reinterpret_cast<const unsigned char*>(utf8.data());
        char16_t* const at = m_rowText.data() + start;
        char16_t* const end = decodeWellFormedUtf8(bytes, bytes + utf8.size(), at);
        if (end == nullptr) {
            // Drops whatever the direct reading had written before it stopped, then the cell takes
            // the full decoder's way.
            m_rowText.resize(static_cast<size_t>(start));
            placeCell(utf8Text(utf8));
            return;
        }
        *end = u'\0';
        // Keeps the text and its NUL and gives back the unused rest, so "Trail" takes six units.
        m_rowText.resize(static_cast<size_t>(end + 1 - m_rowText.data()));
        placeCell(QString(), true, start, end - at);
    }
    // The row's pending texts as strings sharing one block, as the delimited reader's values do.
    void makePendingCells() {
        using Block = QTypedArrayData<char16_t>;
        QString* const cells = m_cells.data();
        // Each of these strings will drop one reference when it dies, so the block's count must
        // equal their number exactly. Empty texts do not use the block.
        const auto shared = std::count_if(m_pending.begin(), m_pending.end(),
                                          [](const PendingCell& cell) { return cell.length > 0; });
        Block* block = nullptr;
        char16_t* text = nullptr;
        if (shared > 0) {
            // One allocation serves the whole row instead of one for each cell. The block is freed
            // when the last string using it goes or detaches.
            std::tie(block, text) = Block::allocate(static_cast<qsizetype>(m_rowText.size()));
            Q_CHECK_PTR(block);
            std::copy(m_rowText.begin(), m_rowText.end(), text);
            // Nothing else sees the block yet.
            block->ref_.storeRelaxed(static_cast<int>(shared));
        }
        // Building a string this way takes over a reference and does not add one, which is why the
        // count was set beforehand.
        for (const PendingCell& cell : m_pending)
            cells[cell.column] = cell.length > 0
                                     ? QString(QString::DataPointer(block, text + cell.start, cell.length))
                                     : QString(QString::DataPointer::fromRawData(&kEmptyText, 0));
        m_pending.clear();
        m_rowText.clear();
    }

    void finishRow() {
        if (!m_pending.empty())
            makePendingCells();
        bool blank = true;
        // A row of blank cells is dropped here, after its number was counted, so the rows below
        // keep their place in the sheet.
        for (const QString& cell : m_cells)
            if (!isBlankImportText(cell)) {
                blank = false;
                break;
            }
        if (blank)
            return;
        const qsizetype width = m_cells.size();
        // Row numbers are handed on from 0, which is how a drawing's anchor counts them too. When
        // the sink answers false, this row has been delivered and no further one will be.
        if (!(*sink)(WorkbookSheetRow{std::move(m_cells), m_rowNumber - 1}))
            collecting = false;
        // The cells were moved away, so the list is set up anew with room for a row as wide as
        // this one.
        m_cells = QStringList();
        m_cells.reserve(width);
    }

    int m_depth = 0;
    // The depth of the open row, or -1 between rows. The cell's and the value's depths below work
    // the same way.
    int m_rowDepth = -1;
    int m_cellDepth = -1;
    std::int64_t m_rowNumber = 0;
    int m_column = -1;
    QStringList m_cells;
    // The cells whose texts wait in m_rowText for the row's end: column, first unit and length.
    struct PendingCell {
        int column;
        qsizetype start;
        qsizetype length;
    };
    std::vector<PendingCell> m_pending;
    std::vector<char16_t> m_rowText;
    // Static, because the empty strings point at it without owning it and outlive the handler.
    static constexpr char16_t kEmptyText = 0;
    CellType m_type = CellType::Number;
    std::optional<std::int64_t> m_style;
    std::string m_v;
    std::string m_inlineText;
    bool m_inline = false;
    // Set when the first value element closes, so that a second one in the same cell is not
    // appended to it.
    bool m_vDone = false;
    int m_vDepth = -1;
    int m_textOpen = 0;
    int m_phoneticOpen = 0;
    bool m_formula = false;
};

// One reading of one workbook, in the reader's order of steps.
class WorkbookReading {
public:
    // Keeps a reference to the bytes and not a copy, so the caller's array must outlive the
    // reading.
    WorkbookReading(const QByteArray& bytes, const WorkbookLimits& limits)
        : m_bytes(bytes)
        , m_limits(limits) {
        // Empty input gets the same error as input over the cap, before the archive is opened.
        if (bytes.isEmpty() || bytes.size() > limits.archiveCap)
            throw FormatError(workbook_text::kTooLarge);
        m_zip = std::make_unique<WorkbookZip>(m_bytes, limits.extractedCap);
    }

    // Steps 2 to 7: the workbook, its first worksheet streamed into `sink`, the strings and styles.
    void walkRows(const WorkbookRowSink& sink, WorkbookSheetScan scan = WorkbookSheetScan::Quick) {
        const auto workbook = readXml(QStringLiteral("xl/workbook.xml"));
        const auto sheets = workbook->elements(u"sheet");
        if (sheets.empty())
            throw FormatError(workbook_text::kNoSheets);
        sheetCount = static_cast<int>(sheets.size());
        firstSheetName = sheets.front()->attribute(u"name").value_or(QStringLiteral("Sheet 1"));

        const auto rels = relationshipsOf(*readXml(QStringLiteral("xl/_rels/workbook.xml.rels")));
        // The attribute is looked up by local name because its namespace prefix is up to the
        // program that wrote the file.
        const std::optional<QString> id = sheets.front()->attributeByLocalName(u"id");
        const Relationship* sheet = id ? findRelationship(rels, *id) : nullptr;
        // Only the first sheet is considered. If it is another kind, such as a chart sheet, the
        // reading stops and does not move on to the next one.
        if (sheet == nullptr || sheet->external || !sheet->type.endsWith(u"/worksheet"))
            throw FormatError(workbook_text::kNoWorksheet);
        // Stored in a member because readPhotos starts from it later.
        worksheetPath = workbookZipPath(QStringLiteral("xl/workbook.xml"), sheet->target);
        // A worksheet within the XML cap is inflated once, held and checked whole before any parser
        // sees it. A larger one (only under lifted limits) is checked chunk by chunk just ahead of
        // the parser, so that it is inflated once and never held whole; the parser still sees no
        // byte the check has not passed.
        const bool checkedWhole = m_zip->expandedSize(worksheetPath) <= kWorkbookXmlPartCap;
        QByteArray sheetXml;
        if (checkedWhole) {
            sheetXml = m_zip->read(worksheetPath, m_limits.xmlPartCap);
            XmlPartGuard guard;
            guard.feed(sheetXml.constData(), sheetXml.size());
            guard.finish();
        }

        // The strings and styles are read now and their failures held back, so that an error of
        // the worksheet's own XML still comes first.
        std::exception_ptr partError;
        std::vector<QString> strings;
        std::vector<CellFormat> styleFormats;
        CellFormat defaultFormat;
        try {
            // Both parts are optional in a workbook. Without shared strings the table is empty,
            // and a cell that refers to one fails in finishCell.
            if (m_zip->contains(QStringLiteral("xl/sharedStrings.xml"))) {
                const auto shared = readXml(QStringLiteral("xl/sharedStrings.xml"));
                // An entry without text still adds an empty string, as cells refer to entries by
                // position.
                for (const XmlElement* si : shared->elements(u"si"))
                    strings.push_back(cellText(*si));
            }
            StyleTable styles;
            if (m_zip->contains(QStringLiteral("xl/styles.xml"))) {
                const auto root = readXml(QStringLiteral("xl/styles.xml"));
                for (const XmlElement* format : root->elements(u"numFmt")) {
                    const std::optional<std::int64_t> formatId =
                        integerOf(format->attribute(u"numFmtId").value_or(QString()));
                    // Checked before the cast, since a value outside int's range would otherwise
                    // turn into some other id.
                    if (formatId && *formatId >= std::numeric_limits<int>::min() &&
                        *formatId <= std::numeric_limits<int>::max())
                        styles.codes.insert(static_cast<int>(*formatId),
                                            format->attribute(u"formatCode").value_or(QString()));
                }
                if (const XmlElement* xfs = root->firstElement(u"cellXfs"))
                    for (const auto& item : xfs->content)
                        if (item.element) {
                            const std::optional<std::int64_t> formatId =
                                integerOf(item.element->attribute(u"numFmtId").value_or(QString()));
                            // An unusable id becomes 0 and is not left out, or all later styles
                            // would move up by one.
                            styles.cellFormatIds.push_back(
                                formatId && *formatId >= std::numeric_limits<int>::min() &&
                                        *formatId <= std::numeric_limits<int>::max()
                                    ? static_cast<int>(*formatId)
                                    : 0);
                        }
            }
            // Many styles share a number format, so each id is classified once.
            QHash<int, CellFormat> byId;
            const auto formatFor = [&](int formatId) {
                if (const auto it = byId.constFind(formatId); it != byId.cend())
                    return *it;
                const CellFormat format = classifyFormat(formatId, styles.codes.value(formatId));
                byId.insert(formatId, format);
                return format;
            };
            for (const int formatId : styles.cellFormatIds)
                styleFormats.push_back(formatFor(formatId));
            // Taken after the styles are read, so a code that the workbook gives to id 0 counts
            // here as well.
            defaultFormat = formatFor(0);
        } catch (...) {
            partError = std::current_exception();
        }
        bool date1904 = false;
        if (const XmlElement* pr = workbook->firstElement(u"workbookPr")) {
            const QString flag = pr->attribute(u"date1904").value_or(QString());
            date1904 = flag == u"1" || flag == u"true";
        }

        // The handler keeps the address of `rows`, so callers must pass a named sink that lives as
        // long as the handler. A temporary would be gone before the first row.
        const auto setUp = [&](SheetHandler& handler, const WorkbookRowSink& rows) {
            handler.strings = &strings;
            handler.styleFormats = &styleFormats;
            handler.defaultFormat = defaultFormat;
            handler.date1904 = date1904;
            handler.sink = &rows;
            // Rows wait for the held-back failure: none is handed on while one is pending.
            handler.collecting = partError == nullptr;
        };
        // Hands the worksheet's bytes to `consume` (false: stop), from the held copy or as they are
        // inflated, each chunk checked before `consume` sees it. False when `consume` stopped.
        const auto feedSheet = [&](const std::function<bool(const char*, std::int64_t)>& consume) {
            if (checkedWhole)
                return consume(sheetXml.constData(), sheetXml.size());
            XmlPartGuard guard;
            bool whole = true;
            m_zip->readInto(worksheetPath, m_limits.xmlPartCap, [&](const char* data, std::int64_t size) {
                guard.feed(data, size);
                // A refusal is raised here, before the chunk reaches `consume`, and not at the end
                // of the part.
                if (guard.refused())
                    guard.finish();
                whole = consume(data, size);
                return whole;
            });
            // When `consume` stopped early, the guard has seen part of the text and cannot judge
            // it as complete.
            if (whole)
                guard.finish();
            return whole;
        };
        // A held-back failure of the strings or styles comes before a bad cell. The counts are
        // taken from the pass that finished, so cells seen by an abandoned quick pass are not
        // counted twice.
        const auto finishSheet = [&](const SheetHandler& handler) {
            if (partError)
                std::rethrow_exception(partError);
            if (handler.rowError)
                std::rethrow_exception(handler.rowError);
            skipped = handler.skipped;
            formulas = handler.formulas;
        };

        std::int64_t handedOn = 0;
        bool lastAnswer = true;
        const WorkbookRowSink counted = [&](WorkbookSheetRow&& row) {
            // Counts what the sink has really received, which is what the second pass needs in
            // order to resume.
            ++handedOn;
            lastAnswer = sink(std::move(row));
            return lastAnswer;
        };
        if (scan == WorkbookSheetScan::Quick) {
            SheetHandler quick;
            setUp(quick, counted);
            XmlStreamScanner scanner(quick);
            // Success takes both the feed and the finish. If either fails, the reading falls
            // through to the parser below.
            if (feedSheet([&](const char* data, std::int64_t size) { return scanner.feed(data, size); }) &&
                scanner.finish()) {
                finishSheet(quick);
                return;
            }
        }
        // The parser reads what the scanner gave up on, from the start again. The rows the scanner
        // handed on come first in the parser's reading too; they are not handed on twice, and the
        // sink's answers to them are repeated.
        std::int64_t replayed = 0;
        // If the scanner handed on three rows, the parser's first two are answered with true, the
        // third with the sink's last answer, and the fourth is the first to reach the sink.
        const WorkbookRowSink resumed = [&](WorkbookSheetRow&& row) {
            if (replayed < handedOn)
                return ++replayed < handedOn || lastAnswer;
            return sink(std::move(row));
        };
        // A new handler, so that depth, row number and counts start from zero with the second
        // pass.
        SheetHandler handler;
        setUp(handler, resumed);
        XmlStreamParser parser(handler);
        handler.parser = &parser;
        (void)feedSheet([&](const char* data, std::int64_t size) {
            parser.feed(data, size, false);
            return true;
        });
        // Tells the parser that the text has ended, so XML that breaks off in the middle is
        // noticed.
        parser.feed(nullptr, 0, true);
        finishSheet(handler);
    }

    // Step 12: photos of the data rows, by data-row index.
    void readPhotos(const std::map<std::int64_t, int>& dataRowOf, std::map<int, EmbeddedImportPhoto>& photos,
                    int& photoSkips) {
        // Needs walkRows to have run, since the worksheet's path is set there.
        const QString relPath = workbookRelPath(worksheetPath);
        if (!m_zip->contains(relPath))
            return;
        Relationships sheetRels;
        // Photos are extra: a failure in them is counted for a notice and does not fail the
        // import.
        try {
            sheetRels = relationshipsOf(*readXml(relPath));
        } catch (const std::exception&) {
            ++photoSkips;
            return;
        }
        // Runs over all drawings of the sheet, so photosCap limits the photos together and not for
        // each drawing.
        std::int64_t taken = 0;
        for (const auto& [relId, rel] : sheetRels) {
            if (!rel.type.endsWith(u"/drawing"))
                continue;
            if (rel.external) {
                ++photoSkips;
                continue;
            }
            try {
                // The target is relative to the worksheet: "../drawings/drawing1.xml" seen from
                // "xl/worksheets/sheet1.xml" is "xl/drawings/drawing1.xml".
                const QString drawingPath = workbookZipPath(worksheetPath, rel.target);
                const auto drawing = readXml(drawingPath);
                const auto drawingRels = relationshipsOf(*readXml(workbookRelPath(drawingPath)));
                std::vector<const XmlElement*> anchors;
                collectAnchors(*drawing, anchors);
                for (const XmlElement* anchor : anchors) {
                    // Taken from the anchor's starting corner, because the closing corner has a
                    // row of its own.
                    const XmlElement* from = anchor->firstChild(u"from");
                    const XmlElement* row = from ? from->firstElement(u"row") : nullptr;
                    const std::optional<std::int64_t> rowNumber =
                        row ? integerOf(row->innerText()) : std::optional<std::int64_t>();
                    const auto dataRow = rowNumber ? dataRowOf.find(*rowNumber) : dataRowOf.end();
                    // A picture on the header, on a blank row or past the row limit belongs to no
                    // data row. It is passed over without being counted as skipped.
                    if (dataRow == dataRowOf.end())
                        continue;
                    const XmlElement* blip = anchor->firstElement(u"blip");
                    const std::optional<QString> embed =
                        blip ? blip->attributeByLocalName(u"embed") : std::nullopt;
                    const Relationship* image = embed ? findRelationship(drawingRels, *embed) : nullptr;
                    // Each data row takes one photo, the first usable one. A further one is
                    // counted as skipped and does not replace it.
                    if (image == nullptr || image->external || !image->type.endsWith(u"/image") ||
                        photos.contains(dataRow->second)) {
                        ++photoSkips;
                        continue;
                    }
                    try {
                        const QString imagePath = workbookZipPath(drawingPath, image->target);
                        const QString extension = imagePath.mid(imagePath.lastIndexOf(u'.') + 1).toLower();
                        // The resolved path must lie in the workbook's media folder and have a
                        // known picture extension before anything is inflated.
                        if (!imagePath.startsWith(u"xl/media/") || !imagePath.contains(u'.') ||
                            !kPictureExtensions.contains(extension)) {
                            ++photoSkips;
                            continue;
                        }
                        QByteArray bytes = m_zip->read(imagePath, m_limits.imageCap);
                        // A photo that would pass the total is left out, but the walk goes on, so
                        // a smaller one after it can still fit.
                        if (taken + bytes.size() > m_limits.photosCap) {
                            ++photoSkips;
                            continue;
                        }
                        taken += bytes.size();
                        photos.emplace(dataRow->second,
                                       EmbeddedImportPhoto{std::move(bytes),
                                                           QStringLiteral("workbook-photo.") + extension});
                    } catch (const std::exception&) {
                        ++photoSkips;
                    }
                }
            } catch (const std::exception&) {
                ++photoSkips;
            }
        }
    }

    // Judged by the entries' names alone; the macro part is not opened.
    [[nodiscard]] bool hasMacros() const {
        for (const QString& name : m_zip->names())
            if (name.endsWith(u"vbaProject.bin"))
                return true;
        return false;
    }

    // These results are filled in by walkRows, the two counts only at its successful end.
    // readWorkbook reads them for the notices.
    int sheetCount = 0;
    QString firstSheetName;
    QString worksheetPath;
    std::int64_t skipped = 0;
    std::int64_t formulas = 0;

private:
    // The order matters: the cap limits what is inflated, and the guard passes the bytes before a
    // tree is built from them.
    std::unique_ptr<XmlElement> readXml(const QString& path) {
        const QByteArray bytes = m_zip->read(path, m_limits.xmlPartCap);
        XmlPartGuard guard;
        guard.feed(bytes.constData(), bytes.size());
        guard.finish();
        return parseXmlPart(bytes);
    }

    // Collects anchors at any depth in document order. The pointers lead into the drawing's tree
    // and are valid while it lives.
    static void collectAnchors(const XmlElement& element, std::vector<const XmlElement*>& out) {
        for (const auto& item : element.content) {
            if (!item.element)
                continue;
            // Matches both oneCellAnchor and twoCellAnchor. An absolute anchor names no row and is
            // left out.
            if (item.element->local.endsWith(u"CellAnchor"))
                out.push_back(item.element.get());
            collectAnchors(*item.element, out);
        }
    }

    const QByteArray& m_bytes;
    WorkbookLimits m_limits;
    std::unique_ptr<WorkbookZip> m_zip;
};

} // namespace

WorkbookLimits WorkbookLimits::lifted() {
    constexpr std::int64_t big = std::int64_t{1} << 40;
    WorkbookLimits limits;
    limits.archiveCap = big;
    // The largest value of a 32-bit size field, about 4 GiB. With this cap a worksheet can exceed
    // what walkRows holds whole and is then read chunk by chunk.
    limits.xmlPartCap = 0xFFFFFFFFll;
    limits.imageCap = 0xFFFFFFFFll;
    limits.extractedCap = big;
    limits.photosCap = big;
    limits.collectedRows = std::numeric_limits<int>::max();
    return limits;
}

QString workbookRelPath(const QString& part) {
    // For "xl/worksheets/sheet1.xml" the result is "xl/worksheets/_rels/sheet1.xml.rels". Without
    // a slash the index is -1, and the whole name goes behind "_rels/".
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

QString workbookZipPath(const QString& holder, const QString& target) {
    // None of these belongs in a part's path: a backslash is no separator here, and a colon would
    // mean a drive or a web address.
    if (target.contains(u'\\') || target.contains(u':') || target.contains(QChar(0)))
        throw FormatError(workbook_text::kInvalidPart);
    QStringList segments;
    // A leading slash starts at the archive's root. Otherwise the path starts in the holder's
    // folder, which is the holder without its last segment.
    if (!target.startsWith(u'/')) {
        segments = holder.split(u'/');
        segments.removeLast();
    }
    for (const QString& segment : target.split(u'/')) {
        if (segment.isEmpty() || segment == u".")
            continue;
        if (segment == u"..") {
            // Climbing above the root is an error and is not cut off at the root.
            if (segments.isEmpty())
                throw FormatError(workbook_text::kInvalidPath);
            segments.removeLast();
        } else {
            segments.append(segment);
        }
    }
    return segments.join(u'/');
}

int workbookColumnIndex(QStringView reference) {
    // The same rules as columnIndexOf, so the two must change together: "C7" gives 2, "7" and
    // "ABCD1" give -1.
    int letters = 0;
    int value = 0;
    for (const QChar c : reference) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')))
            break;
        if (++letters > 3)
            return -1;
        value = value * 26 + ((u >= 'a' ? u - 'a' : u - 'A') + 1);
    }
    return letters == 0 ? -1 : value - 1;
}

QString formatWorkbookCell(const QString& value, int formatId, const QString& formatCode, bool date1904) {
    // Text that is no number, or that neither a date nor a padding fits, comes back unchanged.
    return formattedNumber(value.toStdString(), classifyFormat(formatId, formatCode), date1904)
        .value_or(value);
}

void streamWorkbookRows(const QByteArray& bytes, const WorkbookLimits& limits, const WorkbookRowSink& sink,
                        WorkbookSheetScan scan) {
    // Hands on raw rows, with no header detection, photos, notices or limit of 200. The sink ends
    // the rows by answering false.
    WorkbookReading reading(bytes, limits);
    reading.walkRows(sink, scan);
}

WorkbookImport readWorkbook(const QByteArray& bytes, const WorkbookLimits& limits) {
    WorkbookReading reading(bytes, limits);
    std::vector<WorkbookSheetRow> collected;
    reading.walkRows([&](WorkbookSheetRow&& row) {
        // The row is kept before the limit is checked, so the one that reaches collectedRows is
        // still included.
        collected.push_back(std::move(row));
        return static_cast<int>(collected.size()) < limits.collectedRows;
    });
    // Blank rows do not reach the sink, so a sheet that holds nothing else ends here too.
    if (collected.empty())
        throw FormatError(workbook_text::kNoRows);

    // The second row helps to judge the first. With a single row an empty list takes its place.
    const bool header =
        looksLikeImportHeader(collected[0].cells, collected.size() > 1 ? collected[1].cells : QStringList());
    // The widest row sets the number of columns, so a value beyond the header's last name still
    // gets a column.
    qsizetype columns = 0;
    for (const WorkbookSheetRow& row : collected)
        columns = std::max(columns, row.cells.size());
    const ImportHeaders names = uniqueImportHeaders(collected[0].cells, columns, header);

    WorkbookImport out;
    std::map<std::int64_t, int> dataRowOf;
    const size_t first = header ? 1 : 0;
    for (size_t i = first; i < collected.size() && out.rows.size() < kMaxDataRows; ++i) {
        ImportRow row;
        row.reserve(columns);
        // Shorter rows are filled with empty strings, so all rows have the same columns in the
        // same order.
        for (qsizetype c = 0; c < columns; ++c)
            row.append({names.names[c], c < collected[i].cells.size() ? collected[i].cells[c] : QString()});
        // Links the row's place in the sheet to its place in the import. With a header in sheet
        // row 0 and a blank row 1, the first data row is stored as 2 to 0.
        dataRowOf.emplace(collected[i].sheetRow, static_cast<int>(out.rows.size()));
        out.rows.append(std::move(row));
    }

    int photoSkips = 0;
    // Called after the loop, so photos are matched against the rows that were really taken.
    reading.readPhotos(dataRowOf, out.photosByRow, photoSkips);

    QStringList& n = out.notices;
    n.append(QStringLiteral("First worksheet: ") + reading.firstSheetName + QStringLiteral("."));
    if (names.changed)
        n.append(
            QStringLiteral("Repeated or blank column names were given unique names so all column values are "
                           "preserved."));
    if (reading.sheetCount > 1)
        n.append(QStringLiteral("Other worksheets are not imported. Import them separately."));
    if (!header)
        n.append(QStringLiteral("Row 1 did not look like headers, so it is included as data."));
    // With a header, 201 collected rows make exactly 200 data rows and no notice; the 202nd brings
    // it up.
    if (collected.size() - first > static_cast<size_t>(kMaxDataRows))
        n.append(QStringLiteral("Only the first 200 data rows are included."));
    if (reading.formulas > 0)
        n.append(QStringLiteral("Formulas use their saved values; formulas are not calculated."));
    if (reading.skipped > 0)
        n.append(QString::number(reading.skipped) +
                 QStringLiteral(" error cells or cells beyond column 256 were skipped."));
    if (reading.hasMacros())
        n.append(QStringLiteral("Workbook macros are ignored."));
    if (photoSkips > 0)
        n.append(
            QString::number(photoSkips) +
            QStringLiteral(" unsupported, duplicate or unreadable embedded photos were skipped. Add those "
                           "photos manually after import."));
    // Added even when the count is 0, so the member learns that linked images were not looked at.
    n.append(
        QString::number(out.photosByRow.size()) +
        QStringLiteral(" embedded photos found for these rows. Linked images and in-cell IMAGE formulas are "
                       "not imported."));
    return out;
}

} // namespace dadav
