// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/delimited_reader.h"

#include "core/errors/errors.h"
#include "desktop/files/desktop_file.h"
#include "features/import/import_headers.h"

#include <cstring>

namespace dadav {

namespace {

constexpr qsizetype kDelimitedRows = 200;

QString decodeLenient(const char* data, qsizetype size, bool& undecodable) {
    // ASCII (the common case) decodes as Latin-1, faster, and cannot hold U+FFFD.
    bool ascii = true;
    for (qsizetype i = 0; i < size && ascii; ++i)
        ascii = static_cast<unsigned char>(data[i]) < 0x80;
    if (ascii)
        return QString::fromLatin1(data, size);
    QString text = QString::fromUtf8(data, size);
    if (!undecodable && text.contains(QChar(QChar::ReplacementCharacter)))
        undecodable = true;
    return text;
}

} // namespace

bool splitDelimitedText(const QByteArray& utf8, const DelimitedRowSink& sink) {
    const char* p = utf8.constData();
    const char* const end = p + utf8.size();
    const bool hasTab = std::memchr(p, '\t', static_cast<size_t>(utf8.size())) != nullptr;
    const bool hasComma = std::memchr(p, ',', static_cast<size_t>(utf8.size())) != nullptr;
    const char delimiter = hasTab && !hasComma ? '\t' : ',';
    bool undecodable = false;

    QStringList values;
    std::string quoted;
    while (p < end) {
        // One value.
        if (*p == '"') {
            quoted.clear();
            ++p;
            while (p < end) {
                const char* stop = p;
                while (stop < end && *stop != '"' && *stop != '\r')
                    ++stop;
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
            values.append(decodeLenient(quoted.data(), static_cast<qsizetype>(quoted.size()), undecodable));
        } else {
            const char* stop = p;
            while (stop < end && *stop != delimiter && *stop != '\n')
                ++stop;
            const char* valueEnd = stop;
            if (stop < end && *stop == '\n' && valueEnd > p && valueEnd[-1] == '\r')
                --valueEnd;
            values.append(decodeLenient(p, valueEnd - p, undecodable));
            p = stop;
        }
        if (p >= end)
            break;
        if (*p == delimiter) {
            ++p;
            if (p >= end)
                values.append(QString());
            continue;
        }
        ++p; // line feed: the record ends
        sink(std::move(values));
        values = QStringList();
    }
    if (!values.isEmpty())
        sink(std::move(values));
    return undecodable;
}

DelimitedTable parseDelimitedTable(const QByteArray& utf8, bool* hadUndecodable) {
    QList<QStringList> records;
    const bool undecodable = splitDelimitedText(utf8, [&](QStringList&& values) {
        for (const QString& value : values)
            if (!isBlankImportText(value)) {
                records.append(std::move(values));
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
