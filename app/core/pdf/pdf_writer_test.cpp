// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/pdf/pdf_writer.h"

#include "core/pdf/pdf_readback.h"
#include "testing/encoded_image.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cmath>

namespace dadav::pdf {
namespace {

// Builds small documents with the PDF writer and judges them by reading the finished bytes back:
// page sizes, info entries, text, fonts and images. A document is filled page by page after
// beginPage and gives its bytes on finish, so the read-back checks come last. The Roboto faces are
// loaded on first use and then shared by the tests, while each test makes its own documents. Text
// measuring, JPEG header parsing and failed loads are checked without reading a PDF back.
std::shared_ptr<const PdfFonts> robotoFaces() {
    static const auto fonts =
        PdfFonts::load(QStringLiteral(":/dadav/pdf-fonts/Roboto-Regular.ttf"),
                       QStringLiteral(":/dadav/pdf-fonts/Roboto-Bold.ttf"), QStringLiteral("Roboto"));
    return fonts;
}

QByteArray jpegOf(int width, int height) {
    return test::filledImage({width, height}, Qt::darkCyan, "JPEG", 82);
}

TEST(PdfWriter, PagesOfExactSizesInfoEntriesEmbeddedFacesAndJpegAsIs) {
    PdfDocument doc(robotoFaces(),
                    {QStringLiteral("A title"), QStringLiteral("An author"), QStringLiteral("A subject")});
    doc.beginPage(612, 792);
    doc.drawText(QStringLiteral("Regular words"), {}, QRectF(40, 40, 300, 20));
    TextStyle bold;
    bold.bold = true;
    doc.drawText(QStringLiteral("Bold words"), bold, QRectF(40, 80, 300, 20));
    // The picture is twice as wide as high and the box is square; the 200 by 100 read back below
    // shows that the stored picture keeps its own pixel size whatever box it covers.
    doc.drawJpegCover(jpegOf(200, 100), QRectF(40, 120, 40, 40));
    // A fractional size shows that pages are not rounded to whole points; a half and a quarter are
    // both exact in binary.
    doc.beginPage(300.5, 200.25);
    doc.drawText(QStringLiteral("Second page"), {}, QRectF(10, 10, 200, 20));
    doc.drawLine({10, 40}, {200, 40}, 1, {0xBD, 0xBD, 0xBD});
    const QByteArray bytes = doc.finish();

    const auto sizes = test::pdfPageSizes(bytes);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], QSizeF(612, 792));
    EXPECT_EQ(sizes[1], QSizeF(300.5, 200.25));
    EXPECT_EQ(test::pdfInfoEntry(bytes, QStringLiteral("Title")), QStringLiteral("A title"));
    EXPECT_EQ(test::pdfInfoEntry(bytes, QStringLiteral("Author")), QStringLiteral("An author"));
    EXPECT_EQ(test::pdfInfoEntry(bytes, QStringLiteral("Subject")), QStringLiteral("A subject"));
    // The test passes neither of these entries, so the writer has to supply them; their values
    // vary, hence the check for presence alone.
    EXPECT_FALSE(test::pdfInfoEntry(bytes, QStringLiteral("Producer")).isEmpty());
    EXPECT_FALSE(test::pdfInfoEntry(bytes, QStringLiteral("CreationDate")).isEmpty());

    const QStringList pages = test::pdfPageTexts(bytes);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Regular words")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Bold words")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Second page")));

    const auto fonts = test::pdfFonts(bytes);
    // One entry for the regular face and one for the bold: the second page uses the regular face
    // again and must not add a third.
    ASSERT_EQ(fonts.size(), 2u);
    for (const auto& font : fonts) {
        // An embedded font's name may carry a subset tag or a style besides the family, so the
        // family is searched for, not compared.
        EXPECT_TRUE(font.name.contains(QStringLiteral("Roboto"))) << font.name.toStdString();
        EXPECT_TRUE(font.embedded) << font.name.toStdString();
    }
    const auto images = test::pdfImages(bytes);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].encoding, QStringLiteral("jpeg"));
    EXPECT_EQ(images[0].width, 200);
    EXPECT_EQ(images[0].height, 100);
}

TEST(PdfWriter, NoAuthorOrSubjectUnlessGiven) {
    PdfDocument doc(robotoFaces(), {QStringLiteral("Only a title"), std::nullopt, std::nullopt});
    doc.beginPage(792, 612);
    const QByteArray bytes = doc.finish();
    EXPECT_EQ(test::pdfInfoEntry(bytes, QStringLiteral("Title")), QStringLiteral("Only a title"));
    EXPECT_TRUE(test::pdfInfoEntry(bytes, QStringLiteral("Author")).isEmpty());
    EXPECT_TRUE(test::pdfInfoEntry(bytes, QStringLiteral("Subject")).isEmpty());
}

TEST(PdfWriter, MissingOrUnreadableFaceFailsTheLoad) {
    // Both loads name the same bold face, so the regular one decides the failure: first a path
    // with nothing behind it, then a file that opens but holds no font data.
    EXPECT_THROW((void)PdfFonts::load(QStringLiteral(":/dadav/pdf-fonts/Missing.ttf"),
                                      QStringLiteral(":/dadav/pdf-fonts/Roboto-Bold.ttf"),
                                      QStringLiteral("Roboto")),
                 PdfError);
    QTemporaryFile junk;
    ASSERT_TRUE(junk.open());
    junk.write("not a font at all");
    // Closing flushes the text to disk; the file stays until `junk` is destroyed, so the load can
    // still open it by name.
    junk.close();
    EXPECT_THROW((void)PdfFonts::load(junk.fileName(), QStringLiteral(":/dadav/pdf-fonts/Roboto-Bold.ttf"),
                                      QStringLiteral("Roboto")),
                 PdfError);
}

TEST(PdfWriter, MeasuresWrappedTextAndLineLimits) {
    PdfDocument doc(robotoFaces(), {QStringLiteral("t"), {}, {}});
    const QString words = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
    TextStyle style;
    // A single word gives the height of one line, the unit in which the heights below are counted.
    const QSizeF line = doc.measureText(QStringLiteral("one"), style, 0);
    const QSizeF wrapped = doc.measureText(words, style, 60);
    EXPECT_GT(wrapped.height(), 3 * line.height() - 0.01);
    EXPECT_LE(wrapped.width(), 60.01);
    style.maxLines = 2;
    EXPECT_NEAR(doc.measureText(words, style, 60).height(), 2 * line.height(), 0.5);
    // A fresh style, so that the two-line limit set above does not cut the spaced text.
    TextStyle spaced;
    spaced.lineSpacing = 2;
    // The line count is recovered from the unspaced height. Extra spacing goes between lines, so n
    // lines gain n - 1 gaps: five lines would grow by 2 * 4 = 8, not 10.
    const int lines = static_cast<int>(std::lround(wrapped.height() / line.height()));
    EXPECT_NEAR(doc.measureText(words, spaced, 60).height(), wrapped.height() + 2 * (lines - 1), 0.5);
}

TEST(PdfWriter, JpegPixelSize) {
    EXPECT_EQ(jpegPixelSize(jpegOf(320, 240)), QSize(320, 240));
    // The bytes begin as a JPEG does but end before any frame header, so there is no size to
    // report.
    EXPECT_EQ(jpegPixelSize(QByteArray("\xFF\xD8\xFF", 3)), std::nullopt);
    EXPECT_EQ(jpegPixelSize(QByteArray("PNG")), std::nullopt);
    // The frame header also tells the colour components and a coding every reader decodes.
    QImage grey(8, 4, QImage::Format_Grayscale8);
    grey.fill(90);
    const QByteArray greyJpeg = test::encodedImage(grey, "JPEG");
    for (const auto& [bytes, components] : {std::pair{jpegOf(320, 240), 3}, std::pair{greyJpeg, 1}}) {
        const std::optional<JpegFrame> frame = jpegFrame(bytes);
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->components, components);
        EXPECT_TRUE(frame->common);
        EXPECT_EQ(frame->size, jpegPixelSize(bytes));
    }
    QByteArray arithmetic = jpegOf(16, 16);
    // Only the frame marker changes; the size and component fields behind it stay readable, so a
    // frame is still returned, but not as a common one.
    arithmetic.replace(QByteArray("\xFF\xC0", 2), QByteArray("\xFF\xC9", 2)); // arithmetic-coded
    ASSERT_TRUE(jpegFrame(arithmetic).has_value());
    EXPECT_FALSE(jpegFrame(arithmetic)->common);
    PdfDocument doc(robotoFaces(), {QStringLiteral("t"), {}, {}});
    // With a page open, the unreadable bytes are what the draw has to reject.
    doc.beginPage(100, 100);
    EXPECT_THROW(doc.drawJpegCover(QByteArray("nope"), QRectF(0, 0, 10, 10)), PdfError);
}

} // namespace
} // namespace dadav::pdf
