// SPDX-License-Identifier: GPL-3.0-or-later
// The streamed photo reply of the local backend brings what a client's line reader must survive:
// pieces that part lines, line ends and many-byte characters, and every kind of line end.
#include "devstack/web_api_ai.h"

#include <gtest/gtest.h>

namespace dadav::devstack {
namespace {

TEST(AiStreamPieces, SplitLinesLineEndsAndCharacters) {
    std::vector<Json> lines;
    for (int i = 0; i < 4; ++i)
        lines.push_back(Json{{"done", 1}, {"found", i % 2}, {"note", "Cover found \u2014 Acme"}});
    lines.push_back(Json{{"done", 1}, {"found", 0}}); // no many-byte character
    const QList<QByteArray> pieces = aiStreamPieces(lines);

    QByteArray expected;
    const char* const ends[] = {"\n", "\r", "\r\n"};
    for (std::size_t i = 0; i < lines.size(); ++i)
        expected += dumpJson(lines[i]) + ends[i % 3];
    EXPECT_EQ(pieces.join(), expected) << "the pieces make the lines, in order";

    int splitCharacters = 0;
    int splitCrLf = 0;
    int spanningLines = 0;
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QByteArray& piece = pieces[i];
        ASSERT_FALSE(piece.isEmpty());
        if (static_cast<uchar>(piece.back()) >= 0xC0)
            ++splitCharacters;
        if (piece.endsWith('\r') && pieces[i + 1].startsWith('\n'))
            ++splitCrLf;
        const qsizetype end = piece.indexOf('\n');
        if (end >= 0 && end + 1 < piece.size())
            ++spanningLines;
    }
    EXPECT_EQ(splitCharacters, 4) << "every line's dash is parted";
    EXPECT_EQ(splitCrLf, 1);
    EXPECT_GE(spanningLines, 1) << "a piece holds the end of one line and the start of the next";
    EXPECT_TRUE(aiStreamPieces({}).isEmpty());
}

} // namespace
} // namespace dadav::devstack
