// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/delimited_reader.h"

#include "core/errors/errors.h"
#include "features/import/import_headers.h"
#include "features/reports/collection_csv.h"
#include "testing/test_workbook.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// Drops the column names and keeps the values in the order the row holds them, so a comparison
// also catches columns that change places.
QList<QStringList> tableValues(const QList<ImportRow>& rows) {
    QList<QStringList> out;
    for (const ImportRow& row : rows) {
        QStringList values;
        for (const auto& [name, value] : row)
            values.append(value);
        out.append(values);
    }
    return out;
}

// Names travel with each row as pairs, so the names of a table can be read from its first row;
// callers must make sure there is one.
QStringList columnNames(const ImportRow& row) {
    QStringList out;
    for (const auto& [name, value] : row)
        out.append(name);
    return out;
}

// A value's bytes as the reader decodes them alone: as QString::fromUtf8 does, but a byte-order mark
// that opens them is the value's own U+FEFF.
QString decodedAlone(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end count as malformed at once, instead of being
    // held back for a next call. ConvertInitialBom keeps a leading mark as U+FEFF, which the
    // decoder would otherwise swallow.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

// An empty result means the bytes were accepted. Only FormatError is caught, so another exception
// type still fails the calling test.
std::string delimitedRefusal(const QByteArray& bytes) {
    try {
        (void)readImportSpreadsheet(bytes);
    } catch (const FormatError& error) {
        return error.what();
    }
    return {};
}

// Values are compared as UTF-8 bytes so the expected records can be written as byte literals. The
// table also pins how records end: a final line break opens no further record, while an empty line
// between two others is a record with one empty value.
TEST(DelimitedReaderTest, SplittingQuotingAndLineEnds) {
    struct Case {
        const char* what;
        QByteArray text;
        QList<QList<QByteArray>> records;
    };
    const std::vector<Case> cases = {
        {"tabs without commas", "a\tb\n1\t2\n", {{"a", "b"}, {"1", "2"}}},
        {"tabs and commas: commas win", "a\tx,b\n", {{"a\tx", "b"}}},
        {"quoted delimiter and line break", "\"a,\nb\",c\n", {{"a,\nb", "c"}}},
        {"doubled quotes", "\"say \"\"hi\"\"\",x", {{"say \"hi\"", "x"}}},
        {"CR LF and a lone CR", "a,b\r\nc\rd,e\r\n", {{"a", "b"}, {"c\rd", "e"}}},
        {"CR LF inside quotes", "\"a\r\nb\",c", {{"a\nb", "c"}}},
        {"unclosed quote runs to the end", "\"abc,def\nx", {{"abc,def\nx"}}},
        {"text after a closing quote stays", "\"ab\"cd,e", {{"abcd", "e"}}},
        {"quote inside a plain value", "ab\"c,d", {{"ab\"c", "d"}}},
        {"trailing delimiter", "a,b,", {{"a", "b", ""}}},
        {"empty lines", "a\n\nb", {{"a"}, {""}, {"b"}}},
    };
    for (const Case& c : cases) {
        QList<QList<QByteArray>> records;
        splitDelimitedText(c.text, [&](QStringList&& values) {
            QList<QByteArray> utf8;
            for (const QString& value : values)
                utf8.append(value.toUtf8());
            records.append(utf8);
        });
        // The label tells which case failed, since EXPECT lets the loop run on through the
        // remaining cases.
        EXPECT_EQ(records, c.records) << c.what;
    }
}

// Every value reads as its bytes decode alone, whatever surrounds it: malformed and cut sequences,
// byte-order marks inside a record, quotes, delimiters and line breaks inside quoted values, records
// longer than the splitter's first buffer. Only a mark that opens the text is the file's and dropped.
TEST(DelimitedReaderTest, ValuesDecodeAsTheirOwnBytes) {
    // Whole characters are mixed with their own fragments, so concatenation can produce both valid
    // and broken text: C3 followed by A9 joins into one character, while either alone is
    // malformed. ED A0 80 encodes a surrogate, which UTF-8 does not allow. Comma, quote, LF and CR
    // are there to force quoting.
    const std::vector<QByteArray> pieces = {"a",
                                            "Z9",
                                            " ",
                                            ",",
                                            "\"",
                                            "\n",
                                            "\r",
                                            "\xC3\xA9",
                                            "\xC3",
                                            "\xA9",
                                            "\xE2\x80\x94",
                                            "\xE2\x80",
                                            "\xF0\x9F\x94\xAA",
                                            "\xEF\xBB\xBF",
                                            "\xFF",
                                            "\xED\xA0\x80",
                                            QByteArray(300, 'x')};
    // The seed is fixed and the standard defines this generator's sequence, so a failing round
    // comes back on the next run.
    std::mt19937 random(44);
    for (int round = 0; round < 300; ++round) {
        QList<QList<QByteArray>> records(1 + random() % 4);
        QByteArray csv;
        for (QList<QByteArray>& record : records) {
            record.resize(1 + random() % 5);
            for (qsizetype v = 0; v < record.size(); ++v) {
                QByteArray& value = record[v];
                for (int n = random() % 6; n > 0; --n)
                    value += pieces[random() % pieces.size()];
                // CR LF inside quotes reads as LF, so a value never holds one.
                value.replace("\r\n", "\n");
                // The first pass does not scan its own output again, so CR CR LF comes out of it
                // as CR LF; this second pass turns that into LF.
                value.replace("\r\n", "\n");
                // Values that contain syntax must be quoted. A bare CR counts too: an unquoted
                // value ending in CR just before a record's LF would be read as part of the line
                // end and lose it. Other values are quoted half the time, so both forms of plain
                // text are covered.
                const bool quote = value.contains(',') || value.contains('"') || value.contains('\n') ||
                                   value.contains('\r') || random() % 2 == 0;
                QByteArray written = value;
                // Quotes are doubled in the copy before the outer pair is added; the other way
                // round, the enclosing quotes would be doubled as well. The record keeps the
                // unescaped bytes, from which the expectation is built.
                if (quote)
                    written = '"' + written.replace("\"", "\"\"") + '"';
                csv += (v > 0 ? "," : "") + written;
            }
            // Each record gets a line end, the last one included, so the number of records read
            // should equal the number generated.
            csv += random() % 2 == 0 ? "\n" : "\r\n";
        }
        QList<QList<QString>> expected;
        bool expectUndecodable = false;
        for (const QList<QByteArray>& record : records) {
            QList<QString> values;
            for (const QByteArray& value : record) {
                // The file's mark can only be lost from the first value of the first record, and
                // only if that value was written without quotes. When it was quoted, the text
                // starts with a quote character, startsWith fails and the mark is expected to
                // stay. mid(3) removes the three bytes of one mark, so a second mark right behind
                // it remains.
                const bool opensTheText = expected.isEmpty() && values.isEmpty() && csv.startsWith(value);
                values.append(
                    decodedAlone(opensTheText && value.startsWith("\xEF\xBB\xBF") ? value.mid(3) : value));
                expectUndecodable = expectUndecodable || values.last().contains(QChar::ReplacementCharacter);
            }
            expected.append(values);
        }
        QList<QList<QString>> viewed;
        const bool undecodable = splitDelimitedViews(csv, [&](const QList<QStringView>& values) {
            QList<QString> owned;
            // The comparison runs after the splitter has returned, when the views no longer hold,
            // so the text is copied out here.
            for (const QStringView value : values)
                owned.append(value.toString());
            viewed.append(owned);
        });
        // The input is printed as hex because malformed bytes would not survive being shown as
        // text. A mismatch in the values ends the test, while a wrong flag only records a failure.
        ASSERT_EQ(viewed, expected) << csv.toHex().toStdString();
        EXPECT_EQ(undecodable, expectUndecodable) << csv.toHex().toStdString();
    }

    // Bytes that only join into a character once the quotes are undone.
    const auto values = [](const QByteArray& csv) {
        // Records are flattened into one list, so these checks look at values and not at where
        // records end.
        QList<QString> out;
        splitDelimitedText(csv, [&](QStringList&& record) { out += record; });
        return out;
    };
    // In the first value the closing quote stands between C3 and A9; once it is dropped the two
    // bytes are neighbours and form one character. In the second the doubled quote leaves one real
    // quote between E2 80 and 94, so those bytes must not join and both parts are malformed.
    EXPECT_EQ(values("\"ab\xC3\"\xA9,\"\xE2\x80\"\"\x94\""),
              QList<QString>({u"ab\u00e9"_s, QString::fromUtf8("\xE2\x80\"\x94")}));
    // The file's mark goes; a value's own stays, quoted or not.
    EXPECT_EQ(values("\xEF\xBB\xBF"
                     "a,\xEF\xBB\xBF"
                     "b,\"\xEF\xBB\xBF"
                     "c\"\n"),
              QList<QString>({u"a"_s, u"\ufeffb"_s, u"\ufeffc"_s}));
    // Of two marks in a row, the first belongs to the file and goes; the second then opens the
    // first value and stays.
    EXPECT_EQ(values("\xEF\xBB\xBF\xEF\xBB\xBF"
                     "a"),
              QList<QString>({u"\ufeffa"_s}));
}

// Characters the direct reading of well-formed text must leave to the decoder or read exactly as it
// does, at every place in the 16-byte blocks the values are read in, and where the text ends.
TEST(DelimitedReaderTest, EveryCharacterReadsAsTheDecoderReadsIt) {
    // The list walks the edges of UTF-8: the lowest and highest characters of several lengths,
    // U+FFFD itself, noncharacters and the mark, then overlong forms, surrogates, code points past
    // U+10FFFF, cut sequences, stray bytes, and a lead byte followed by a plain parenthesis.
    const std::vector<QByteArray> characters = {"\xC2\x80",
                                                "\xDF\xBF",
                                                "\xE0\xA0\x80",
                                                "\xEF\xBF\xBC",
                                                "\xF0\x90\x80\x80",
                                                "\xF4\x8F\xBF\xBD",
                                                "\xEF\xBF\xBD",
                                                "\xEF\xBF\xBE",
                                                "\xEF\xBF\xBF",
                                                "\xEF\xB7\x90",
                                                "\xF0\x9F\xBF\xBF",
                                                "\xEF\xBB\xBF",
                                                "\xC0\x80",
                                                "\xC1\xBF",
                                                "\xE0\x80\x80",
                                                "\xE0\x9F\xBF",
                                                "\xED\xBF\xBF",
                                                "\xF0\x80\x80\x80",
                                                "\xF4\x90\x80\x80",
                                                "\xF5\x80\x80\x80",
                                                "\xF0\x90\x80",
                                                "\xE2\x82",
                                                "\x80",
                                                "\xFE",
                                                "\xC3\x28"};
    for (const QByteArray& character : characters) {
        // Offsets 0 to 18 go past one full block, so characters also land across its edge: at 14,
        // a three-byte character fills bytes 14 to 16 of the value. The tail of at % 3 letters is
        // empty at 0, 3, 6 and so on, which makes the character the last thing in the value.
        for (int at = 0; at <= 18; ++at) {
            const QByteArray value = QByteArray(at, 'a') + character + QByteArray(at % 3, 'b');
            const QString read = decodedAlone(value);
            struct Case {
                QByteArray csv;
                qsizetype column;
                QString value;
            };
            // The value follows either "x," or an opening quote and so never opens the text
            // itself; a mark at offset 0 must therefore be kept, as decodedAlone keeps it. The
            // cases vary what comes next: a line break, the end of the text, a closing quote, or a
            // doubled quote. In the last one, three quotes in a row are one literal quote and then
            // the closing one.
            const std::vector<Case> cases = {
                {QByteArray("x,") + value + "\ny", 1, read},
                {QByteArray("x,") + value, 1, read},
                {QByteArray("\"") + value + "\",y\n", 0, read},
                {QByteArray("\"") + value + "\"", 0, read},
                {QByteArray("\"") + value + "\"\"\",y", 0, decodedAlone(value + '"')},
            };
            for (const Case& c : cases) {
                QList<QStringList> records;
                const bool undecodable =
                    splitDelimitedText(c.csv, [&](QStringList&& values) { records.append(values); });
                // value() gives an empty default for an index out of range, so a missing record or
                // column shows up as a mismatch and not as a crash.
                EXPECT_EQ(records.value(0).value(c.column), c.value) << c.csv.toHex().toStdString();
                // The other values in these texts are plain ASCII, so the flag depends on this
                // value alone. A correctly encoded U+FFFD in the input also sets it, since the
                // flag reports the character and not the decoding error.
                EXPECT_EQ(undecodable, c.value.contains(QChar::ReplacementCharacter))
                    << c.csv.toHex().toStdString();
            }
        }
    }
}

// The values of a record share one block: each stays whole after the record, the splitter and the
// other values are gone, changes to one never reach another, and each reads as a terminated string.
TEST(DelimitedReaderTest, ValuesOutliveTheirRecordAndChangeAlone) {
    // 700 characters take 1400 bytes in UTF-8, so a mix-up between byte counts and string lengths
    // would show.
    const QString longValue(700, u'\u00e9');
    QByteArray csv = "Brand,,\"say \"\"hi\"\"\",\xC3\xA9t\xC3\xA9,\n";
    csv += "a," + longValue.toUtf8() + ",b," + QByteArray(300, 'z') + ",c\n";
    const QList<QStringList> expected = {{u"Brand"_s, u""_s, u"say \"hi\""_s, u"\u00e9t\u00e9"_s, u""_s},
                                         {u"a"_s, longValue, u"b"_s, QString(300, u'z'), u"c"_s}};

    QList<QStringList> kept;
    QString lastOfFirst;
    splitDelimitedText(csv, [&](QStringList&& values) {
        if (kept.isEmpty())
            lastOfFirst = values.last();
        kept.append(std::move(values));
    });
    ASSERT_EQ(kept, expected);
    // Index size() is one past the last character, where a neighbour's text could otherwise follow
    // directly, as the values lie in a shared block.
    for (const QStringList& record : kept)
        for (const QString& value : record)
            EXPECT_EQ(value.utf16()[value.size()], u'\0');
    // QString compares null and empty as equal, so the comparison above cannot show that an empty
    // value is a real empty string.
    EXPECT_FALSE(kept[0][1].isNull());

    // Changed in place, appended to, and then the one left holding the block.
    kept[0][0][0] = u'b';
    // The edits differ in kind: this one outgrows the value, the next shortens one, and the last
    // rewrites one at the same length. The full records are compared afterwards so that damage to
    // untouched neighbours shows as well.
    kept[0][2].append(u" and more text than the block holds after it"_s);
    kept[1][1].chop(1);
    kept[1][3].replace(u'z', u'y');
    EXPECT_EQ(kept[0],
              QStringList({u"brand"_s, u""_s, u"say \"hi\" and more text than the block holds after it"_s,
                           u"\u00e9t\u00e9"_s, u""_s}));
    EXPECT_EQ(kept[1], QStringList({u"a"_s, longValue.chopped(1), u"b"_s, QString(300, u'y'), u"c"_s}));
    // This value sat between two long ones. After the clear it is the record's last remaining
    // string, and growing it at both ends must not bring back or run into the text that used to
    // surround it.
    QString survivor = kept[1][2];
    kept.clear();
    survivor += QString(500, u'q');
    survivor.insert(0, u"<"_s);
    EXPECT_EQ(survivor, u"<b"_s + QString(500, u'q'));

    // Values taken one by one from the list the sink was handed.
    QStringList taken;
    // The taken value outlives its list, whose other strings are destroyed when the record is
    // done.
    splitDelimitedText(csv, [&](QStringList&& values) { taken.append(values.takeAt(1)); });
    EXPECT_EQ(taken, QStringList({u""_s, longValue}));
}

// The list handed to the sink may come back still holding the only references to its record's block,
// which then serves the next record: whatever the sink kept, in any form, keeps its text.
TEST(DelimitedReaderTest, WhatTheSinkKeepsIsNeverOverwritten) {
    QByteArray csv;
    // The second value is i * 7 % 90 letters long: 0 for i = 0, 84 for i = 12, then 1 for i = 13.
    // Record sizes thus rise and drop sharply, so a reused block meets both longer and shorter
    // text. The trailing comma adds an empty fourth value.
    for (int i = 0; i < 40; ++i)
        csv += "v" + QByteArray::number(i) + "," + QByteArray(i * 7 % 90, 'a' + i % 26) + ",\xC3\xA9" +
               QByteArray::number(i) + ",\n";
    using Keep = std::function<void(QStringList & values, QList<QString> & kept)>;
    // Each sink leaves the list in a different state for the splitter to take back: shared with a
    // copy, one value short, partly changed, holding a foreign string, or untouched. The untouched
    // list is the plain case for reusing the block.
    const std::vector<std::pair<const char*, Keep>> sinks = {
        {"a copy of one value", [](QStringList& v, QList<QString>& kept) { kept.append(v[1]); }},
        {"a copy of the list",
         [](QStringList& v, QList<QString>& kept) {
             // The list copy shares its strings with the record, so references remain in kept
             // after this call, while join builds an independent string.
             const QStringList copy = v;
             kept += copy;
             kept.append(copy.join(u'|'));
         }},
        {"a value taken out", [](QStringList& v, QList<QString>& kept) { kept.append(v.takeAt(2)); }},
        {"a value changed, the others copied",
         [](QStringList& v, QList<QString>& kept) {
             // Appending detaches the first value from the block, but the copy of the third still
             // refers to it, so one changed value must not make the block look free.
             v[0].append(u'!');
             kept.append(v[0]);
             kept.append(v[2]);
         }},
        {"a value replaced by a kept string",
         [](QStringList& v, QList<QString>& kept) {
             // The list goes back with a string that is not part of the record's block and that
             // kept also holds. Writing the next record over it would change kept.
             kept.append(QString::number(kept.size()) + v[1]);
             v[1] = kept.last();
         }},
        {"nothing", [](QStringList&, QList<QString>&) {}},
    };
    for (const auto& [what, keep] : sinks) {
        QList<QString> kept;
        // These are deep copies in separate storage. If a later record overwrote a shared block,
        // kept would change and asKept would not.
        QList<std::u16string> asKept;
        QList<QStringList> read;
        splitDelimitedText(csv, [&](QStringList&& values) {
            QStringList copy;
            // Built from pointer and length to force a deep copy. An ordinary QString copy would
            // hold a reference to the block and so prevent the very reuse this test is after.
            for (const QString& value : values)
                copy.append(QString(value.constData(), value.size()));
            read.append(copy);
            // Only strings added in this call are recorded, and at once, before the splitter can
            // go on to the next record.
            const qsizetype before = kept.size();
            keep(values, kept);
            for (qsizetype i = before; i < kept.size(); ++i)
                asKept.append(kept[i].toStdU16String());
        });
        // Stops here on a wrong count, because the loop below indexes 40 records.
        ASSERT_EQ(read.size(), 40) << what;
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(read[i][2], u"\u00e9"_s + QString::number(i)) << what;
        ASSERT_EQ(kept.size(), asKept.size()) << what;
        for (qsizetype i = 0; i < kept.size(); ++i)
            EXPECT_EQ(kept[i].toStdU16String(), asKept[i]) << what << " " << i;
    }
}

TEST(DelimitedReaderTest, TablesDropBlankRowsAndNameColumns) {
    // The text has commas, so the tab is no delimiter and the second line is a single whitespace
    // value, blank like the first. The widest record sets the number of columns: the header has
    // three names, one of them blank, and the data row's fourth value still gets a column.
    const DelimitedTable table = parseDelimitedTable(" , \n\t\nBrand,Brand,\n,,\nAcme,Trail,x,extra\n");
    ASSERT_EQ(table.rows.size(), 1);
    EXPECT_EQ(columnNames(table.rows[0]),
              QStringList({u"Brand"_s, u"Brand (2)"_s, u"Column 3"_s, u"Column 4"_s}));
    EXPECT_EQ(tableValues(table.rows), QList<QStringList>({{u"Acme"_s, u"Trail"_s, u"x"_s, u"extra"_s}}));
    EXPECT_EQ(table.notices, QStringList({QString::fromUtf8(delimited_text::kRenamed)}));

    // A leading number keeps row 1 from being a header, so it becomes the first data row. The
    // shorter second record is padded with an empty value to fill all three columns.
    const DelimitedTable noHeader = parseDelimitedTable("2019,a,b\n2020,c\n");
    EXPECT_EQ(columnNames(noHeader.rows[0]), QStringList({u"Column 1"_s, u"Column 2"_s, u"Column 3"_s}));
    EXPECT_EQ(tableValues(noHeader.rows),
              QList<QStringList>({{u"2019"_s, u"a"_s, u"b"_s}, {u"2020"_s, u"c"_s, u""_s}}));
    EXPECT_EQ(noHeader.notices, QStringList({QString::fromUtf8(delimited_text::kNoHeader)}));

    // A byte-order mark does not reach the first name; values are not trimmed.
    const DelimitedTable bom = parseDelimitedTable("\xEF\xBB\xBF"
                                                   "Brand,Model\n Acme ,x\n");
    EXPECT_EQ(columnNames(bom.rows[0]), QStringList({u"Brand"_s, u"Model"_s}));
    EXPECT_EQ(tableValues(bom.rows)[0][0], u" Acme "_s);
    // Input made up of blank records gives an empty table and does not throw.
    EXPECT_TRUE(parseDelimitedTable(" \n,\n").rows.isEmpty());
}

TEST(DelimitedReaderTest, HeaderDecisions) {
    struct Case {
        QStringList row1;
        QStringList row2;
        bool header;
    };
    // The second and third cases share row 1 and differ only in the last value of row 2, 120
    // against a word, so the second row can decide the outcome. Where row 2 is empty, a number,
    // link or price in row 1 rules out a header even beside a known name. "count" passes but
    // "Counts" does not, while capitals, underscores and parentheses are tolerated in others.
    const std::vector<Case> cases = {
        {{u"Price"_s, u"Notes"_s}, {u"$25"_s, u"mint"_s}, true},
        {{u"Spyderco"_s, u"Para 3"_s}, {u"Benchmade"_s, u"120"_s}, true},
        {{u"Spyderco"_s, u"Para 3"_s}, {u"Benchmade"_s, u"Bugout"_s}, false},
        {{u"2019"_s, u"Brand"_s}, {}, false},
        {{u"https://x.example"_s, u"Brand"_s}, {}, false},
        {{u"€5"_s, u"Brand"_s}, {}, false},
        {{u"Counts"_s}, {u"x"_s}, false},
        {{u"count"_s}, {u"x"_s}, true},
        {{u"Order #"_s}, {u"x"_s}, true},
        {{u"Blade Steel (type)"_s}, {u"x"_s}, true},
        {{u"xyz"_s}, {u"x"_s}, false},
        {{u"blade_length_mm"_s}, {u"x"_s}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(looksLikeImportHeader(c.row1, c.row2), c.header) << c.row1.join(u',').toStdString();
}

TEST(DelimitedReaderTest, SpreadsheetEntryCapsDecodingAndRowLimit) {
    // 40 MiB is 41,943,040 bytes, so this is one byte over the limit.
    EXPECT_EQ(delimitedRefusal(QByteArray(41'943'041, 'a')), delimited_text::kSpreadsheetTooLarge);
    // 3 MiB lies between the two limits. Text of that size is refused with the message that names
    // both, since a workbook as large would be accepted.
    EXPECT_EQ(delimitedRefusal(QByteArray(3 * 1'048'576, 'a')), delimited_text::kDelimitedTooLarge);
    // A 3 MiB workbook is read.
    test::TestWorkbook w;
    w.sheetXml = test::inlineSheetXml({{"Brand", "Model"}, {"a", "b"}});
    // The filler has as many bytes as the text refused above.
    w.extra.push_back({"xl/media/filler.bin", QByteArray(3 * 1'048'576, 'f'), false});
    EXPECT_EQ(readImportSpreadsheet(test::buildWorkbook(w)).rows.size(), 1);

    // A lone E9 before a comma is not valid UTF-8. The import still succeeds, with U+FFFD in the
    // value and a notice for the user.
    const WorkbookImport latin1 = readImportSpreadsheet("Brand,Model\nCaf\xE9,x\n");
    EXPECT_EQ(latin1.rows[0][0].second, QString::fromUtf8("Caf\xEF\xBF\xBD"));
    EXPECT_EQ(latin1.notices, QStringList({QString::fromUtf8(delimited_text::kUndecodable)}));

    // The header does not count towards the limit of 200 data rows. Going over it cuts the rows
    // and adds a notice; it is not an error.
    QByteArray many = "Brand,Model\n";
    for (int i = 0; i < 250; ++i)
        many += "b,m\n";
    const WorkbookImport limited = readImportSpreadsheet(many);
    EXPECT_EQ(limited.rows.size(), 200);
    EXPECT_EQ(limited.notices, QStringList({QString::fromUtf8(delimited_text::kFirstRowsOnly)}));
    EXPECT_TRUE(readImportSpreadsheet("Brand,Model\n").rows.isEmpty());
}

TEST(DelimitedReaderTest, SharedSheetCsv) {
    const WorkbookImport titled = parseGoogleSheetCsv(u"Brand,Model\nA,B\n"_s, u"My knives"_s);
    EXPECT_EQ(titled.notices, QStringList({u"Google Sheet: My knives."_s}));
    // A title of spaces counts as blank and gets the same fallback as the missing title below.
    EXPECT_EQ(parseGoogleSheetCsv(u"Brand\nA\n"_s, QString(u"  "_s)).notices,
              QStringList({u"Google Sheet: Inventory."_s}));
    // 201 data rows are one more than the limit. The title notice must come before the one about
    // the cut.
    QString many = u"Brand,Model\n"_s;
    for (int i = 0; i < 201; ++i)
        many += u"b,m\n"_s;
    EXPECT_EQ(
        parseGoogleSheetCsv(many, std::nullopt).notices,
        QStringList({u"Google Sheet: Inventory."_s, QString::fromUtf8(delimited_text::kFirstRowsOnly)}));
}

// The export's CSV and the import agree byte for byte: a value the import read, written by the
// export, reads back as it was, CRs before line feeds included.
TEST(DelimitedReader, AValueReadAndWrittenBackReadsTheSame) {
    // Accepts both spellings, so one helper serves the hand-written files and the exported ones.
    // value(0) yields an empty row when the table has none, which ends in the failure below and
    // not in a crash.
    const auto notesOf = [](const QByteArray& csv) {
        const DelimitedTable table = parseDelimitedTable(csv);
        EXPECT_EQ(table.rows.size(), 1);
        for (const auto& [name, value] : table.rows.value(0))
            if (name == u"notes"_s || name == u"Notes"_s)
                return value;
        ADD_FAILURE() << "no notes column";
        return QString();
    };
    // Brand and model stay the same, so a difference between results comes from the notes.
    const auto exported = [](const QString& notes) {
        Knife piece;
        piece.brand = u"Acme"_s;
        piece.model = u"Trail"_s;
        piece.notes = notes;
        return collectionCsv({piece}).toUtf8();
    };
    // A quoted CR before CR LF, as a member's file may hold it.
    const QString read = notesOf("Brand,Notes\r\nAcme,\"one\r\r\ntwo\"\r\n");
    // Of CR CR LF, the last two characters read as LF and the first CR stays, which leaves a CR LF
    // in the value. Written out unchanged, that pair would read back as a lone LF, so the next
    // check holds only if the export allows for it.
    EXPECT_EQ(read, u"one\r\ntwo"_s);
    EXPECT_EQ(notesOf(exported(read)), read);

    // A value that opens with a byte-order mark keeps it.
    const QString marked = notesOf("Brand,Notes\r\nAcme,\xEF\xBB\xBF"
                                   "one\r\n");
    EXPECT_EQ(marked, u"\ufeffone"_s);
    EXPECT_EQ(notesOf(exported(marked)), marked);

    // The values combine runs of CR before LF, lone CR and LF in both orders, a CR at the very
    // end, and leading marks, with and without characters that need quoting.
    for (const QString& value :
         {u"a\r\nb"_s, u"a\r\r\nb"_s, u"a\r\r\r\n\r\nb"_s, u"a\rb"_s, u"a\nb"_s, u"a\n\rb"_s,
          u"say \"hi\"\r\n"_s, u"x,y\r"_s, u"\u00e9t\u00e9\r\n\u00e9t\u00e9"_s, u"\ufeffa"_s,
          u"\ufeff\ufeff"_s, u"\ufeff\"a,b\"\r\r\n"_s}) {
        const QByteArray csv = exported(value);
        EXPECT_EQ(notesOf(csv), value) << csv.toStdString();
    }
}

} // namespace
} // namespace dadav
