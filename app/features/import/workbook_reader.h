// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace dadav {

// A photo embedded in a workbook: the stored image file as it is, and "workbook-photo." + its
// lower-case extension.
struct EmbeddedImportPhoto {
    QByteArray bytes;
    QString fileName;
    friend bool operator==(const EmbeddedImportPhoto&, const EmbeddedImportPhoto&) = default;
};

// One data row: column name to cell text, one entry per column in column order.
using ImportRow = QList<std::pair<QString, QString>>;

// What a reader made of a file: at most 200 data rows, the photos of those rows by row index, and
// the notices that tell the member what was read and what was left out.
struct WorkbookImport {
    QList<ImportRow> rows;
    std::map<int, EmbeddedImportPhoto> photosByRow;
    QStringList notices;
};

namespace workbook_text {
inline constexpr const char* kTooLarge = "Choose an Excel workbook under 40 MB.";
inline constexpr const char* kNoSheets = "The workbook has no sheets.";
inline constexpr const char* kNoWorksheet = "The first worksheet could not be read.";
inline constexpr const char* kBadTextReference = "Invalid workbook text reference.";
inline constexpr const char* kNoRows = "No rows found in the first worksheet.";
inline constexpr const char* kInvalidPart = "Invalid workbook part.";
inline constexpr const char* kInvalidPath = "Invalid workbook path.";
} // namespace workbook_text

// The reader's limits. An import uses the defaults; a benchmark lifts them.
struct WorkbookLimits {
    std::int64_t archiveCap = 41'943'040;   // 40 MiB
    std::int64_t xmlPartCap = 8'388'608;    // 8 MiB
    std::int64_t imageCap = 12'582'912;     // 12 MiB
    std::int64_t extractedCap = 67'108'864; // 64 MiB
    std::int64_t photosCap = 41'943'040;    // 40 MiB
    int collectedRows = 202;                // 200 data rows, a header and one that shows more exist

    [[nodiscard]] static WorkbookLimits lifted();
};

// A non-blank row of the first worksheet as it streams: cell texts by column, and its row number
// minus one.
struct WorkbookSheetRow {
    QStringList cells;
    std::int64_t sheetRow = 0;
};
// Receives rows in sheet order; returns false to stop collecting.
using WorkbookRowSink = std::function<bool(WorkbookSheetRow&&)>;

// The first worksheet of an Excel workbook as rows of text, with its photos and notices. Failures
// are FormatErrors carrying the archive's, the reader's, the UTF-8 decoder's or the XML parser's
// sentence.
[[nodiscard]] WorkbookImport readWorkbook(const QByteArray& bytes, const WorkbookLimits& limits = {});

// How the first worksheet's XML is read: by the quick scanner, which hands the worksheet to the XML
// parser on anything it does not fully understand, or by the parser alone. Both give the same rows
// and the same errors; tests compare them.
enum class WorkbookSheetScan { Quick, ParserOnly };

// The non-blank rows of the first worksheet, handed to `sink` as they stream (no photos, no
// notices), under the same checks as readWorkbook.
void streamWorkbookRows(const QByteArray& bytes, const WorkbookLimits& limits, const WorkbookRowSink& sink,
                        WorkbookSheetScan scan = WorkbookSheetScan::Quick);

// The archive path of a relationship target written in the part at `holder`.
[[nodiscard]] QString workbookZipPath(const QString& holder, const QString& target);
// The relationships part of a part: its folder, "_rels/", its file name and ".rels".
[[nodiscard]] QString workbookRelPath(const QString& part);
// Zero-based column of a cell reference ("A1" 0, "IV9" 255); -1 without 1 to 3 leading letters.
[[nodiscard]] int workbookColumnIndex(QStringView reference);
// A number cell's text under its number format: dates as YYYY-MM-DD, zero-only codes padded.
[[nodiscard]] QString formatWorkbookCell(const QString& value, int formatId, const QString& formatCode,
                                         bool date1904);

} // namespace dadav
