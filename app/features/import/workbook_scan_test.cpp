// SPDX-License-Identifier: GPL-3.0-or-later
// The worksheet's quick scanner against the XML parser: the same events and rows where it reads a
// part, and where it gives up, nothing handed on that the parser would not hand on first.
#include "core/errors/errors.h"
#include "features/import/workbook_reader.h"
#include "features/import/workbook_scan.h"
#include "features/import/workbook_xml.h"
#include "testing/test_workbook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::buildWorkbook;
using test::sheetXmlWithData;
using test::TestWorkbook;

// The events a handler sees, adjacent texts joined.
struct Recorder final : XmlStreamHandler {
    // One string per event, and its first character tells the kind: '<' for a start, "</" for an
    // end, '#' for text. beginsWith and the joining in text() rely on that mark.
    std::vector<std::string> events;
    void start(std::string_view local, const char** attributes) override {
        std::string event = "<" + std::string(local);
        // The attributes come as one array of alternating names and values closed by a null
        // pointer, hence the step of two. They are written in the order given, so a change of
        // order counts as a difference.
        for (const char** a = attributes; *a != nullptr; a += 2)
            event += " " + std::string(a[0]) + "=[" + a[1] + "]";
        events.push_back(event + ">");
    }
    void end(std::string_view local) override { events.push_back("</" + std::string(local) + ">"); }
    void text(std::string_view utf8) override {
        // How a text is cut into calls may depend on the chunks, so a piece that follows another
        // text is appended to it: "a" and then "b" leave the single event "#ab". Without this,
        // equal readings could compare as different.
        if (!events.empty() && events.back().starts_with('#'))
            events.back() += utf8;
        else
            events.push_back("#" + std::string(utf8));
    }
};

struct ParserReading {
    std::vector<std::string> events;
    std::string error;
};

// The reference reading. The recorder lives outside the try block, so the events handed on before
// a FormatError are kept next to its message.
ParserReading parserEvents(const QByteArray& xml) {
    Recorder recorder;
    ParserReading out;
    try {
        XmlStreamParser parser(recorder);
        parser.feed(xml.constData(), xml.size(), false);
        // The empty last chunk ends the document; only here can the parser object to an element
        // that is still open.
        parser.feed(nullptr, 0, true);
    } catch (const FormatError& error) {
        out.error = error.what();
    }
    out.events = std::move(recorder.events);
    return out;
}

// The scanner fed `xml` in chunks of `chunk` bytes after a first one of `first`; whether it read it.
bool scannerEvents(const QByteArray& xml, qsizetype first, qsizetype chunk,
                   std::vector<std::string>& events) {
    Recorder recorder;
    XmlStreamScanner scanner(recorder);
    // A `first` of 0 feeds an empty chunk before anything else, and a `first` of the full size
    // leaves nothing for the loop. `chunk` must be positive whenever bytes remain, or `at` would
    // not advance.
    bool read = scanner.feed(xml.constData(), std::min(first, xml.size()));
    for (qsizetype at = first; read && at < xml.size(); at += chunk)
        read = scanner.feed(xml.constData() + at, std::min(chunk, xml.size() - at));
    // finish() is asked only when every chunk was accepted.
    read = read && scanner.finish();
    // The events are handed out after giving up too, since the caller checks that they are a
    // prefix of the parser's.
    events = std::move(recorder.events);
    return read;
}

// Whether `head` is how `whole` begins, its last text possibly cut short.
bool beginsWith(const std::vector<std::string>& whole, const std::vector<std::string>& head) {
    if (head.size() > whole.size())
        return false;
    for (size_t i = 0; i < head.size(); ++i) {
        const bool last = i + 1 == head.size();
        // Only the last event may be shorter, and only if it is a text: {"<v>", "#ab"} begins
        // {"<v>", "#abc", "</v>"}, but {"<v>", "#ab", "</v>"} does not. An empty `head` begins
        // anything.
        if (head[i] != whole[i] && !(last && head[i].starts_with('#') && whole[i].starts_with(head[i])))
            return false;
    }
    return true;
}

TEST(XmlStreamScannerTest, ReadsWhatTheParserReadsOrGivesUpOnAPrefix) {
    struct Case {
        const char* what;
        QByteArray xml;
        bool quick; // the scanner reads it through
    };
    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
    // The spelled-out return type makes the result a QByteArray of its own, even where Qt's string
    // builder lets operator+ yield an expression that refers to its operands.
    const auto sheet = [&](const QByteArray& data) -> QByteArray {
        return decl + "<worksheet xmlns=\"urn:m\"><sheetData>" + data + "</sheetData></worksheet>";
    };
    // A false in the last column covers two kinds of document: sound XML that is left to the
    // parser, such as a comment or CDATA, and XML that is malformed. The literal with \x02 is
    // broken in two because a hex escape takes in all hex digits that follow, here the "bcdef" of
    // the value.
    const std::vector<Case> cases = {
        {"plain cells",
         sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>2.5</v></c></row>"), true},
        {"single quotes, other order", sheet("<row r='2'><c s='1' t=\"n\" r='B2'><v>7</v></c></row>"), true},
        {"white space in tags", sheet("<row\n r = \"1\" ><c\tr=\"A1\"\r\n t='s' ><v> 1 </v ></c\n></row >"),
         true},
        {"self-closing rows and cells", sheet("<row r=\"1\"/><row><c r=\"A2\"/><c t=\"s\"/></row>"), true},
        {"prefixes",
         "<x:worksheet xmlns:x=\"urn:m\"><x:sheetData><x:row x:r=\"1\"><x:c r=\"A1\" x:t=\"s\">"
         "<x:v>1</x:v></x:c><a:b:c/></x:row></x:sheetData></x:worksheet>",
         true},
        {"rich runs and phonetics",
         sheet(
             "<row><c t=\"inlineStr\"><is><r><rPr><b/><sz val=\"11\"/></rPr><t xml:space=\"preserve\"> Ri</t>"
             "</r><r><t>ch</t></r><rPh sb=\"0\" eb=\"1\"><t>ph</t></rPh></is></c></row>"),
         true},
        {"predefined entities and character references",
         sheet("<row><c r=\"&#65;1\" t=\"inlineStr\"><is><t>&lt;a&gt; &amp; &quot;b&quot; &apos;c&apos; "
               "&#233;&#xE9;&#x1F600;&#0065;&#13;&#x9;</t></is></c></row>"),
         true},
        {"line ends and white space in values",
         sheet(
             "<row><c r=\"A1\" t=\"inlineStr\"><is><t>a\r\nb\rc\nd\te</t></is><v x=\"1\t2\n3\r\n4\r5&#10;\"/>"
             "</c></row>"),
         true},
        {"UTF-8 and lone brackets",
         sheet("<row><c t=\"inlineStr\"><is><t>\xC3\xA9 \xE4\xB8\xAD ] ]] > "
               "\xEF\xBB\xBF\xF0\x9F\x98\x80</t></is></c></row>"),
         true},
        {"declaration in single quotes", "<?xml version='1.0'?><worksheet/>\n", true},
        {"no declaration, space around", "  \n<worksheet><sheetData/></worksheet>\n\t ", true},
        {"comment", sheet("<row><!-- note --><c><v>1</v></c></row>"), false},
        {"CDATA", sheet("<row><c t=\"inlineStr\"><is><t>a<![CDATA[<b>]]></t></is></c></row>"), false},
        {"processing instruction", sheet("<row><?pi x?><c><v>1</v></c></row>"), false},
        {"document type", "<!DOCTYPE worksheet><worksheet/>", false},
        {"undefined entity", sheet("<row><c><v>&nbsp;</v></c></row>"), false},
        {"reference to a character XML forbids", sheet("<row><c><v>&#0;&#xD800;</v></c></row>"), false},
        {"reference without semicolon", sheet("<row><c><v>&#65</v></c></row>"), false},
        {"reference in upper-case hex", sheet("<row><c><v>&#X41;</v></c></row>"), false},
        {"mismatched tags", sheet("<row><c><v>1</c></v></row>"), false},
        {"unclosed root", decl + "<worksheet><sheetData><row>", false},
        {"second root", "<worksheet/><worksheet/>", false},
        {"text after the root", "<worksheet/>x", false},
        {"text before the root", "x<worksheet/>", false},
        {"section end in text", sheet("<row><c><v>a]]>b</v></c></row>"), false},
        {"control character", sheet("<row><c><v>a\x01</v></c></row>"), false},
        {"U+FFFE", sheet("<row><c><v>\xEF\xBF\xBE</v></c></row>"), false},
        {"byte order mark", "\xEF\xBB\xBF<worksheet/>", false},
        {"declared Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet/>", false},
        {"declaration not at the start", " <?xml version=\"1.0\"?><worksheet/>", false},
        {"duplicate attribute", sheet("<row><c r=\"A1\" r=\"B1\"><v>1</v></c></row>"), false},
        {"attributes without space", sheet("<row><c r=\"A1\"t=\"s\"><v>1</v></c></row>"), false},
        {"attribute without value", sheet("<row><c r><v>1</v></c></row>"), false},
        {"'<' in a value", sheet("<row><c r=\"<\"><v>1</v></c></row>"), false},
        {"'<' in a long value", sheet("<row><c r=\"A<1bcdefgh\"/></row>"), false},
        {"control character in a long value",
         sheet("<row><c r=\"A1\x02"
               "bcdefgh\"/></row>"),
         false},
        {"bad references in a long text", sheet("<row><c><v>&#1;&nbsp; and more text</v></c></row>"), false},
        {"second root started", "<worksheet/><worksheet", false},
        {"name from a digit", sheet("<row><1c/></row>"), false},
        {"non-ASCII name", sheet("<row><c\xC3\xA9/></row>"), false},
        {"name from a colon", sheet("<row><:c/></row>"), false},
        {"empty document", "", false},
        {"empty tag name", sheet("<row></ ></row>"), false},
    };
    for (const Case& c : cases) {
        const ParserReading parser = parserEvents(c.xml);
        std::vector<std::string> events;
        // The whole document goes in as one chunk, so the chunk size of 1 is not used. This result
        // is the yardstick for the cut readings below.
        const bool quick = scannerEvents(c.xml, c.xml.size(), 1, events);
        EXPECT_EQ(quick, c.quick) << c.what;
        if (quick) {
            EXPECT_EQ(parser.error, "") << c.what;
            EXPECT_EQ(events, parser.events) << c.what;
        }
        // Holds for given-up documents as well: an event the parser does not hand on at the same
        // place could not be taken back once the caller turns to the parser.
        EXPECT_TRUE(beginsWith(parser.events, events)) << c.what;
        // Cut anywhere, and byte by byte: the same outcome. Whatever the parser refuses in a first
        // chunk the scanner has given up on by then, so that a later chunk's raw-byte refusal
        // cannot come before the parser's error.
        for (qsizetype split = 0; split <= c.xml.size(); ++split) {
            std::vector<std::string> cut;
            // Two chunks, the second taking all that remains. The splits run from 0 to the full
            // size, so the cut falls inside each tag, reference and multi-byte character once, and
            // at both ends one chunk is empty.
            EXPECT_EQ(scannerEvents(c.xml, split, c.xml.size(), cut), quick) << c.what << " split " << split;
            EXPECT_EQ(cut, events) << c.what << " split " << split;
            Recorder ignored;
            bool parserRefused = false;
            try {
                XmlStreamParser parser(ignored);
                // The chunk is not marked as the last, so a document that merely stops here is no
                // error; an exception means that the bytes so far are already refused.
                parser.feed(c.xml.constData(), split, false);
            } catch (const FormatError&) {
                parserRefused = true;
            }
            XmlStreamScanner scanner(ignored);
            // Checked in one direction only: where the parser accepts the chunk, the scanner may
            // still have given up, for instance on a comment. The events in `ignored` mix both
            // readings and are not looked at.
            if (parserRefused) {
                EXPECT_FALSE(scanner.feed(c.xml.constData(), split)) << c.what << " split " << split;
            }
        }
        std::vector<std::string> bytes;
        // After an empty first chunk each byte comes alone, so every construct longer than a byte
        // has to be put together across calls.
        EXPECT_EQ(scannerEvents(c.xml, 0, 1, bytes), quick) << c.what;
        EXPECT_TRUE(beginsWith(parser.events, bytes)) << c.what;
        // Equal events are required only of a document read to its end; for one given up, the
        // prefix check above is the whole demand.
        if (quick) {
            EXPECT_EQ(bytes, events) << c.what;
        }
    }
}

struct RowReading {
    std::vector<std::pair<std::int64_t, QStringList>> rows;
    std::string error;
    // Compares the row numbers, the cells and the error text, so two readings that fail
    // differently are unequal even if their rows agree.
    friend bool operator==(const RowReading&, const RowReading&) = default;
};

// The rows a reading hands on (stopping after `stopAfter` of them when positive) and its error.
RowReading readRows(const QByteArray& workbook, WorkbookSheetScan scan, int stopAfter,
                    const WorkbookLimits& limits = {}) {
    RowReading out;
    try {
        streamWorkbookRows(
            workbook, limits,
            [&](WorkbookSheetRow&& row) {
                out.rows.emplace_back(row.sheetRow, std::move(row.cells));
                // Returning false ends the reading. With `stopAfter` 2 the first row gives 1 < 2
                // and goes on, the second gives 2 < 2 and stops; 0 never stops.
                return stopAfter <= 0 || static_cast<int>(out.rows.size()) < stopAfter;
            },
            scan);
    } catch (const FormatError& error) {
        out.error = error.what();
    }
    return out;
}

TEST(WorkbookSheetScanTest, QuickScanAndParserReadTheSameRowsAndErrors) {
    struct Case {
        const char* what;
        QByteArray sheetData;
    };
    // The cases after the first hand on at least one row before the trouble, so a second reading
    // that repeated or lost a row would show. In the last two, index 9 lies past the two shared
    // strings and comes before the CDATA or bad tag, which tests that the earlier problem decides
    // the outcome.
    const std::vector<Case> cases = {
        {"understood throughout",
         "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r='C1' s='1'><v>45000</v></c><c/><c "
         "t=\"b\"><v>1</v>"
         "</c></row><row><c t=\"inlineStr\"><is><r><t>a &amp; </t></r><r><t>b</t></r><rPh><t>x</t></rPh>"
         "</is></c><x:c xmlns:x=\"urn:x\" x:r=\"E2\"><x:f>1+1</x:f><x:v>2</x:v></x:c><c "
         "r=\"IW2\"><v>1</v></c>"
         "</row><row r=\"9\"/><row r=\"10\"><c r=\"A10\" t=\"e\"><v>#N/A</v></c><c><v> 3 </v></c></row>"},
        {"comment after two rows",
         "<row><c><v>1</v></c></row><row><c><v>2</v></c></row><!-- x --><row><c><v>3</v></c></row>"},
        {"CDATA in an inline text",
         "<row><c><v>1</v></c></row><row><c t=\"inlineStr\"><is><t><![CDATA[<b>]]></t></is></c></row>"
         "<row><c><v>3</v></c></row>"},
        {"entity the parser refuses", "<row><c><v>1</v></c></row><row><c><v>&nbsp;</v></c></row>"},
        {"unbalanced tags after rows", "<row><c><v>1</v></c></row><row><c><v>2</v></c></row><row><c></row>"},
        {"bad text reference, then CDATA",
         "<row><c><v>1</v></c></row><row><c "
         "t=\"s\"><v>9</v></c></row><row><c><v><![CDATA[3]]></v></c></row>"},
        {"bad text reference, then a bad tag",
         "<row><c><v>1</v></c></row><row><c t=\"s\"><v>9</v></c></row><row><c></v></c></row>"},
    };
    TestWorkbook w;
    w.sharedStringsXml = "<sst><si><t>A</t></si><si><t>B</t></si></sst>";
    // A cell with s="1" takes the second format, whose number 14 is a built-in date format; that
    // is how 45000 becomes 2023-03-15 below.
    w.stylesXml = "<styleSheet><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
    for (const Case& c : cases) {
        w.sheetXml = sheetXmlWithData(c.sheetData);
        const QByteArray workbook = buildWorkbook(w);
        // 0 reads to the end, while 1 and 2 stop the reading at or near the row where the scanner
        // meets the trouble.
        for (const int stopAfter : {0, 1, 2}) {
            const RowReading parser = readRows(workbook, WorkbookSheetScan::ParserOnly, stopAfter);
            EXPECT_EQ(readRows(workbook, WorkbookSheetScan::Quick, stopAfter), parser)
                << c.what << " stopping after " << stopAfter;
        }
    }
    // The first case is read whole by the scanner and gives what it should.
    w.sheetXml = sheetXmlWithData(cases[0].sheetData);
    const RowReading first = readRows(buildWorkbook(w), WorkbookSheetScan::Quick, 0);
    // An ASSERT, because the lines below index three rows. The sheet has four row elements, but
    // the empty row 9 yields none.
    ASSERT_EQ(first.rows.size(), 3U);
    // Shared string 1 is "B", column B is a gap before C1, and the cells without a reference take
    // the next columns, D and E.
    EXPECT_EQ(first.rows[0].second, QStringList({u"B"_s, u""_s, u"2023-03-15"_s, u""_s, u"true"_s}));
    // The two runs are joined and the phonetic "x" is left out. The prefixed x:r="E2" does not
    // place its cell, which lands in the second column with its value, not its formula. The cell
    // at IW, column 257 (9 * 26 + 23), does not appear.
    EXPECT_EQ(first.rows[1].second, QStringList({u"a & b"_s, u"2"_s}));
    // Row numbers count from zero: r="10" is handed on as 9.
    EXPECT_EQ(first.rows[2].first, 9);
    EXPECT_EQ(first.rows[2].second, QStringList({u""_s, u" 3 "_s}));
}

// A worksheet beyond the XML cap streams chunk by chunk: the scanner gives up far into it, and the
// parser's second reading hands on only the rows after those already handed on, under the same
// checks of the inflated size.
TEST(WorkbookSheetScanTest, StreamedWorksheetGivenUpLateIsReadOnce) {
    // Rows padded with white space, so that few rows make the size.
    const QByteArray padding = QByteArray(500, ' ') + "\r\n";
    QByteArray data;
    int rows = 0;
    // A row with its 502 bytes of padding takes about 611 bytes, so some 15,500 rows make up the 9
    // MiB.
    while (data.size() < 9 * 1024 * 1024) {
        const QByteArray n = QByteArray::number(++rows);
        data += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>Item " + n +
                "</t></is></c><c r=\"B" + n + "\"><v>" + n + "</v></c></row>" + padding;
    }
    // The first tail is well-formed, so the parser reads on past the comment to one more row; the
    // second leaves tags unbalanced and must end in the parser's error.
    for (const QByteArray& tail :
         {QByteArray("<!-- end --><row><c><v>x</v></c></row>"), QByteArray("<row><c>")}) {
        TestWorkbook w;
        w.sheetXml = sheetXmlWithData(data + tail);
        const QByteArray workbook = buildWorkbook(w);
        for (const int stopAfter : {0, 3}) {
            const RowReading parser =
                readRows(workbook, WorkbookSheetScan::ParserOnly, stopAfter, WorkbookLimits::lifted());
            const RowReading quick =
                readRows(workbook, WorkbookSheetScan::Quick, stopAfter, WorkbookLimits::lifted());
            // The error and the row count are compared on their own first, because the full
            // comparison reports no more than that the readings differ.
            EXPECT_EQ(quick.error, parser.error);
            EXPECT_EQ(quick.rows.size(), parser.rows.size());
            EXPECT_TRUE(quick == parser);
        }
        WorkbookLimits tight = WorkbookLimits::lifted();
        // The cap exceeds the worksheet by only 4096 bytes. Were the second reading's bytes added
        // to the first's, the sum would be far above it and the quick reading would fail where the
        // parser does not.
        tight.extractedCap = w.sheetXml.size() + 4096;
        const RowReading parser = readRows(workbook, WorkbookSheetScan::ParserOnly, 0, tight);
        // Keeps the comparison below from passing merely because both readings handed on nothing.
        EXPECT_NE(parser.rows.size(), 0U);
        EXPECT_EQ(readRows(workbook, WorkbookSheetScan::Quick, 0, tight), parser);
    }
}

} // namespace
} // namespace dadav
