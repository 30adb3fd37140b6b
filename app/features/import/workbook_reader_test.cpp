// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/workbook_reader.h"

#include "core/errors/errors.h"
#include "features/import/workbook_xml.h"
#include "features/import/workbook_zip.h"
#include "testing/test_workbook.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::buildWorkbook;
using test::inlineSheetXml;
using test::sheetXmlWithData;
using test::TestWorkbook;

// Checks workbook reading by building small workbooks in memory, passing them to readWorkbook or
// streamWorkbookRows and comparing the rows, notices, photos or refusal text that come back.
// Fields set on a TestWorkbook become archive bytes in buildWorkbook, so changing one field
// isolates one condition. The path, column and number-format helpers and XmlPartGuard are called
// directly. Tests share nothing but the constant below and can run in any order. Notices are
// compared as full sentences, so rewording one in the reader means changing it here too.
const QByteArray kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Turns a refusal into its sentence so that it can be compared as data. An empty result means the
// workbook was accepted; an exception that is not a FormatError is not caught here and fails the
// calling test.
std::string readRefusal(const QByteArray& bytes) {
    try {
        (void)readWorkbook(bytes);
    } catch (const FormatError& error) {
        return error.what();
    }
    return {};
}

QStringList valuesOf(const ImportRow& row) {
    QStringList out;
    for (const auto& [name, value] : row)
        out.append(value);
    return out;
}

QStringList namesOf(const ImportRow& row) {
    QStringList out;
    for (const auto& [name, value] : row)
        out.append(name);
    return out;
}

// Puts the header Brand, Model in front of the given rows, so dataRows[0] is the second sheet row
// but result.rows[0] once read. Other fields keep their defaults, which lets a test spoil one part
// of an otherwise readable workbook.
TestWorkbook headerAnd(const QList<QList<QByteArray>>& dataRows) {
    QList<QList<QByteArray>> rows = {{"Brand", "Model"}};
    rows.append(dataRows);
    TestWorkbook w;
    w.sheetXml = inlineSheetXml(rows);
    return w;
}

TEST(WorkbookReaderTest, ReadsRowsUnderTheirHeaders) {
    const WorkbookImport result = readWorkbook(buildWorkbook(headerAnd({{"Acme", "Trail"}, {"Bolt", ""}})));
    ASSERT_EQ(result.rows.size(), 2);
    EXPECT_EQ(namesOf(result.rows[0]), QStringList({u"Brand"_s, u"Model"_s}));
    EXPECT_EQ(valuesOf(result.rows[0]), QStringList({u"Acme"_s, u"Trail"_s}));
    // An empty cell keeps its entry with empty text, so each row has as many entries as there are
    // columns.
    EXPECT_EQ(valuesOf(result.rows[1]), QStringList({u"Bolt"_s, u""_s}));
    // Comparing the whole list also proves that no other notice appears. The photo sentence is
    // expected even when the count is 0.
    EXPECT_EQ(
        result.notices,
        QStringList(
            {u"First worksheet: Inventory."_s,
             u"0 embedded photos found for these rows. Linked images and in-cell IMAGE formulas are not imported."_s}));
    EXPECT_TRUE(result.photosByRow.empty());
}

TEST(WorkbookReaderTest, EveryRefusalFromTheSmallestFileThatCausesIt) {
    struct Case {
        const char* what;
        QByteArray bytes;
        std::string message;
    };
    TestWorkbook doctypeStrings = headerAnd({{"a", "b"}});
    doctypeStrings.sharedStringsXml = "<!DOCTYPE sst [<!ENTITY e \"x\">]><sst/>";
    // The declaration is written inside an XML comment, with white space after "<!" and in mixed
    // case. It must still be refused, so the check works on the raw bytes and not on what an XML
    // parser would report.
    TestWorkbook spacedEntity = headerAnd({{"a", "b"}});
    spacedEntity.sharedStringsXml = "<sst><!-- <! \n\t eNtItY --></sst>";
    TestWorkbook noSheets;
    noSheets.sheetNames = {};
    // The worksheet XML itself is readable here; only the relationship type differs, so the
    // refusal must come from that type.
    TestWorkbook chart = headerAnd({{"a", "b"}});
    chart.firstSheetType = kRel + "chartsheet";
    TestWorkbook badReference;
    // Five shared strings give the indexes 0 to 4, so the reference to 7 has no text and the whole
    // read is refused instead of the cell being left empty.
    badReference.sheetXml = sheetXmlWithData("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>");
    badReference.sharedStringsXml =
        "<sst><si><t>a</t></si><si><t>b</t></si><si><t>c</t></si><si><t>d</t></si>"
        "<si><t>e</t></si></sst>";
    // One row holds only spaces and the other has no cells. Both count as blank, which leaves no
    // row at all.
    TestWorkbook blankRows;
    blankRows.sheetXml =
        sheetXmlWithData("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>  </t></is></c></row>"
                         "<row r=\"2\"/>");
    // 0xE9 opens a three-byte UTF-8 sequence, but '<' follows where a continuation byte is needed.
    TestWorkbook invalidUtf8 = headerAnd({{"a", "b"}});
    invalidUtf8.sharedStringsXml = "<sst><si><t>\xE9</t></si></sst>";

    // A ZIP archive ends with its directory's end record, so dropping the last 5 bytes damages the
    // record a reader needs to find the parts.
    const QByteArray truncated = buildWorkbook(headerAnd({{"a", "b"}}));
    // 41'943'041 bytes is the default archiveCap plus one. Empty input shares the size sentence.
    // In the last case the default TestWorkbook still names a sheet but has no XML for it, so the
    // refusal is the archive's sentence and not the one for a workbook without sheets.
    const std::vector<Case> cases = {
        {"empty", QByteArray(), workbook_text::kTooLarge},
        {"over 40 MiB", QByteArray(41'943'041, 'P'), workbook_text::kTooLarge},
        {"cut short", truncated.left(truncated.size() - 5), workbook_zip_text::kInvalidArchive},
        {"doctype in shared strings", buildWorkbook(doctypeStrings), kWorkbookDeclarationsText},
        {"entity with white space and case", buildWorkbook(spacedEntity), kWorkbookDeclarationsText},
        {"no sheets", buildWorkbook(noSheets), workbook_text::kNoSheets},
        {"chart sheet first", buildWorkbook(chart), workbook_text::kNoWorksheet},
        {"text reference out of range", buildWorkbook(badReference), workbook_text::kBadTextReference},
        {"only blank rows", buildWorkbook(blankRows), workbook_text::kNoRows},
        {"missing worksheet", buildWorkbook(TestWorkbook{}), workbook_zip_text::kUnreadablePart},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readRefusal(c.bytes), c.message) << c.what;
    // Only the presence of a refusal is checked, because its wording belongs to the UTF-8 decoder.
    EXPECT_NE(readRefusal(buildWorkbook(invalidUtf8)), "");
}

// Both parts are bad, so the sentence that comes out shows which one is judged first. The cell
// refers to shared string 0, yet the unclosed row must be reported before the DOCTYPE in the
// shared strings.
TEST(WorkbookReaderTest, WorksheetXmlErrorsComeBeforeSharedStringRefusals) {
    TestWorkbook w;
    w.sheetXml = sheetXmlWithData("<row><c t=\"s\"><v>0</v></c>"); // not well formed
    w.sharedStringsXml = "<!DOCTYPE sst><sst/>";
    const std::string message = readRefusal(buildWorkbook(w));
    EXPECT_NE(message, kWorkbookDeclarationsText);
    EXPECT_NE(message, "");
}

// A target is resolved from the folder of the part that holds it, and a leading slash starts at
// the archive root instead. From xl/drawings/, "../media/image1.png" drops "drawings" and gives
// xl/media/image1.png. Segments that are "." or empty disappear, while a backslash or a colon is
// refused.
TEST(WorkbookReaderTest, ZipPathsAndTheirRefusals) {
    EXPECT_EQ(workbookZipPath(u"xl/workbook.xml"_s, u"worksheets/sheet1.xml"_s),
              u"xl/worksheets/sheet1.xml"_s);
    EXPECT_EQ(workbookZipPath(u"xl/workbook.xml"_s, u"/xl/worksheets/sheet1.xml"_s),
              u"xl/worksheets/sheet1.xml"_s);
    EXPECT_EQ(workbookZipPath(u"xl/drawings/drawing1.xml"_s, u"../media/image1.png"_s),
              u"xl/media/image1.png"_s);
    EXPECT_EQ(workbookZipPath(u"xl/workbook.xml"_s, u"./a//b"_s), u"xl/a/b"_s);
    for (const char* target : {"a\\b", "c:/x", "http://host/x"})
        EXPECT_THROW((void)workbookZipPath(u"xl/workbook.xml"_s, QString::fromLatin1(target)), FormatError)
            << target;
    // The holder's folder is one level deep: the first ".." reaches the archive root and the
    // second would climb above it, which is refused rather than cut off at the root.
    try {
        (void)workbookZipPath(u"xl/workbook.xml"_s, u"../../etc/passwd"_s);
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), workbook_text::kInvalidPath);
    }
    EXPECT_EQ(workbookRelPath(u"xl/worksheets/sheet1.xml"_s), u"xl/worksheets/_rels/sheet1.xml.rels"_s);
    // A part at the archive root has no folder, so its relationships path must not begin with a
    // slash.
    EXPECT_EQ(workbookRelPath(u"root.xml"_s), u"_rels/root.xml.rels"_s);
}

// Letters count as base-26 digits from 1 to 26, less one at the end: "IV" is 9 * 26 + 22 - 1 = 255
// and "XFD" is 24 * 676 + 6 * 26 + 4 - 1 = 16383. Lower case is accepted, and a fourth letter
// makes the reference invalid.
TEST(WorkbookReaderTest, ColumnIndexes) {
    const std::vector<std::pair<const char*, int>> cases = {{"A1", 0},    {"z9", 25},       {"AA3", 26},
                                                            {"IV1", 255}, {"XFD1", 16'383}, {"ABCD1", -1},
                                                            {"1", -1},    {"", -1}};
    for (const auto& [reference, index] : cases)
        EXPECT_EQ(workbookColumnIndex(QString::fromLatin1(reference)), index) << reference;
}

// Dates count days, and any time fraction is dropped. The 1904 system starts 1462 days later, so
// 45000 moves from 2023-03-15 to 2027-03-16. Excel's 1900 calendar has a 29 February that never
// existed, serial 60; it reads as 28 February, so 59 and 60 give the same date and 61 is 1 March.
// Serials outside the date range keep their text.
TEST(WorkbookReaderTest, CellFormatting) {
    struct Case {
        const char* v;
        int id;
        const char* code;
        bool date1904;
        const char* text;
    };
    // A code of zeros alone pads whole numbers to its length, with the sign outside the count: -5
    // under "000" is "-005". Fractions and huge values stay as written. 9007199254740993 is 2^53 +
    // 1, which a double cannot hold, so its digits must not pass through one.
    const std::vector<Case> cases = {
        {"45000", 14, "", false, "2023-03-15"},
        {"45000", 14, "", true, "2027-03-16"},
        {"59", 14, "", false, "1900-02-28"},
        {"60", 14, "", false, "1900-02-28"},
        {"61", 14, "", false, "1900-03-01"},
        {"1", 14, "", false, "1900-01-01"},
        {"45000.75", 164, "dd/mm/yyyy hh:mm", false, "2023-03-15"},
        {"45000", 164, "\"day\" 0", false, "45000"}, // quoted literal: no date
        {"45000", 164, "[Red]0.00", false, "45000"}, // bracket stripped, not zero-only
        {"45000", 164, "\\d0", false, "45000"},      // escaped letter: no date
        {"-1", 14, "", false, "-1"},
        {"3000000", 14, "", false, "3000000"},
        {"0.1", 0, "", false, "0.1"},
        {"42", 164, "000000", false, "000042"},
        {"123", 164, "00000", false, "00123"},
        {"12.5", 164, "00000", false, "12.5"},
        {"-5", 164, "000", false, "-005"},
        {"1e300", 164, "000", false, "1e300"}, // never an out-of-range integer
        {"9007199254740993", 164, "0", false, "9007199254740993"},
        {"abc", 14, "", false, "abc"},
        {"42", 164, "#,##0", false, "42"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatWorkbookCell(QString::fromLatin1(c.v), c.id, QString::fromLatin1(c.code), c.date1904),
                  QString::fromLatin1(c.text))
            << c.v << " " << c.code;
}

TEST(WorkbookReaderTest, CellKindsPositionsAndSkips) {
    TestWorkbook w;
    // The runs of a rich string are joined, "Ri" and "ch" giving "Rich", while the phonetic text
    // in rPh is left out.
    w.sharedStringsXml = "<sst><si><t>Shared</t></si><si><r><t>Ri</t></r><r><t>ch</t></r>"
                         "<rPh><t>phonetic</t></rPh></si></sst>";
    // A cell's "s" is a position in cellXfs, not a format id: s="1" picks format 14, a date, and
    // s="2" picks 164, whose code "0000" turns 7 into "0007".
    w.stylesXml =
        "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"0000\"/></numFmts>"
        "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>";
    // A cell without "r" takes the column after the cell before it, so Sum and its formula land in
    // F. IW is index 256, one past the last column kept. The last row uses a namespace prefix and
    // has no row number, so elements must be matched by local name.
    w.sheetXml = sheetXmlWithData(
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Brand</t></is></c><c r=\"B1\" "
        "t=\"inlineStr\"><is><t>Model"
        "</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><t>Date</t></is></c><c r=\"D1\" "
        "t=\"inlineStr\"><is><t>Code"
        "</t></is></c><c r=\"E1\" t=\"inlineStr\"><is><t>Flag</t></is></c><c "
        "t=\"inlineStr\"><is><t>Sum</t></is></c>"
        "</row>"
        "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>0</v></c><c r=\"B3\" t=\"s\"><v>1</v></c><c r=\"C3\" "
        "s=\"1\"><v>45000"
        "</v></c><c r=\"D3\" s=\"2\"><v>7</v></c><c r=\"E3\" t=\"b\"><v>0</v></c><c><f>1+1</f><v>2</v></c>"
        "<c r=\"IW3\"><v>9</v></c></row>"
        "<x:row xmlns:x=\"urn:x\"><x:c r=\"B4\" t=\"e\"><x:v>#N/A</x:v></x:c><x:c "
        "t=\"inlineStr\"><x:is><x:t>C4"
        "</x:t></x:is></x:c><x:c r=\"E4\" t=\"b\"><x:v>1</x:v></x:c></x:row>");
    const WorkbookImport result = readWorkbook(buildWorkbook(w));
    ASSERT_EQ(result.rows.size(), 2);
    EXPECT_EQ(namesOf(result.rows[0]),
              QStringList({u"Brand"_s, u"Model"_s, u"Date"_s, u"Code"_s, u"Flag"_s, u"Sum"_s}));
    EXPECT_EQ(valuesOf(result.rows[0]),
              QStringList({u"Shared"_s, u"Rich"_s, u"2023-03-15"_s, u"0007"_s, u"false"_s, u"2"_s}));
    // The error cell in B4 is left empty but still moves the position on, so the unnumbered cell
    // after it falls in C. Columns with no cell read as empty text.
    EXPECT_EQ(valuesOf(result.rows[1]), QStringList({u""_s, u""_s, u"C4"_s, u""_s, u"true"_s, u""_s}));
    // The two skipped cells are the #N/A in B4 and the number in IW3. The formula notice comes
    // from the cell holding "f", whose saved 2 was read.
    EXPECT_EQ(result.notices.mid(1, 2),
              QStringList({u"Formulas use their saved values; formulas are not calculated."_s,
                           u"2 error cells or cells beyond column 256 were skipped."_s}));
}

// A row's texts (numbers, dates, inline strings) share one block made when the row ends: a column
// read again keeps only its last text, whichever kind each is; empty, non-ASCII and byte-order-mark
// texts read as QString::fromUtf8 reads them; and the texts outlive the reading.
TEST(WorkbookReaderTest, ARowsTextsReadAgainAndKept) {
    TestWorkbook w;
    w.sharedStringsXml = "<sst><si><t>Shared</t></si></sst>";
    w.stylesXml = "<styleSheet><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
    // In row 2, A2, B2 and D2 each come twice with a different kind: inline text then date, shared
    // string then inline text, number then boolean. Row 3 gives C3 before A3, so a text's place in
    // the row must come from its column and not from the order of reading.
    w.sheetXml = sheetXmlWithData(
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>A</t></is></c><c r=\"B1\" "
        "t=\"inlineStr\"><is><t>B</t>"
        "</is></c><c r=\"C1\" t=\"inlineStr\"><is><t>C</t></is></c><c r=\"D1\" "
        "t=\"inlineStr\"><is><t>D</t></is>"
        "</c><c r=\"E1\" t=\"inlineStr\"><is><t>E</t></is></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>first</t></is></c><c r=\"B2\" t=\"s\"><v>0</v></c>"
        "<c r=\"C2\" t=\"inlineStr\"><is><t></t></is></c><c r=\"D2\"><v>12.5</v></c>"
        "<c r=\"E2\" t=\"inlineStr\"><is><t>\xEF\xBB\xBFmark \xC3\xA9</t></is></c>"
        "<c r=\"A2\" s=\"1\"><v>45000</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>\xE2\x80\x94 "
        "again</t></is></c>"
        "<c r=\"D2\" t=\"b\"><v>1</v></c></row>"
        "<row r=\"3\"><c r=\"C3\"><v>3</v></c><c r=\"A3\" "
        "t=\"inlineStr\"><is><t>\xF0\x9F\x94\xAA</t></is></c></row>");
    const QByteArray workbook = buildWorkbook(w);
    const QList<QStringList> expected = {{u"2023-03-15"_s, u"\u2014 again"_s, u""_s, u"true"_s,
                                          QString::fromUtf8("\xEF\xBB\xBFmark \xC3\xA9")},
                                         {u"\U0001F52A"_s, u""_s, u"3"_s}};
    // Both ways of scanning run over the same bytes and must meet the same expectations, so a
    // difference between them shows up here.
    for (const WorkbookSheetScan scan : {WorkbookSheetScan::Quick, WorkbookSheetScan::ParserOnly}) {
        QList<QStringList> kept;
        streamWorkbookRows(
            workbook, WorkbookLimits::lifted(),
            [&](WorkbookSheetRow&& row) {
                // Moving the cells out keeps them past the callback; the checks below run after
                // streaming has ended.
                kept.append(std::move(row.cells));
                return true;
            },
            scan);
        ASSERT_EQ(kept.size(), 3);
        EXPECT_EQ(kept.mid(1), expected);
        // QString compares null and empty as equal, so the list comparison cannot tell them apart.
        // C2 exists with empty text and is not null; B3 has no cell and stays null.
        EXPECT_FALSE(kept[1][2].isNull());
        EXPECT_TRUE(kept[2][1].isNull());
        // utf16() must end in a NUL at size(), even for a text that shares its block with others
        // of the row.
        for (const QStringList& row : kept)
            for (const QString& cell : row)
                if (!cell.isNull())
                    EXPECT_EQ(cell.utf16()[cell.size()], u'\0');
        // Growing one text must not write into the shared block, where it could overwrite a
        // neighbour. E2 is compared again afterwards for that reason.
        kept[1][1].append(u'!');
        EXPECT_EQ(kept[1][1], u"\u2014 again!"_s);
        EXPECT_EQ(kept[1][4], QString::fromUtf8("\xEF\xBB\xBFmark \xC3\xA9"));
    }
}

// Attribute names and cell kinds match whole, never by their first letters: names that only begin
// like the cell's own are ignored, kinds that only begin like a known one read as written.
TEST(WorkbookReaderTest, AttributesAndKindsMatchWhole) {
    TestWorkbook w;
    w.sharedStringsXml = "<sst><si><t>Shared</t></si></sst>";
    w.stylesXml = "<styleSheet><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
    // Each near miss falls back to the plain reading: "rr" gives no position, "sx", "bb" and "ee"
    // leave the value as written, and "inlineString" takes the 5 in "v" rather than the text in
    // "is". Of the two cells holding 45000, only the one with a real "s" becomes a date. The IW3
    // cell is beyond the last column, so seven cells remain.
    w.sheetXml = sheetXmlWithData(
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c></row>"
        "<row rr=\"9\"><c rr=\"C1\" t=\"str\"><v>abc</v></c><c ts=\"s\" t=\"sx\"><v>0</v></c>"
        "<c t=\"bb\"><v>1</v></c><c t=\"inlineString\"><is><t>no</t></is><v>5</v></c>"
        "<c t=\"ee\"><v>#N/A</v></c><c ss=\"1\"><v>45000</v></c><c s=\"1\"><v>45000</v></c>"
        "<c r=\"IW3\" x:t=\"s\" xmlns:x=\"urn:x\"><v>7</v></c></row>");
    std::vector<WorkbookSheetRow> rows;
    streamWorkbookRows(buildWorkbook(w), WorkbookLimits{}, [&](WorkbookSheetRow&& row) {
        rows.push_back(std::move(row));
        return true;
    });
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].cells, QStringList({u"Shared"_s}));
    EXPECT_EQ(rows[1].sheetRow, 2); // the row after row 2, its "rr" not a row number
    EXPECT_EQ(rows[1].cells,
              QStringList({u"abc"_s, u"0"_s, u"1"_s, u"5"_s, u"#N/A"_s, u"45000"_s, u"2023-03-15"_s}));
}

TEST(WorkbookReaderTest, HeaderRulesRowLimitsAndNoticeOrder) {
    // The header and 204 data rows exceed the 202 rows collected by default. The 201st data row is
    // what shows that more exist; it is not returned.
    QList<QList<QByteArray>> rows = {{"Brand", "Brand", ""}};
    for (int i = 0; i < 204; ++i)
        rows.append({"B" + QByteArray::number(i), "m", "x"});
    TestWorkbook w;
    w.sheetXml = inlineSheetXml(rows);
    w.sheetNames = {"First", "Second"};
    w.extra.push_back({"xl/vbaProject.bin", "macro"});
    const WorkbookImport result = readWorkbook(buildWorkbook(w));
    EXPECT_EQ(result.rows.size(), 200);
    // A repeated name gets a number and a blank one is named by its one-based position, which
    // keeps the column names of a row distinct.
    EXPECT_EQ(namesOf(result.rows[0]), QStringList({u"Brand"_s, u"Brand (2)"_s, u"Column 3"_s}));
    EXPECT_EQ(
        result.notices,
        QStringList(
            {u"First worksheet: First."_s,
             u"Repeated or blank column names were given unique names so all column values are preserved."_s,
             u"Other worksheets are not imported. Import them separately."_s,
             u"Only the first 200 data rows are included."_s, u"Workbook macros are ignored."_s,
             u"0 embedded photos found for these rows. Linked images and in-cell IMAGE formulas are not imported."_s}));

    // Exactly 201 rows with a header: 200 data rows and no "first 200" notice.
    rows = {{"Brand", "Model"}};
    for (int i = 0; i < 200; ++i)
        rows.append(QList<QByteArray>{"b", "m"});
    // A fresh workbook drops the second sheet and the macro part. Its 201 rows stay below the 202
    // collected, so nothing suggests that rows were left out.
    w = TestWorkbook{};
    w.sheetXml = inlineSheetXml(rows);
    const WorkbookImport exact = readWorkbook(buildWorkbook(w));
    EXPECT_EQ(exact.rows.size(), 200);
    EXPECT_FALSE(exact.notices.contains(u"Only the first 200 data rows are included."_s));

    // No header: row 1 is data.
    w.sheetXml = inlineSheetXml({{"2019", "x"}, {"2020", "y"}});
    const WorkbookImport noHeader = readWorkbook(buildWorkbook(w));
    EXPECT_EQ(noHeader.rows.size(), 2);
    EXPECT_EQ(namesOf(noHeader.rows[0]), QStringList({u"Column 1"_s, u"Column 2"_s}));
    EXPECT_TRUE(noHeader.notices.contains(u"Row 1 did not look like headers, so it is included as data."_s));
}

TEST(WorkbookReaderTest, PhotosAnchoredOnDataRows) {
    const QByteArray png = QByteArray("\x89PNG", 4) + QByteArray(100, 'p');
    TestWorkbook w = headerAnd({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    // The second drawing names a web address instead of a part in the archive. The photo from the
    // first must still be read, so one unusable relationship does not end the import.
    w.sheetRelsXml = test::relationshipsXml({{"rId1", "drawing", "../drawings/drawing1.xml"},
                                             {"rId2", "drawing", "http://elsewhere/d.xml", true}});
    // Sheet rows: 0 header, 1..3 data. Anchors: header (ignored), row 1 twice (second skipped), row 2
    // as .emf (skipped), row 3 with no relationship (skipped), row 9 beyond the data (ignored).
    w.extra.push_back({"xl/drawings/drawing1.xml", test::drawingXml({0, 1, 1, 2, 3, 9})});
    w.extra.push_back({"xl/drawings/_rels/drawing1.xml.rels",
                       test::relationshipsXml({{"rId1", "image", "../media/image0.png"},
                                               {"rId2", "image", "../media/image1.PNG"},
                                               {"rId3", "image", "../media/image2.png"},
                                               {"rId4", "image", "../media/image3.emf"},
                                               {"rId6", "image", "../media/image5.png"}})});
    w.extra.push_back({"xl/media/image0.png", png});
    w.extra.push_back({"xl/media/image1.PNG", png});
    w.extra.push_back({"xl/media/image2.png", png});
    w.extra.push_back({"xl/media/image3.emf", "emf"});
    const WorkbookImport result = readWorkbook(buildWorkbook(w));
    ASSERT_EQ(result.photosByRow.size(), 1u);
    // The key is the data row's index: sheet row 1 is the first row under the header, hence 0. The
    // image's bytes are kept unchanged, and ".PNG" becomes the lower-case extension.
    EXPECT_EQ(result.photosByRow.at(0), (EmbeddedImportPhoto{png, u"workbook-photo.png"_s}));
    EXPECT_EQ(
        result.notices.mid(result.notices.size() - 2),
        QStringList(
            {u"4 unsupported, duplicate or unreadable embedded photos were skipped. Add those photos "
             u"manually after import."_s,
             u"1 embedded photos found for these rows. Linked images and in-cell IMAGE formulas are not imported."_s}));
}

// The default limits would stop collecting at 202 rows, so reaching 500 rows of 6 cells shows that
// the lifted limits apply. The same bytes read through readWorkbook still give 200 rows.
TEST(WorkbookReaderTest, StreamingWithLiftedLimitsSeesEveryRow) {
    const QByteArray workbook = test::generatedWorkbook(500, 6);
    std::int64_t rows = 0;
    std::int64_t cells = 0;
    streamWorkbookRows(workbook, WorkbookLimits::lifted(), [&](WorkbookSheetRow&& row) {
        ++rows;
        cells += row.cells.size();
        return true;
    });
    EXPECT_EQ(rows, 500);
    EXPECT_EQ(cells, 3'000);
    const WorkbookImport result = readWorkbook(workbook);
    EXPECT_EQ(result.rows.size(), 200);
    EXPECT_EQ(valuesOf(result.rows[0])[2], u"2009-07-06"_s); // serial 40000 under format 14
}

TEST(XmlPartGuardTest, DeclarationsAcrossChunksAndStrictUtf8) {
    const QByteArray text = "<a><!-- x --><!  \n DocType b></a>";
    // Cutting the text at each inner position puts the chunk border inside the white space and
    // inside the word in turn. The guard must carry a partial match from one feed to the next.
    for (int split = 1; split < text.size(); ++split) {
        XmlPartGuard guard;
        guard.feed(text.constData(), split);
        guard.feed(text.constData() + split, text.size() - split);
        // The feeds stand outside the expectation, so they must not throw: the guard reports a
        // declaration only when finish is called.
        EXPECT_THROW(guard.finish(), FormatError) << split;
    }
    XmlPartGuard clean;
    // CDATA also begins with "<!" but declares nothing, and the two-byte character is valid UTF-8,
    // so neither may be refused.
    const QByteArray ok = "<a><![CDATA[x]]><b>caf\xC3\xA9 !</b></a>";
    clean.feed(ok.constData(), ok.size());
    EXPECT_NO_THROW(clean.finish());
    // The three inputs are a lead byte with nothing after it, which only the end of input can
    // reveal, the surrogate U+D800 written as three bytes, and '/' stretched to two bytes. Strict
    // UTF-8 allows none of them.
    for (const QByteArray& bad : {QByteArray("\xC3"), QByteArray("\xED\xA0\x80"), QByteArray("\xC0\xAF")}) {
        XmlPartGuard guard;
        guard.feed(bad.constData(), bad.size());
        EXPECT_THROW(guard.finish(), FormatError);
    }
}

} // namespace
} // namespace dadav
