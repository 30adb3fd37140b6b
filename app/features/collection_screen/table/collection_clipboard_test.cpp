// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/table/collection_clipboard.h"

#include "core/errors/errors.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

// Checks the clipboard text format in both directions: exact encoded text, decoding of foreign
// line ends and quoting, round trips, and the message of each refusal. The helper builds one line
// of cells from UTF-8 literals, which keeps the tables of cases short.
QStringList line(std::initializer_list<const char*> cells) {
    QStringList out;
    for (const char* c : cells)
        out << QString::fromUtf8(c);
    return out;
}

TEST(CollectionClipboardTest, EncodesTabsAndLineFeedsQuotingOnlyWhatNeedsIt) {
    EXPECT_EQ(collectionTsvEncode({line({"a", "b"}), line({"c", "d"})}), u"a\tb\nc\td");
    EXPECT_EQ(collectionTsvEncode({line({"two\nlines", "say \"hi\"", "tab\there", "plain \"x"})}),
              u"\"two\nlines\"\t\"say \"\"hi\"\"\"\t\"tab\there\"\t\"plain \"\"x\"");
}

TEST(CollectionClipboardTest, DecodesWhatOtherProgramsWrite) {
    // The cases cover CRLF, lone CR and LF as line ends, a final line end that adds no line, a
    // trailing tab that adds an empty cell, and quotes in mid-cell that stay literal.
    const struct {
        const char* text;
        CollectionTsvLines lines;
    } cases[] = {
        {"", {line({""})}},
        {"a\tb\r\nc\td\r\n", {line({"a", "b"}), line({"c", "d"})}},
        {"a\rb\nc", {line({"a"}), line({"b"}), line({"c"})}},
        {"\"two\nlines\"\tx", {line({"two\nlines", "x"})}},
        {"\"q\"\"uote\"", {line({"q\"uote"})}},
        {"5 \"in\" long", {line({"5 \"in\" long"})}},
        {"a\t", {line({"a", ""})}},
        {"a\n\nb", {line({"a"}), line({""}), line({"b"})}},
        {"a\n\"\"", {line({"a"}), line({""})}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(collectionTsvDecode(QString::fromUtf8(c.text)), c.lines) << c.text;
}

TEST(CollectionClipboardTest, RoundTripKeepsEveryCellIncludingALastEmptyLine) {
    // The cells here are the ones that would be lost or split without quoting: an empty last line,
    // a line feed, a lone quote and a tab.
    const CollectionTsvLines blocks[] = {
        {line({"a"}), line({""})},
        {line({"x\ny", "\"", ""}), line({"", "\t", "z"})},
        {line({""})},
    };
    for (const CollectionTsvLines& block : blocks)
        EXPECT_EQ(collectionTsvDecode(collectionTsvEncode(block)), block);
    // Without the quotes the empty last line would vanish and one cell would fill both targets.
    EXPECT_EQ(collectionTsvEncode({line({"a"}), line({""})}), u"a\n\"\"");
}

TEST(CollectionClipboardTest, RefusesMalformedText) {
    const struct {
        QString text;
        const char* message;
    } cases[] = {
        {QString(kCollectionPasteLimit + 1, u'x'), "Paste is too large."},
        {QStringLiteral("\"a\"b"), "Invalid quoted clipboard cell."},
        {QStringLiteral("\"open"), "Unclosed quoted clipboard cell."},
        {QStringLiteral("a\tb\nc"), "Clipboard rows must have the same number of columns."},
    };
    for (const auto& c : cases) {
        // The exception is caught by hand because its message is compared as well as its type;
        // reaching the line after the call means that nothing was thrown.
        try {
            (void)collectionTsvDecode(c.text);
            ADD_FAILURE() << c.message;
        } catch (const FormatError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // The limit itself is still accepted; only one character more is refused.
    EXPECT_NO_THROW((void)collectionTsvDecode(QString(kCollectionPasteLimit, u'x')));
}

} // namespace
} // namespace dadav
