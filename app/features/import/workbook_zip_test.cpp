// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/workbook_zip.h"

#include "core/errors/errors.h"
#include "testing/test_workbook.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::buildZip;
using test::ZipEntrySpec;

// The FormatError sentence of `action`, or "" when it succeeds.
std::string refusal(const std::function<void()>& action) {
    // Only FormatError is turned into text. An exception of another type escapes and fails the
    // test, so a refusal of the wrong kind can't pass as one of the expected sentences.
    try {
        action();
    } catch (const FormatError& error) {
        return error.what();
    }
    return {};
}

// The archive is only constructed here and nothing is read, so the sentence returned can come only
// from the checks made on opening.
std::string openRefusal(const QByteArray& archive) {
    return refusal([&] { WorkbookZip zip(archive); });
}

QByteArray oneEntry(ZipEntrySpec entry) {
    return buildZip({std::move(entry)});
}

TEST(WorkbookZipTest, OpensAndReadsStoredAndDeflatedEntries) {
    const QByteArray archive =
        buildZip({{"a.xml", "stored text", false}, {"b/c.xml", QByteArray(5000, 'x'), true}});
    WorkbookZip zip(archive);
    EXPECT_EQ(zip.names(), QStringList({u"a.xml"_s, u"b/c.xml"_s}));
    EXPECT_TRUE(zip.contains(u"b/c.xml"_s));
    // Names match by exact case: "B/c.xml" is not "b/c.xml".
    EXPECT_FALSE(zip.contains(u"B/c.xml"_s));
    EXPECT_EQ(zip.read(u"a.xml"_s, 100), QByteArray("stored text"));
    EXPECT_EQ(zip.read(u"b/c.xml"_s, 5000), QByteArray(5000, 'x'));
    // The total counts expanded bytes: 11 for "stored text" plus 5,000 for the deflated part.
    EXPECT_EQ(zip.totalRead(), 5011);
}

TEST(WorkbookZipTest, EndRecordSearchHonoursTheCommentLength) {
    const QByteArray entry = "<x/>";
    EXPECT_EQ(openRefusal(buildZip({{"a", entry}}, "a comment")), "");
    // The extra "!" lies beyond the comment length written in the end record, so that length no
    // longer reaches the end of the file.
    EXPECT_EQ(openRefusal(buildZip({{"a", entry}}, "a comment") + "!"), workbook_zip_text::kInvalidArchive);
    // A comment holding an end signature whose would-be length does not reach the end is ignored.
    EXPECT_EQ(openRefusal(buildZip({{"a", entry}}, QByteArray("PK\x05\x06", 4) + QByteArray(30, 'z'))), "");
    // The fixed part of a ZIP end record takes 22 bytes, so 21 bytes can't hold one.
    EXPECT_EQ(openRefusal(QByteArray(21, '\0')), workbook_zip_text::kInvalidArchive);
    EXPECT_EQ(openRefusal(QByteArray()), workbook_zip_text::kInvalidArchive);
    // The end record more than 65,557 bytes before the end is not found.
    EXPECT_EQ(openRefusal(buildZip({{"a", entry}}) + QByteArray(65'536, ' ')),
              workbook_zip_text::kInvalidArchive);
}

TEST(WorkbookZipTest, DirectoryChecks) {
    std::vector<ZipEntrySpec> many;
    // The limit is tested from both sides: 4,097 entries are refused, and removing one leaves
    // 4,096, which opens.
    for (int i = 0; i < 4'097; ++i)
        many.push_back({QByteArray("e") + QByteArray::number(i), "", false});
    EXPECT_EQ(openRefusal(buildZip(many)), workbook_zip_text::kTooComplex);
    many.pop_back();
    EXPECT_EQ(openRefusal(buildZip(many)), "");

    // These are an absolute path, a parent step inside a path, an empty name and a bare parent
    // step.
    for (const QByteArray& name :
         {QByteArray("/abs.xml"), QByteArray("xl/../x.xml"), QByteArray(""), QByteArray("..")})
        EXPECT_EQ(openRefusal(oneEntry({name, "x"})), workbook_zip_text::kInvalidFilename)
            << name.toStdString();
    EXPECT_EQ(openRefusal(buildZip({{"same", "1"}, {"same", "2"}})), workbook_zip_text::kInvalidFilename);
    // Two dots inside a longer segment are no parent step, so the check must compare whole
    // segments and not search for "..".
    EXPECT_EQ(openRefusal(oneEntry({"a..b/c", "x"})), "");

    EXPECT_EQ(openRefusal(buildZip({{"a", "x"}}, {}, 1)), workbook_zip_text::kTooComplex);
    EXPECT_EQ(openRefusal(buildZip({{"a", "x"}, {"b", "y"}}, {}, -1)),
              workbook_zip_text::kInvalidDirectorySize);

    QByteArray badSignature = oneEntry({"a", "x"});
    // PK\x01\x02 opens a central directory record. Changing its third byte damages the directory
    // while the end record stays intact.
    badSignature[badSignature.indexOf(QByteArray("PK\x01\x02", 4)) + 2] = 9;
    EXPECT_EQ(openRefusal(badSignature), workbook_zip_text::kInvalidDirectory);

    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 can't continue one. The test asks for a
    // refusal without fixing which sentence it gives.
    QByteArray badName = oneEntry({QByteArray("\xC3\x28", 2), "x"});
    EXPECT_NE(openRefusal(badName), "");

    QByteArray otherDisk = oneEntry({"a", "x"});
    // Without a comment the end record is the last 22 bytes, and its disk number starts at offset
    // 4.
    otherDisk[otherDisk.size() - 22 + 4] = 1;
    EXPECT_EQ(openRefusal(otherDisk), workbook_zip_text::kInvalidArchive);
}

TEST(WorkbookZipTest, ReadRefusesWhatItCannotSafelyExpand) {
    struct Case {
        const char* what;
        ZipEntrySpec entry;
        std::int64_t cap;
        std::string message;
    };
    const QByteArray text(4'000, 'a');
    // An empty message means the read must succeed. The cap applies to the declared size first:
    // 4,000 declared bytes fail at 3,999 and pass at 4,000. The size the stream really yields is
    // checked too: 4,000 bytes against 100 declared are too large, and against 4,001 declared they
    // are an invalid size. Declaring 2,000,000 bytes from 10 compressed ones is 200,000 to 1, far
    // beyond the roughly 1,032 to 1 that deflate can reach.
    const std::vector<Case> cases = {
        {"encrypted", {"p", text, true, {}, {}, 1}, 8'000, workbook_zip_text::kUnreadablePart},
        {"method 12", {"p", text, false, {}, {}, 0, 12}, 8'000, workbook_zip_text::kUnreadablePart},
        {"declared one over the cap", {"p", text, true}, 3'999, workbook_zip_text::kUnreadablePart},
        {"declared exactly the cap", {"p", text, true}, 4'000, ""},
        {"ratio beyond deflate",
         {"p", text, true, 2'000'000, 10},
         4'000'000,
         workbook_zip_text::kUnreadablePart},
        {"stream yields more than declared and cap",
         {"p", text, true, 100},
         100,
         workbook_zip_text::kTooLarge},
        {"stream yields fewer than declared",
         {"p", text, true, 4'001},
         8'000,
         workbook_zip_text::kInvalidPartSize},
        {"local method differs",
         {"p", text, true, {}, {}, 0, {}, 0},
         8'000,
         workbook_zip_text::kInvalidPartHeader},
        {"stored data run past the end",
         {"p", "abc", false, {}, 9'000},
         9'000,
         workbook_zip_text::kTruncated},
    };
    for (const Case& c : cases) {
        const QByteArray archive = oneEntry(c.entry);
        // Opening happens outside refusal(), so each of these archives must open and the expected
        // sentence must come from read().
        WorkbookZip zip(archive);
        EXPECT_EQ(refusal([&] { (void)zip.read(u"p"_s, c.cap); }), c.message) << c.what;
    }
    WorkbookZip zip(oneEntry({"p", text}));
    EXPECT_EQ(refusal([&] { (void)zip.read(u"missing"_s, 8'000); }), workbook_zip_text::kUnreadablePart);
}

TEST(WorkbookZipTest, TheArchiveTotalShrinksTheRoomOfLaterParts) {
    // 60 MiB already extracted: an 8 MiB part whose data are above 4 MiB passes its own cap but
    // not the 64 MiB total; a failed read adds nothing.
    const QByteArray big(20 * 1'048'576, 'b');
    const QByteArray archive =
        buildZip({{"a", big}, {"b", big}, {"c", big}, {"d", QByteArray(5 * 1'048'576, 'd')}});
    WorkbookZip zip(archive);
    // Each cap equals the part's exact size, which read() accepts.
    for (const QString& name : {u"a"_s, u"b"_s, u"c"_s})
        EXPECT_EQ(zip.read(name, 20 * 1'048'576).size(), big.size());
    EXPECT_EQ(zip.totalRead(), 60 * 1'048'576);
    EXPECT_EQ(refusal([&] { (void)zip.read(u"d"_s, 8 * 1'048'576); }), workbook_zip_text::kTooLarge);
    EXPECT_EQ(zip.totalRead(), 60 * 1'048'576);
}

TEST(WorkbookZipTest, TruncatedArchivesNeverReadOutsideTheBuffer) {
    const QByteArray whole = buildZip({{"xl/workbook.xml", QByteArray(3'000, 'w')}, {"b", "tail"}});
    // The end record comes last, so each shortened copy has lost some of it and must be refused. A
    // step of 7 samples cuts across the whole archive.
    for (qsizetype cut = 1; cut < whole.size(); cut += 7) {
        // left() copies the prefix into a buffer of its own, so the bytes after the cut are not
        // there to be read by mistake.
        const QByteArray part = whole.left(cut);
        const std::string message = refusal([&] {
            WorkbookZip zip(part);
            for (const QString& name : zip.names())
                (void)zip.read(name, 1'000'000);
        });
        EXPECT_NE(message, "") << cut;
    }
}

TEST(WorkbookZipTest, BoundedBytesKeepsNothingOfARefusedChunk) {
    BoundedBytes bytes(5);
    bytes.add("abc", 3);
    // 3 bytes held plus 3 more make 6, over the limit of 5. Had part of "def" been kept, the
    // following "de" would no longer fit or take() would return other text.
    EXPECT_EQ(refusal([&] { bytes.add("def", 3); }), workbook_zip_text::kTooLarge);
    bytes.add("de", 2);
    EXPECT_EQ(bytes.take(), "abcde");
}

} // namespace
} // namespace dadav
