// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/import/workbook_reader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

namespace dadav {

namespace delimited_text {
inline constexpr const char* kSpreadsheetTooLarge = "Choose a spreadsheet under 40 MB.";
inline constexpr const char* kDelimitedTooLarge =
    "Choose a CSV / TSV under 2 MB or an Excel workbook under 40 MB.";
inline constexpr const char* kFirstRowsOnly = "Only the first 200 data rows are included.";
inline constexpr const char* kUndecodable =
    "Some characters could not be decoded. Export as CSV UTF-8 for accurate text, or use an Excel workbook.";
inline constexpr const char* kNoHeader =
    "Row 1 did not look like headers and was kept as data. Generated column names are shown in the mapping "
    "controls.";
inline constexpr const char* kRenamed =
    "Repeated or blank column names were given unique names so all column values are preserved.";
} // namespace delimited_text

struct DelimitedTable {
    QStringList notices;
    QList<ImportRow> rows;
};

// The values of one record of delimited text.
using DelimitedRowSink = std::function<void(QStringList&& values)>;
// The values of one record as views into the splitter's decoded text, valid during the call only.
using DelimitedViewSink = std::function<void(const QList<QStringView>& values)>;

// Splits UTF-8 text into records: comma- or tab-separated (a tab only when there is a tab and no
// comma), double quotes around values that hold delimiters, line feeds or doubled quotes, CR LF read
// as LF, malformed quoting taken leniently. A byte-order mark that opens the text is dropped; each
// value decodes as QString::fromUtf8 would decode its bytes alone, except that a byte-order mark
// opening a value stays (U+FEFF): malformed UTF-8 becomes U+FFFD. Returns whether any value holds
// U+FFFD.
bool splitDelimitedViews(const QByteArray& utf8, const DelimitedViewSink& sink);
// splitDelimitedViews with each record's values as strings. The strings of one record share one
// block (a string kept keeps its record's text, in a block at most twice its size) and each detaches
// from it when changed. A list the sink leaves holding the only references to that block hands it
// back for the next record.
bool splitDelimitedText(const QByteArray& utf8, const DelimitedRowSink& sink);

// The table of delimited text: blank records dropped, the header decided, one name per column and
// every record as a row under those names.
[[nodiscard]] DelimitedTable parseDelimitedTable(const QByteArray& utf8, bool* hadUndecodable = nullptr);

// A file's bytes as an import: workbooks through readWorkbook, anything else as CSV or TSV text.
[[nodiscard]] WorkbookImport readImportSpreadsheet(const QByteArray& bytes);

// The CSV of a shared online sheet, with its title ("Inventory" when blank).
[[nodiscard]] WorkbookImport parseGoogleSheetCsv(const QString& csv, const std::optional<QString>& title);

} // namespace dadav
