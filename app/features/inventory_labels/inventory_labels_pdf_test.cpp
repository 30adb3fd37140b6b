// SPDX-License-Identifier: GPL-3.0-or-later
// Stock geometry, page sizes, pagination, the number size and the quiet zone as golden tables; the
// labels PDF read back with poppler-utils (page sizes per stock and printer kind, page count, Info,
// label positions, the turned roll label) and its QR symbols decoded with ZXing's reader.
#include "features/inventory_labels/inventory_labels_pdf.h"

#include "core/errors/errors.h"
#include "core/pdf/pdf_readback.h"
#include "testing/run_task.h"

#include <ZXing/ReadBarcode.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using Stock = InventoryLabelFormat;
using Printer = InventoryRollPrinter;
using Field = InventoryLabelDetailField;

// Checks the label geometry against fixed tables, then builds whole label PDFs and reads the bytes
// back in two ways. Item makers feed build(), which runs the layout task to its end and hands over
// the PDF. wordsByPage() turns it into words with boxes in points, while rendered() and qrCodes()
// turn a page into pixels and decode its symbols. Expected places come from the same geometry
// functions that the first tests pin to numbers. The read-back tests need the poppler command-line
// tools on the machine.
InventoryLabelItem numberedLabel(std::int64_t number, const QString& brand = u"Acme"_s,
                                 const QString& model = u"Falcon"_s) {
    InventoryLabelItem l;
    l.id = u"id-"_s + QString::number(number);
    l.inventoryNumber = number;
    l.brand = brand;
    l.model = model;
    l.qrUrl = u"https://dadav.app/i/k7m2x"_s + QString::number(number % 10);
    return l;
}

// Numbers start at 1, so the item at index i carries number i + 1. The links end in the number's
// last digit and so repeat every ten labels: 1 and 11 share one.
std::vector<InventoryLabelItem> labels(int count) {
    std::vector<InventoryLabelItem> out;
    for (int i = 1; i <= count; ++i)
        out.push_back(numberedLabel(i));
    return out;
}

// Fields go to the builder as given, without being cut to the stock's capacity here, and the
// default empty list prints no details. The overload without a theme is used, so these builds
// share the process-wide fonts. The failure test relies on an exception in the task coming out of
// this call.
QByteArray build(Stock stock, std::vector<InventoryLabelItem> items, Printer printer = Printer::standard,
                 std::vector<Field> fields = {}) {
    return test::runTask(buildInventoryLabelsPdf(std::move(fields), stock, std::move(items), printer),
                         std::chrono::seconds(30));
}

struct Word {
    QString text;
    QRectF box;
};

// Every word of every page with its box, from pdftotext's bounding-box output.
std::vector<std::vector<Word>> wordsByPage(const QByteArray& pdf) {
    // The -bbox output gives one element per page and per word, with coordinates in points from
    // the page's top-left corner. That is the system inventoryLabelPosition() uses, so the two
    // compare without conversion.
    const QString html = test::runPdfTool(u"pdftotext"_s, pdf, {u"-bbox"_s});
    std::vector<std::vector<Word>> pages;
    // One pattern with two alternatives finds page starts and words in a single pass. It is static
    // so that it is compiled once.
    static const QRegularExpression token(
        uR"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"_s);
    // Matches arrive in document order, so a page's start comes before its words and pages.back()
    // below has a page to refer to.
    for (auto it = token.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        // A page start fills none of the five capture groups, so it is told apart by the whole
        // match and must be handled before the coordinates are read.
        if (m.captured(0) == u"<page "_s) {
            pages.emplace_back();
            continue;
        }
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        // The text is kept as the markup has it, with escaped characters left undecoded, so words
        // looked up by a test should contain none.
        pages.back().push_back({m.captured(5), QRectF(topLeft, bottomRight)});
    }
    return pages;
}

// Returns the first exact match, so "#5" does not find "#15". Text with a space in it finds
// nothing, because the tool splits lines into words.
std::optional<Word> wordOn(const std::vector<Word>& page, const QString& text) {
    for (const Word& w : page) {
        if (w.text == text)
            return w;
    }
    return std::nullopt;
}

// Page `page` (from 1) rendered at 300 dpi in greys.
QImage rendered(const QByteArray& pdf, int page) {
    // The directory and its files go away when the function returns; by then the image has been
    // read into memory.
    QTemporaryDir dir;
    QFile file(dir.filePath(u"doc.pdf"_s));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size());
    // Closing flushes the buffered bytes, so the tool started next reads a complete file.
    file.close();
    QProcess tool;
    // -singlefile makes the tool write exactly page.png, with no page number added to the name,
    // which is the name loaded below. Equal -f and -l values limit the work to one page.
    tool.start(u"pdftoppm"_s,
               {u"-r"_s, u"300"_s, u"-gray"_s, u"-png"_s, u"-singlefile"_s, u"-f"_s, QString::number(page),
                u"-l"_s, QString::number(page), file.fileName(), dir.filePath(u"page"_s)});
    EXPECT_TRUE(tool.waitForFinished(60000) && tool.exitCode() == 0)
        << tool.readAllStandardError().toStdString();
    // One byte per pixel is what the luminance view in qrCodes() expects, whatever depth the PNG
    // was loaded with.
    return QImage(dir.filePath(u"page.png"_s)).convertToFormat(QImage::Format_Grayscale8);
}

// The image must be 8-bit grey. The view only points at its pixels, so the image has to live until
// the read is done, which the reference parameter ensures for a temporary too.
std::vector<ZXing::Result> qrCodes(const QImage& image) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    // The row stride is passed because QImage pads rows to a multiple of four bytes: a row of 789
    // pixels takes 792 bytes. Without it each row would be read shifted against the one before.
    const ZXing::ImageView view(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(image.bytesPerLine()));
    return ZXing::ReadBarcodes(view, hints);
}

// Parsing is exact: the enum-like name, a leading space or a different capital gives no value, not
// a near match.
TEST(InventoryLabelGeometry, StoredValuesAndNamesMapBothWaysAndNothingElse) {
    EXPECT_EQ(inventoryLabelFormatFromStorage(u"5160"_s), Stock::avery5160);
    EXPECT_EQ(inventoryLabelFormatFromStorage(u"5163"_s), Stock::avery5163);
    EXPECT_EQ(inventoryLabelFormatFromStorage(u"roll50x30"_s), Stock::roll50x30);
    EXPECT_EQ(inventoryLabelFormatFromStorage(u"avery5160"_s), std::nullopt);
    EXPECT_EQ(inventoryLabelFormatFromStorage(u" 5160"_s), std::nullopt);
    EXPECT_EQ(inventoryRollPrinterFromStorage(u"phomemo"_s), Printer::phomemo);
    EXPECT_EQ(inventoryRollPrinterFromStorage(u"Phomemo"_s), std::nullopt);
    EXPECT_EQ(inventoryLabelFormatDetails(Stock::roll50x30).productName, u"Thermal roll"_s);
    // The portrait kind leaves the label geometry alone. Its turn shows up only in the page size
    // and in the drawing.
    EXPECT_EQ(inventoryRollPrinterGeometry(inventoryLabelGeometry(Stock::roll50x30), Printer::portrait),
              inventoryLabelGeometry(Stock::roll50x30));
    // The Phomemo kind narrows the page and the label together to 48 mm (48 / 25.4 in) and keeps
    // the height.
    const InventoryLabelGeometry narrow =
        inventoryRollPrinterGeometry(inventoryLabelGeometry(Stock::roll50x30), Printer::phomemo);
    EXPECT_EQ(narrow.labelWidthIn, 1.8897637795275593);
    EXPECT_EQ(narrow.pageWidthIn, 1.8897637795275593);
    EXPECT_EQ(narrow.labelHeightIn, inventoryLabelGeometry(Stock::roll50x30).labelHeightIn);
}

TEST(InventoryLabelGeometry, PageSizesPaginationAndPositions) {
    struct PageCase {
        Stock stock;
        Printer printer;
        double width, height;
    };
    // The sheet rows carry a roll printer kind on purpose: it must not change a Letter page. For
    // the roll, 50 mm is 50 / 25.4 × 72 = 141.732 points and 30 mm is 85.039. Portrait swaps the
    // two, and the Phomemo kind gives whole points, 136 where 48 mm would be 136.063.
    for (const PageCase& c : {PageCase{Stock::avery5160, Printer::portrait, 612, 792},
                              PageCase{Stock::avery5163, Printer::phomemo, 612, 792},
                              PageCase{Stock::roll50x30, Printer::standard, 141.732, 85.039},
                              PageCase{Stock::roll50x30, Printer::phomemo, 136, 85},
                              PageCase{Stock::roll50x30, Printer::portrait, 85.039, 141.732}}) {
        const QSizeF page = inventoryLabelPdfPageFormat(c.stock, c.printer);
        EXPECT_NEAR(page.width(), c.width, 0.001);
        EXPECT_NEAR(page.height(), c.height, 0.001);
    }
    // The loop above allows a small difference; this pins the whole-point size exactly.
    EXPECT_EQ(inventoryLabelPdfPageFormat(Stock::roll50x30, Printer::phomemo), QSizeF(136, 85));

    struct PagesCase {
        Stock stock;
        int count;
        std::vector<std::size_t> sizes;
    };
    // The cases sit on the edges: no labels give no page, a full sheet of 10 gives no empty page
    // after it, and one label more opens a new page.
    for (const PagesCase& c :
         {PagesCase{Stock::avery5160, 0, {}}, PagesCase{Stock::avery5160, 31, {30, 1}},
          PagesCase{Stock::avery5163, 10, {10}}, PagesCase{Stock::avery5163, 11, {10, 1}},
          PagesCase{Stock::roll50x30, 3, {1, 1, 1}}}) {
        std::vector<std::size_t> sizes;
        for (const auto& page : paginateInventoryLabels(labels(c.count), c.stock))
            sizes.push_back(page.size());
        EXPECT_EQ(sizes, c.sizes) << c.count;
    }
    // The order runs on across the page cut, so the 31st item is the first of the second page.
    const auto pages = paginateInventoryLabels(labels(31), Stock::avery5160);
    EXPECT_EQ(pages[1][0].inventoryNumber, 31);

    // Indexes fill a row before moving down. Index 29 on three columns is row 9, column 2, so x is
    // 13.5 + 2 × 198 = 409.5, where 198 points are the 189-point label and its 9-point gap.
    const InventoryLabelGeometry& a5160 = inventoryLabelGeometry(Stock::avery5160);
    EXPECT_EQ(inventoryLabelPosition(a5160, 0), QPointF(13.5, 36));
    EXPECT_EQ(inventoryLabelPosition(a5160, 1), QPointF(211.5, 36));
    EXPECT_EQ(inventoryLabelPosition(a5160, 29), QPointF(409.5, 36 + 72 * 9));
    // The third column ends 0.1875 in from the right edge, the last row 0.5 in from the bottom.
    EXPECT_DOUBLE_EQ(inventoryLabelPosition(a5160, 29).x() + a5160.labelWidthIn * 72, 612 - 0.1875 * 72);
    EXPECT_DOUBLE_EQ(inventoryLabelPosition(a5160, 29).y() + 72, 792 - 36);
    // With two columns, index 9 is row 4, column 1. The second column starts at 11.25 + 288 + 13.5
    // = 312.75 points.
    const InventoryLabelGeometry& a5163 = inventoryLabelGeometry(Stock::avery5163);
    EXPECT_EQ(inventoryLabelPosition(a5163, 1), QPointF(312.75, 36));
    EXPECT_EQ(inventoryLabelPosition(a5163, 9), QPointF(312.75, 36 + 144 * 4));
    EXPECT_DOUBLE_EQ(inventoryLabelPosition(a5163, 1).x() + 288, 612 - 0.15625 * 72);
}

TEST(InventoryLabelGeometry, NumberSizePerStockAndPrinterKind) {
    struct Case {
        Stock stock;
        Printer printer;
        std::int64_t number;
        double pt;
    };
    // Once the number no longer fits, the size falls with the character count, "#" included. On
    // the 50 mm roll, 6 characters at 18.5 and 10 at 11.1 both come to 111. An eleventh would need
    // about 10.1, so the floor of 11 applies. The Phomemo rows shrink sooner because the label is
    // narrower.
    const Case cases[] = {
        {Stock::avery5163, Printer::standard, 1234567, 32.9},
        {Stock::avery5163, Printer::standard, 123456, 36},
        {Stock::avery5160, Printer::standard, 1234567890, 20},
        {Stock::avery5160, Printer::standard, 12345678901, 18.7},
        {Stock::roll50x30, Printer::standard, 12345, 18.5},
        {Stock::roll50x30, Printer::portrait, 12345, 18.5},
        {Stock::roll50x30, Printer::phomemo, 12345, 16.7},
        {Stock::roll50x30, Printer::standard, 1234, 20},
        {Stock::roll50x30, Printer::phomemo, 1234, 20},
        {Stock::roll50x30, Printer::portrait, 123456789, 11.1},
        {Stock::roll50x30, Printer::standard, 1234567890, 11},
        {Stock::roll50x30, Printer::phomemo, 12345678, 11.1},
        {Stock::roll50x30, Printer::phomemo, 123456789, 11},
    };
    for (const Case& c : cases) {
        // The printer kind reaches the number size only through the page geometry; the content and
        // type tables depend on the stock alone.
        EXPECT_DOUBLE_EQ(inventoryLabelNumberPt(inventoryLabelPageGeometry(c.stock, c.printer),
                                                inventoryLabelContentGeometry(c.stock),
                                                inventoryLabelTypeGeometry(c.stock), c.number),
                         c.pt)
            << c.number;
    }
}

TEST(InventoryLabelGeometry, TheQuietZoneIsFourModulesOfTheSymbolAtLevelM) {
    // 26 characters: version 2 (25 modules) at M; at L the same text would fit version 2 too, at H
    // it needs version 3, so 33 modules would mean the level is wrong.
    const QString url = u"https://dadav.app/i/k7m2x9"_s;
    EXPECT_EQ(inventoryLabelQrSymbolModules(url), 25);
    // With 25 modules the sum is 54.72 × 4 / (25 + 8) = 6.633 points. The box of 54.72 points is
    // 0.76 in.
    EXPECT_NEAR(inventoryLabelQrQuietZonePoints(url, 54.72), 6.633, 0.0005);
    // A short text gives the smallest QR symbol, 21 modules, which shows that the count follows
    // the text and is not fixed.
    EXPECT_EQ(inventoryLabelQrSymbolModules(u"k7m2x9"_s), 21);
    // 53 characters of a UUID link: version 3 at L, version 4 (33 modules) at M.
    EXPECT_EQ(inventoryLabelQrSymbolModules(u"https://dadav.app/vault/0f3e1c2a-5b6d-4e7f-8a9b-0c1d2e3f"_s),
              33);
}

TEST(InventoryLabelsPdf, EachStockAndPrinterKindGivesItsPagesAndInfo) {
    struct Case {
        Stock stock;
        Printer printer;
        int count;
        std::size_t pages;
        double width, height;
        const char* title;
    };
    // Each count is chosen for its page total: 31 on a sheet of 30 and 11 on a sheet of 10 spill
    // onto a second page, while the roll gives one page per label.
    const Case cases[] = {
        {Stock::avery5160, Printer::standard, 31, 2, 612, 792, "Avery 5160 inventory labels"},
        {Stock::avery5163, Printer::phomemo, 11, 2, 612, 792, "Avery 5163 inventory labels"},
        {Stock::roll50x30, Printer::standard, 3, 3, 141.73, 85.04, "Thermal roll inventory labels"},
        {Stock::roll50x30, Printer::phomemo, 2, 2, 136, 85, "Thermal roll inventory labels"},
        {Stock::roll50x30, Printer::portrait, 1, 1, 85.04, 141.73, "Thermal roll inventory labels"},
    };
    for (const Case& c : cases) {
        const QByteArray pdf = build(c.stock, labels(c.count), c.printer);
        const auto sizes = test::pdfPageSizes(pdf);
        ASSERT_EQ(sizes.size(), c.pages) << c.title;
        for (const QSizeF& size : sizes) {
            // The expected sizes are written to two decimals here, so the tolerance is wider than
            // in the geometry test.
            EXPECT_NEAR(size.width(), c.width, 0.006) << c.title;
            EXPECT_NEAR(size.height(), c.height, 0.006) << c.title;
        }
        EXPECT_EQ(test::pdfInfoEntry(pdf, u"Title"_s), QString::fromUtf8(c.title));
        EXPECT_EQ(test::pdfInfoEntry(pdf, u"Author"_s), u"DADAV"_s);
        EXPECT_EQ(test::pdfInfoEntry(pdf, u"Subject"_s), u"Vault inventory box labels"_s);
        // Embedded fonts let the labels print the same on a machine without Roboto. The name is
        // searched rather than compared whole, since an embedded subset can carry a tag in front
        // of it.
        for (const auto& font : test::pdfFonts(pdf)) {
            EXPECT_TRUE(font.name.contains(u"Roboto"_s)) << font.name.toStdString();
            EXPECT_TRUE(font.embedded);
        }
        // Stock and printer kind are both in the sample's name, as in "labels-5160-standard", so
        // the cases do not overwrite each other.
        test::keepPdfSample(pdf, u"labels-"_s + inventoryLabelFormatDetails(c.stock).storedValue + u'-' +
                                     inventoryRollPrinterName(c.printer));
    }
}

TEST(InventoryLabelsPdf, LabelsSitInTheirCellsWithTheirTextsAndReadableCodes) {
    std::vector<InventoryLabelItem> items = labels(31);
    // The serial is text, so its leading zeros must survive to the label.
    items[0].serialNumber = u"0042"_s;
    items[0].purchasePrice = 75;
    // Label 2 loses brand and model and must fall back to "Untitled item". Label 3 loses only its
    // model, and its brand is enough to leave the model line out.
    items[1].brand = QString();
    items[1].model = QString();
    items[2].model = QString();
    const QByteArray pdf = build(Stock::avery5160, items, Printer::standard, {Field::serial, Field::cost});
    const auto pages = wordsByPage(pdf);
    ASSERT_EQ(pages.size(), 2u);
    // Label 31 alone on the second page, in the first cell: 13.5, 36 plus the padding.
    const auto last = wordOn(pages[1], u"#31"_s);
    ASSERT_TRUE(last);
    EXPECT_NEAR(last->box.left(), 13.5 + 0.09 * 72, 1.0);
    EXPECT_GT(last->box.top(), 36);
    EXPECT_LT(last->box.bottom(), 36 + 72);
    // Label 5 in the second column of the second row.
    const auto fifth = wordOn(pages[0], u"#5"_s);
    ASSERT_TRUE(fifth);
    EXPECT_NEAR(fifth->box.left(), 211.5 + 0.09 * 72, 1.0);
    EXPECT_GT(fifth->box.top(), 36 + 72);
    EXPECT_LT(fifth->box.bottom(), 36 + 144);
    const QString first = test::pdfPageTexts(pdf).at(0);
    EXPECT_TRUE(first.contains(u"SN 0042 · COA7500"_s)) << first.toStdString();
    EXPECT_TRUE(first.contains(u"Untitled item"_s));
    // Thirty cells less labels 2 and 3, whose models were cleared, leave 28; label 31 is on the
    // other page.
    EXPECT_EQ(first.count(u"Falcon"_s), 28); // label 3 has a brand and no model line

    // Each cell of the first page, cut out of a 300 dpi rendering, holds its own code at level M.
    const QImage page = rendered(pdf, 1);
    // Points become pixels at 300 / 72, so a cell of 189 × 72 points is cut out as about 787 × 300
    // pixels.
    const double scale = 300.0 / 72;
    const InventoryLabelGeometry& cells = inventoryLabelGeometry(Stock::avery5160);
    for (int i = 0; i < 30; ++i) {
        const QPointF at = inventoryLabelPosition(cells, i) * scale;
        const auto codes = qrCodes(page.copy(QRectF(at, QSizeF(189, 72) * scale).toRect()));
        // Exactly one code per cut-out also shows that no neighbour's symbol reaches into the
        // cell. The assertion stops the test before codes[0] is read from an empty list.
        ASSERT_EQ(codes.size(), 1u) << i;
        EXPECT_EQ(codes[0].ecLevel(), "M");
        EXPECT_EQ(QString::fromStdString(codes[0].text()), items[static_cast<std::size_t>(i)].qrUrl);
    }
}

// A stored steel value that is known prints under its display name; text that matches no known
// steel passes through unchanged.
TEST(InventoryLabelsPdf, AStoredSteelPrintsAsItsNameAndTypedTextAsTyped) {
    std::vector<InventoryLabelItem> items = labels(2);
    items[0].bladeSteel = u"m390"_s;
    items[1].bladeSteel = u"Mystery X"_s;
    const QString text =
        test::pdfPageTexts(build(Stock::avery5163, items, Printer::standard, {Field::steel})).join(u' ');
    EXPECT_TRUE(text.contains(u"Bohler M390"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Mystery X"_s));
    // The search is case-sensitive, so "Bohler M390" does not count as the stored "m390".
    EXPECT_FALSE(text.contains(u"m390"_s));
}

TEST(InventoryLabelsPdf, EveryLabelOfALongListCarriesItsOwnCode) {
    // Long enough for the codes to be encoded on several threads.
    std::vector<InventoryLabelItem> items = labels(100);
    // The default links repeat every ten labels and could hide a code placed on the wrong label.
    // Links made from the ids differ for all hundred.
    for (auto& item : items)
        item.qrUrl = u"https://dadav.app/vault/"_s + item.id;
    const QByteArray pdf = build(Stock::avery5163, items);
    ASSERT_EQ(test::pdfPageSizes(pdf).size(), 10u);
    // The last page is checked because a shift in the order would still show there. Nine full
    // pages of 10 come before it, so its cell i holds item 90 + i.
    const QImage page = rendered(pdf, 10);
    const double scale = 300.0 / 72;
    for (int i = 0; i < 10; ++i) {
        const QPointF at = inventoryLabelPosition(inventoryLabelGeometry(Stock::avery5163), i) * scale;
        const auto codes = qrCodes(page.copy(QRectF(at, QSizeF(288, 144) * scale).toRect()));
        ASSERT_EQ(codes.size(), 1u) << i;
        EXPECT_EQ(QString::fromStdString(codes[0].text()), items[static_cast<std::size_t>(90 + i)].qrUrl);
    }
}

TEST(InventoryLabelsPdf, ALongBrandWrapsOnTheRollAndStaysOnOneLineOnTheSheets) {
    const InventoryLabelItem item = numberedLabel(4, u"Wonderfully Elaborate Workshop Knives"_s, u"Falcon"_s);
    const auto roll = wordsByPage(build(Stock::roll50x30, {item}));
    const auto first = wordOn(roll.at(0), u"Wonderfully"_s);
    const auto later = wordOn(roll.at(0), u"Elaborate"_s);
    ASSERT_TRUE(first && later);
    // The one point of slack allows for word boxes of neighbouring lines that overlap slightly.
    EXPECT_GT(later->box.top(), first->box.bottom() - 1); // on the second line
    const auto sheet = wordsByPage(build(Stock::avery5160, {item}));
    const auto one = wordOn(sheet.at(0), u"Wonderfully"_s);
    ASSERT_TRUE(one);
    // Apart from the number and the model, each word on this page belongs to the brand, so all of
    // them must share one top edge.
    for (const Word& w : sheet.at(0)) {
        if (w.text != u"#4"_s && w.text != u"Falcon"_s) {
            EXPECT_NEAR(w.box.top(), one->box.top(), 0.5) << w.text.toStdString();
        }
    }
    // Cut short (with an ellipsis) at the text column's edge, before the QR box.
    const double columnEnd = 13.5 + (2.625 - 0.09 - 0.76 - 0.07) * 72;
    for (const Word& w : sheet.at(0))
        EXPECT_LE(w.box.right(), columnEnd) << w.text.toStdString();
}

TEST(InventoryLabelsPdf, ThePortraitRollLabelIsTurnedAQuarterClockwise) {
    InventoryLabelItem item = numberedLabel(7, u"Benchmade"_s, u"Bugout"_s);
    item.qrUrl = u"https://dadav.app/vault/0f3e1c2a-5b6d-4e7f-8a9b-0c1d2e3f4a5b"_s;
    const QByteArray pdf = build(Stock::roll50x30, {item}, Printer::portrait);
    const auto pages = wordsByPage(pdf);
    ASSERT_EQ(pages.size(), 1u);
    const auto number = wordOn(pages[0], u"#7"_s);
    ASSERT_TRUE(number);
    const auto brand = wordOn(pages[0], u"Benchmade"_s);
    ASSERT_TRUE(brand);
    // Reading downwards from the top edge: every line starts at the label's left padding, and the
    // lines follow each other leftwards from the page's right half (the label's top edge).
    EXPECT_NEAR(number->box.top(), 0.07 * 72, 1.0);
    EXPECT_NEAR(brand->box.top(), 0.07 * 72, 1.0);
    EXPECT_GT(number->box.left(), 85.04 / 2);
    EXPECT_LT(brand->box.center().x(), number->box.center().x());
    // A word turned by a quarter has a box taller than it is wide; upright text placed in the same
    // spot would fail here.
    EXPECT_GT(brand->box.height(), brand->box.width());
    const auto codes = qrCodes(rendered(pdf, 1));
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(QString::fromStdString(codes[0].text()), item.qrUrl);
    // The code sits at the label's right end, which the turn puts at the bottom of the page.
    EXPECT_GT(codes[0].position().topLeft().y, rendered(pdf, 1).height() / 2);
}

TEST(InventoryLabelsPdf, AnEmptyListAndAMissingFontFailTheWholeDocument) {
    try {
        (void)build(Stock::avery5160, {});
        ADD_FAILURE() << "an empty list was accepted";
    } catch (const ArgumentError& e) {
        // The whole message is compared, so the argument's name and the wording are part of what
        // callers can rely on.
        EXPECT_STREQ(e.what(), "Invalid argument (labels): At least one label is required");
    }
    // Loading is set up outside the try block, so the test expects the failure to surface when the
    // build awaits the theme, not here.
    const SharedFuture<DocumentTheme> broken =
        share(loadDocumentTheme(u":/dadav/pdf-fonts/Missing.ttf"_s, u":/dadav/pdf-fonts/Roboto-Bold.ttf"_s));
    // One label is passed so that the empty-list check cannot be what fails.
    try {
        (void)test::runTask(
            buildInventoryLabelsPdf({}, Stock::avery5160, labels(1), Printer::standard, broken));
        ADD_FAILURE() << "a missing font was accepted";
    } catch (const pdf::PdfError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(u"Missing font asset"_s)) << e.what();
    }
}

TEST(InventoryLabelsPdf, TheFontsLoadOncePerProcess) {
    (void)build(Stock::roll50x30, labels(1));
    // The count is taken after a first build and compared with itself later, not with a fixed
    // number, because earlier tests in the same process may have started loads of their own.
    const int loads = pdf::PdfFonts::loadsStarted();
    (void)build(Stock::avery5163, labels(2));
    EXPECT_EQ(pdf::PdfFonts::loadsStarted(), loads);
}

} // namespace
} // namespace dadav
