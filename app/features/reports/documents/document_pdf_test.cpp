// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/documents/document_pdf.h"

#include "core/pdf/pdf_readback.h"
#include "testing/encoded_image.h"
#include "testing/run_task.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace documents;

// Builds bill-of-sale PDFs and laid-out tables, then reads the finished bytes back to check page
// sizes, text, document info, fonts and images. The sale tests start from one complete record or a
// bare estimate and run the asynchronous build to its end before looking at the result. The layout
// tests hand their own tables to the layout code, so page breaks, row heights and image slots can
// be driven directly. Text read back is squeezed or stripped of blanks before comparison, because
// the spacing in a PDF reflects glyph positions rather than the source string.
BillOfSaleData fullSale() {
    BillOfSaleData data;
    data.description = QStringLiteral("Acme Falcon Carbon");
    data.serialNumber = QStringLiteral("SN-0042");
    data.category = QStringLiteral("knife");
    data.condition = QStringLiteral("like_new");
    data.price = 1234.5;
    data.currency = QStringLiteral("EUR");
    data.soldAt = QStringLiteral("2026-03-01");
    data.buyerName = QStringLiteral("Pat Buyer");
    data.soldVia = QStringLiteral("Forum");
    return data;
}

// The page's text with runs of blanks squeezed, so that words of one line can be found in order.
QString squeezed(const QString& page) {
    return page.simplified();
}

// Letter-spaced headings read back with blanks inside words: the order is checked without blanks.
QString compact(QString text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.remove(blanks);
}

// Each search starts where the previous match ended, so a repeated word has to turn up again
// further on. A missing part leaves the position alone, so the parts after it are still looked for
// from the last match and one gap does not make them all fail. With blanks gone on both sides, a
// heading read back as "S E L L E R" still matches "SELLER".
void expectInOrder(const QString& page, const QStringList& parts) {
    const QString text = compact(page);
    qsizetype at = 0;
    for (const QString& each : parts) {
        const QString part = compact(each);
        const qsizetype found = text.indexOf(part, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << part.toStdString();
        if (found >= 0)
            at = found + part.size();
    }
}

// The page count is left open: the footer total comes from the pages read back, and the text is
// checked across page breaks.
TEST(BillOfSalePdf, ASaleOnPortraitPagesWithItsInfoTextsInOrderAndEmbeddedFaces) {
    const QByteArray pdf = test::runTask(
        buildBillOfSalePdf(fullSale(), QStringLiteral("2026-03-02"), QStringLiteral("Sam Seller")));
    test::keepPdfSample(pdf, QStringLiteral("bill-of-sale"));
    const auto sizes = test::pdfPageSizes(pdf);
    // An empty list would let the size loop below pass without checking a single page.
    ASSERT_FALSE(sizes.empty());
    for (const QSizeF& size : sizes)
        EXPECT_EQ(size, QSizeF(612, 792));
    const QStringList pages = test::pdfPageTexts(pdf);
    ASSERT_EQ(pages.size(), static_cast<qsizetype>(sizes.size()));
    // The page index counts from 0 while the footer counts from 1, hence p + 1. Matching the end
    // of the text also proves that nothing is printed after the footer.
    for (qsizetype p = 0; p < pages.size(); ++p)
        EXPECT_TRUE(
            squeezed(pages[p]).endsWith(QStringLiteral("DADAV · %1 / %2").arg(p + 1).arg(pages.size())));
    EXPECT_EQ(test::pdfInfoEntry(pdf, QStringLiteral("Title")), QStringLiteral("Bill of Sale"));
    EXPECT_EQ(test::pdfInfoEntry(pdf, QStringLiteral("Author")), QStringLiteral("Sam Seller"));
    EXPECT_EQ(test::pdfInfoEntry(pdf, QStringLiteral("Subject")), QStringLiteral("Acme Falcon Carbon"));
    // The pages are joined with a blank so that the expected order holds wherever the page breaks
    // fall.
    const QString text = squeezed(pages.join(u' '));
    // "€1,234.50" is the price 1234.5 with its cents filled up to two digits, because the amount
    // is not whole.
    expectInOrder(text, {QStringLiteral("BILL OF SALE"),
                         QStringLiteral("Issued 2026-03-02 · Sale dated 2026-03-01 · All figures in EUR"),
                         QStringLiteral("SELLER"),
                         QStringLiteral("BUYER"),
                         QStringLiteral("Sam Seller"),
                         QStringLiteral("Pat Buyer"),
                         QStringLiteral("ITEM SOLD"),
                         QStringLiteral("DESCRIPTION"),
                         QStringLiteral("Acme Falcon Carbon"),
                         QStringLiteral("CATEGORY"),
                         QStringLiteral("SERIAL NUMBER"),
                         QStringLiteral("SN-0042"),
                         QStringLiteral("CONDITION"),
                         QStringLiteral("SOLD VIA"),
                         QStringLiteral("Forum"),
                         QStringLiteral("SALE PRICE"),
                         QStringLiteral("€1,234.50"),
                         QStringLiteral("TERMS"),
                         QStringLiteral("ADDITIONAL TERMS"),
                         QStringLiteral("SELLER SIGNATURE"),
                         QStringLiteral("PRINTED NAME & DATE"),
                         QStringLiteral("not legal advice")});
    EXPECT_FALSE(text.contains(QStringLiteral("No sale has been recorded")));
    const auto fonts = test::pdfFonts(pdf);
    ASSERT_GE(fonts.size(), 2u); // a subset of each face per page
    // The name is matched by its ending because an embedded subset carries a tag in front of the
    // face name, as in "ABCDEF+Roboto-Bold".
    for (const auto& font : fonts) {
        EXPECT_TRUE(font.name.endsWith(QStringLiteral("Roboto-Regular")) ||
                    font.name.endsWith(QStringLiteral("Roboto-Bold")))
            << font.name.toStdString();
        EXPECT_TRUE(font.embedded);
    }
}

// Both cases are estimates without a sale date, buyer or serial number. They differ in the price
// alone, which decides between the note that no sale was recorded and a blank line to fill in.
TEST(BillOfSalePdf, BareEstimateAndAnonymousSeller) {
    struct Case {
        const char* name;
        std::optional<double> price;
        bool note;
    };
    for (const Case& each : {Case{"estimate", 400, true}, Case{"no price", std::nullopt, false}}) {
        BillOfSaleData data;
        data.description = QStringLiteral("Acme Falcon");
        data.category = QStringLiteral("knife");
        data.currency = QStringLiteral("USD");
        data.price = each.price;
        data.isEstimate = true;
        const QByteArray pdf = test::runTask(buildBillOfSalePdf(data, QStringLiteral("2026-03-02"), {}));
        // An empty seller name makes the application name the author.
        EXPECT_EQ(test::pdfInfoEntry(pdf, QStringLiteral("Author")), QStringLiteral("DADAV")) << each.name;
        const QStringList pages = test::pdfPageTexts(pdf);
        ASSERT_EQ(pages.size(), 1) << each.name;
        const QString text = squeezed(pages[0]);
        EXPECT_TRUE(text.endsWith(QStringLiteral("DADAV · 1 / 1"))) << each.name;
        EXPECT_TRUE(text.contains(QStringLiteral("Issued 2026-03-02 · All figures in USD"))) << each.name;
        EXPECT_FALSE(text.contains(QStringLiteral("Sale dated"))) << each.name;
        // These labels belong to optional fields left unset here, so the label has to vanish
        // together with its value.
        for (const char* absent : {"SERIAL NUMBER", "CONDITION", "SOLD VIA"})
            EXPECT_FALSE(text.contains(QString::fromUtf8(absent))) << each.name << absent;
        EXPECT_EQ(text.contains(QStringLiteral("No sale has been recorded for this piece")), each.note)
            << each.name;
        // Without a price the label is followed by a line of underscores. With a price of 400 the
        // same place reads "$400", without cents because the amount is whole.
        EXPECT_EQ(text.contains(QStringLiteral("SALE PRICE ____________________")), !each.price) << each.name;
        if (each.price) {
            EXPECT_TRUE(text.contains(QStringLiteral("SALE PRICE $400"))) << each.name;
        }
    }
}

// Both failures must reach the caller as PdfError when the build is run, in place of a document
// with content missing.
TEST(BillOfSalePdf, AMissingFontAssetAndABlockTallerThanAPageFailTheBuild) {
    // The load is set up outside EXPECT_THROW, so the missing file has to show itself through the
    // build that waits for this theme, not at this statement.
    const auto missing = share(loadDocumentTheme(QStringLiteral(":/dadav/pdf-fonts/Roboto-Missing.ttf"),
                                                 QStringLiteral(":/dadav/pdf-fonts/Roboto-Bold.ttf")));
    EXPECT_THROW(
        (void)test::runTask(buildBillOfSalePdf(fullSale(), QStringLiteral("2026-03-02"), {}, missing)),
        pdf::PdfError);
    BillOfSaleData huge = fullSale();
    // 6000 repeats of five characters make a description of 30,000 characters, more than one page
    // can hold.
    huge.description = QStringLiteral("word ").repeated(6000);
    EXPECT_THROW((void)test::runTask(buildBillOfSalePdf(huge, QStringLiteral("2026-03-02"), {})),
                 pdf::PdfError);
}

// Both builds are created before either is run, so the second cannot simply profit from a finished
// first one. The load counter is shared by the process, which is why differences are compared and
// not absolute values.
TEST(BillOfSalePdf, BuildsAtOnceShareOneFontLoad) {
    const int before = pdf::PdfFonts::loadsStarted();
    auto first = buildBillOfSalePdf(fullSale(), QStringLiteral("2026-03-02"), {});
    auto second = buildBillOfSalePdf(fullSale(), QStringLiteral("2026-03-03"), {});
    EXPECT_FALSE(test::runTask(std::move(first)).isEmpty());
    EXPECT_FALSE(test::runTask(std::move(second)).isEmpty());
    const int after = pdf::PdfFonts::loadsStarted();
    // At most one, not exactly one: an earlier test in the same process may already have loaded
    // the fonts, and then the difference is 0.
    EXPECT_LE(after - before, 1);
    (void)test::runTask(buildBillOfSalePdf(fullSale(), QStringLiteral("2026-03-04"), {}));
    // A build started after the others have finished must reuse the loaded fonts too, so the
    // counter stays where it was.
    EXPECT_EQ(pdf::PdfFonts::loadsStarted(), after);
}

// 120 rows are enough to spread over three or more pages, so there is at least one page that
// neither starts nor ends the table.
TEST(DocumentLayout, TablesContinueWithTheirHeaderBandAndEveryPageHasItsFooter) {
    TableSpec spec;
    spec.columns = {{40.0, 1, Align::Right}, {std::nullopt, 1, std::nullopt}};
    spec.header = {textBlock(QStringLiteral("NUM"), documentText(8, document_tone::kBlack, true)),
                   textBlock(QStringLiteral("HEADING"), documentText(8, document_tone::kBlack, true))};
    spec.headerFill = document_tone::kHeaderBand;
    spec.cellPadding = {5, 5, 5, 5};
    for (int i = 1; i <= 120; ++i)
        spec.rows.push_back({textBlock(QString::number(i), documentText(8)),
                             textBlock(QStringLiteral("row %1").arg(i), documentText(8))});
    const DocumentTheme theme = test::runTask(test::awaited(documentTheme()));
    const QByteArray pdf = layOutDocument(
        theme.fonts, {QStringLiteral("t"), {}, {}}, {792, 612, 30},
        {documentHeader(QStringLiteral("TITLE"), QStringLiteral("sub")), tableBlock(spec)}, pageFooter());
    const QStringList pages = test::pdfPageTexts(pdf);
    // Two pages would leave no middle page, where the header band has to be repeated and the table
    // has to go on again.
    ASSERT_GE(pages.size(), 3);
    int rowsSeen = 0;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        const QString text = squeezed(pages[p]);
        // The title stands on the first page alone. Later pages must open directly with the column
        // headings, squeezed to "NUM HEADING".
        EXPECT_TRUE(text.startsWith(p == 0 ? QStringLiteral("TITLE") : QStringLiteral("NUM HEADING")))
            << text.left(60).toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("DADAV · %1 / %2").arg(p + 1).arg(pages.size())))
            << text.right(60).toStdString();
        // The number cell before each "row N" supplies the leading blank, so every table row
        // counts once and the headings do not count.
        rowsSeen += static_cast<int>(text.count(QStringLiteral(" row ")));
    }
    // A smaller sum would mean rows lost at a page break, a larger one rows printed twice.
    EXPECT_EQ(rowsSeen, 120);
    // Looks at the second page, since a continuation page has to keep the landscape size of the
    // first.
    EXPECT_EQ(test::pdfPageSizes(pdf)[1], QSizeF(792, 612));
}

// A row is not split between pages, so a cell of 45,000 characters cannot be placed and the layout
// has to throw.
TEST(DocumentLayout, ARowTallerThanAPageFails) {
    TableSpec spec;
    spec.columns = {{std::nullopt, 1, std::nullopt}};
    spec.rows.push_back({textBlock(QStringLiteral("tall ").repeated(9000), documentText(8))});
    const DocumentTheme theme = test::runTask(test::awaited(documentTheme()));
    EXPECT_THROW((void)layOutDocument(theme.fonts, {QStringLiteral("t"), {}, {}}, {612, 792, 42},
                                      {tableBlock(spec)}, pageFooter()),
                 pdf::PdfError);
}

// A laid-out document's pages wait only for the JPEG slots they print: the first pages are painted
// while later slots are still empty, and a slot filled before its page is painted is printed.
TEST(DocumentLayout, APageWaitsOnlyForTheSlotsItPrints) {
    constexpr size_t kRows = 60;
    // The slots are shared with the cells and start empty, so the test can fill one after the
    // layout is done.
    auto slots = std::make_shared<JpegSlots>(kRows);
    TableSpec spec;
    spec.columns = {{45.0, 1, Align::Center}, {std::nullopt, 1, std::nullopt}};
    spec.cellPadding = {5, 5, 5, 5};
    for (size_t r = 0; r < kRows; ++r)
        spec.rows.push_back({jpegSlotCell(slots, r, 40, 40, QStringLiteral("\u2014"), documentText(7.5)),
                             textBlock(QStringLiteral("row %1").arg(r), documentText(8))});
    const DocumentTheme theme = test::runTask(test::awaited(documentTheme()));
    LaidOutDocument document(theme.fonts, {QStringLiteral("t"), {}, {}}, {792, 612, 30}, {tableBlock(spec)},
                             pageFooter());
    const size_t pages = document.pageCount();
    ASSERT_GE(pages, 3u);
    // Every page holds rows with a slot, so with no slots ready not even the first page can be
    // painted.
    EXPECT_EQ(document.pagesReadable(0), 0u);
    EXPECT_EQ(document.pagesReadable(kRows), pages);
    // The argument is the number of leading slots that are ready. With 30 of 60, some pages must
    // be complete and at least one must still wait, which the next two checks pin down.
    const size_t early = document.pagesReadable(kRows / 2);
    EXPECT_GT(early, 0u);
    EXPECT_LT(early, pages);
    // Paints the early pages before the last slot is filled. That slot belongs to row 59 on the
    // last page, so its image can still be printed when paint() finishes the rest.
    document.paintPages(early);
    (*slots)[kRows - 1] = test::filledImage({64, 48}, QColor(0x30, 0x80, 0xA0), "JPEG");
    const QByteArray pdf = document.paint();
    const QStringList texts = test::pdfPageTexts(pdf);
    ASSERT_EQ(static_cast<size_t>(texts.size()), pages);
    // One arg() call replaces both %1 marks, because on the last page the number and the total are
    // equal.
    EXPECT_TRUE(squeezed(texts.back()).endsWith(QStringLiteral("DADAV · %1 / %1").arg(pages)));
    const auto images = test::pdfImages(pdf);
    // Exactly one image: the 59 slots left empty must not add any. Its size is the 64 by 48 pixels
    // of the source, not the 40 by 40 of the cell.
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(QSize(images[0].width, images[0].height), QSize(64, 48));
    // Once paint() has produced the document, asking for more pages is an error.
    EXPECT_THROW(document.paintPages(pages), pdf::PdfError);
}

} // namespace
} // namespace dadav
