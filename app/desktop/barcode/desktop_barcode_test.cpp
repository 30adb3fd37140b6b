// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/barcode/desktop_barcode.h"

#include "core/errors/errors.h"
#include "desktop/barcode/barcode_test_images.h"
#include "desktop/barcode/zxing_barcode_reader.h"
#include "testing/fake_barcode_reader.h"
#include "testing/run_task.h"

#include <QThread>
#include <QTransform>
#include <QtEndian>

#include <gtest/gtest.h>

#include <stdexcept>

namespace dadav {

// Tests the photo decoder from file bytes to text: formats, orientation, GS1 prefixes, limits,
// refusals and the hand-over from the worker thread. Generated photos go through the real ZXing
// reader where recognition matters; a fake reader takes its place where the test needs to choose
// the reading or look at the grey pixels handed over. Most checks use the synchronous entry point,
// and one test covers the asynchronous one. The printer here sits in the type's own namespace,
// where GoogleTest finds it to show a barcode in failure messages.
void PrintTo(const DesktopBarcode& barcode, std::ostream* out) {
    *out << "{\"" << barcode.text.toStdString() << "\", isQr " << barcode.isQr << "}";
}

namespace {

using test::encoded;
using test::FakeBarcodeReader;
using test::photoWith;
using test::runTask;
using test::writtenCode;
namespace zx = ZXing;

const QChar kGs(29);

// PNG is lossless, so the grey values a reader receives can be compared exactly.
QByteArray pngOf(const QImage& image) {
    return encoded(image, "png");
}

// The message of the FormatError that decoding `bytes` gives, or a note that it gave none.
std::string refusalOf(const QByteArray& bytes, const BarcodeReader& reader = zxingBarcodeReader()) {
    // Only FormatError is caught: any other exception escapes and fails the test, which also
    // checks that failures are turned into that type.
    try {
        (void)decodeDesktopBarcodeBytes(bytes, reader);
        return "(no refusal)";
    } catch (const FormatError& error) {
        return error.what();
    }
}

// A BMP's header alone, claiming `width` by `height` pixels of 24 bits: sizes without the pixels.
QByteArray bmpHeader(qint32 width, qint32 height) {
    // 14 bytes of file header and 40 of image header, the rest of the fields left at zero. Numbers
    // in a BMP are little-endian whatever the machine.
    QByteArray header(54, '\0');
    auto put32 = [&header](int at, quint32 value) { qToLittleEndian(value, header.data() + at); };
    auto put16 = [&header](int at, quint16 value) { qToLittleEndian(value, header.data() + at); };
    header[0] = 'B';
    header[1] = 'M';
    // The file size the header claims, not the size of these bytes: 4,000 by 4,000 gives
    // 48,000,054 while only 54 are there. At three bytes per pixel such rows need no padding, as
    // 12,000 is a multiple of four.
    put32(2, 54u + 3u * quint32(width) * quint32(height));
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(width));
    put32(22, quint32(height));
    put16(26, 1);
    put16(28, 24);
    return header;
}

TEST(DesktopBarcodeTest, ReadsTheNineFormatsAndNoOthers) {
    struct Case {
        zx::BarcodeFormat format;
        std::wstring written;
        QSize size;
        std::optional<DesktopBarcode> expected;
    };
    const auto code = [](const char* text, bool isQr = false) {
        return std::optional<DesktopBarcode>(DesktopBarcode{QString::fromUtf8(text), isQr});
    };
    // UPC-A is expected with its twelve digits as written, not as an EAN-13 with a zero in front.
    // The last two rows are well-formed symbols of formats that are not searched for, so finding
    // nothing there is the right answer.
    const Case cases[] = {
        {zx::BarcodeFormat::EAN13, L"4006381333931", {400, 150}, code("4006381333931")},
        {zx::BarcodeFormat::EAN8, L"96385074", {300, 150}, code("96385074")},
        {zx::BarcodeFormat::UPCA, L"036000291452", {400, 150}, code("036000291452")},
        {zx::BarcodeFormat::UPCE, L"01234565", {300, 150}, code("01234565")},
        {zx::BarcodeFormat::Code128, L"DADAV-123", {400, 150}, code("DADAV-123")},
        {zx::BarcodeFormat::Code39, L"DADAV123", {500, 150}, code("DADAV123")},
        {zx::BarcodeFormat::ITF, L"12345678", {400, 150}, code("12345678")},
        {zx::BarcodeFormat::DataMatrix, L"dadav data matrix", {200, 200}, code("dadav data matrix")},
        {zx::BarcodeFormat::QRCode,
         L"https://dadav.example/l/abc",
         {300, 300},
         code("https://dadav.example/l/abc", true)},
        // GS1-128: a leading FNC1 (written as U+00F1) gives the identifier, a later one the separator.
        {zx::BarcodeFormat::Code128,
         L"\u00f10109501101530003\u00f110ABC",
         {600, 150},
         std::optional<DesktopBarcode>(
             DesktopBarcode{QStringLiteral("]C10109501101530003") + kGs + u"10ABC", false})},
        {zx::BarcodeFormat::PDF417, L"not searched", {400, 200}, std::nullopt},
        {zx::BarcodeFormat::Aztec, L"not searched", {200, 200}, std::nullopt},
    };
    for (const Case& c : cases) {
        const QImage symbol = writtenCode(c.format, c.written, c.size);
        // 80 pixels more on each side and an offset of 40 centre the symbol, with background all
        // round it.
        const QByteArray photo = pngOf(photoWith(symbol, symbol.size() + QSize(80, 80), {40, 40}));
        EXPECT_EQ(decodeDesktopBarcodeBytes(photo), c.expected) << ZXing::ToString(c.format);
    }
}

TEST(DesktopBarcodeTest, FindsCodesHeldSidewaysAndLightOnDark) {
    const QImage code128 = writtenCode(zx::BarcodeFormat::Code128, L"SIDEWAYS-42", {500, 160});
    const QImage sideways =
        photoWith(code128, code128.size() + QSize(120, 120), {60, 60}).transformed(QTransform().rotate(90));
    const QImage sidewaysGrey = sideways.convertToFormat(QImage::Format_Grayscale8);
    QByteArray grey;
    // Copied row by row because QImage pads its rows to four bytes, while the reader takes rows of
    // exactly `width` bytes.
    for (int y = 0; y < sidewaysGrey.height(); ++y)
        grey.append(reinterpret_cast<const char*>(sidewaysGrey.constScanLine(y)), sidewaysGrey.width());
    EXPECT_EQ(zxingBarcodeReader().read(grey, sidewaysGrey.width(), sidewaysGrey.height()), std::nullopt)
        << "upright, the reader alone misses it: the turned attempt is what finds it";
    EXPECT_EQ(decodeDesktopBarcodeBytes(pngOf(sideways)),
              (DesktopBarcode{QStringLiteral("SIDEWAYS-42"), false}));
    // The first photo is turned by 90 degrees, so the decoder's own quarter turn shows the reader
    // the code upside down, at 180. This one is at 270, and the same turn brings it upright.
    EXPECT_EQ(decodeDesktopBarcodeBytes(pngOf(sideways.transformed(QTransform().rotate(180)))),
              (DesktopBarcode{QStringLiteral("SIDEWAYS-42"), false}))
        << "the other side";

    struct Case {
        zx::BarcodeFormat format;
        std::wstring written;
        QSize size;
        DesktopBarcode expected;
    };
    const Case inverted[] = {
        {zx::BarcodeFormat::QRCode, L"LIGHT ON DARK", {300, 300}, {QStringLiteral("LIGHT ON DARK"), true}},
        {zx::BarcodeFormat::EAN13, L"4006381333931", {400, 150}, {QStringLiteral("4006381333931"), false}},
        {zx::BarcodeFormat::DataMatrix, L"engraved", {200, 200}, {QStringLiteral("engraved"), false}},
    };
    for (const Case& c : inverted) {
        QImage symbol = writtenCode(c.format, c.written, c.size);
        // The white label is inverted with the symbol, so the quiet zone is dark as well, as on an
        // engraved plate.
        symbol.invertPixels();
        const QImage photo = photoWith(symbol, symbol.size() + QSize(80, 80), {40, 40});
        EXPECT_EQ(decodeDesktopBarcodeBytes(pngOf(photo)), c.expected) << ZXing::ToString(c.format);
        // Needs both abilities at once: the reader has to accept light on dark, and the sideways
        // code may need the turned attempt.
        EXPECT_EQ(decodeDesktopBarcodeBytes(pngOf(photo.transformed(QTransform().rotate(90)))), c.expected)
            << ZXing::ToString(c.format) << " turned";
    }
}

TEST(DesktopBarcodeTest, Gs1SymbolsCarryTheirIdentifierInFront) {
    struct Case {
        QString text;
        QString identifier;
        QString expected;
    };
    // An identifier already in front is not added twice. Only one leading separator is dropped: of
    // two, the second stays behind "]d2" as data, and so does a separator between fields.
    const Case cases[] = {
        {QStringLiteral("0109501101530003"), QStringLiteral("]C1"), QStringLiteral("]C10109501101530003")},
        {QStringLiteral("]C10109501101530003"), QStringLiteral("]C1"), QStringLiteral("]C10109501101530003")},
        {kGs + QStringLiteral("0109501101530003"), QStringLiteral("]d2"),
         QStringLiteral("]d20109501101530003")},
        {kGs + QStringLiteral("01095011"), QStringLiteral("]d5"), QStringLiteral("]d501095011")},
        {QString(kGs) + kGs + u"01", QStringLiteral("]d2"), QStringLiteral("]d2") + kGs + u"01"},
        {QStringLiteral("01") + kGs + u"10AB", QStringLiteral("]d2"),
         QStringLiteral("]d201") + kGs + u"10AB"},
        // Not GS1: the text stays as read, a leading separator too.
        {kGs + QStringLiteral("plain"), QStringLiteral("]d1"), kGs + QStringLiteral("plain")},
        {QStringLiteral("CODE"), QStringLiteral("]C0"), QStringLiteral("CODE")},
        {QStringLiteral("CODE"), QString(), QStringLiteral("CODE")},
    };
    // A null code leaves a bare gradient. The fake reader supplies the reading, so the photo only
    // has to be decodable.
    const QByteArray photo = pngOf(photoWith(QImage(), {64, 48}, {}));
    for (const Case& c : cases) {
        FakeBarcodeReader reader;
        reader.answer(BarcodeReading{c.text, BarcodeFormat::DataMatrix, c.identifier});
        EXPECT_EQ(decodeDesktopBarcodeBytes(photo, reader), (DesktopBarcode{c.expected, false}))
            << c.identifier.toStdString() << " " << c.text.toStdString();
    }
}

TEST(DesktopBarcodeTest, TextsOfNoneOrMoreThan2048UnitsGiveNoneWithoutTurning) {
    struct Case {
        QString text;
        QString identifier;
        bool kept;
    };
    // The limit applies to the final text, after the identifier is added: 2,045 units and the
    // three of "]C1" make exactly 2,048 and are kept.
    const Case cases[] = {
        {QString(2048, u'7'), QStringLiteral("]Q1"), true},
        {QString(2047, u'x') + QChar(0x00e9), QStringLiteral("]Q1"), true}, // units, not bytes
        {QString(2049, u'7'), QStringLiteral("]Q1"), false},
        {QString(), QStringLiteral("]Q1"), false},
        // The identifier counts: 2,046 + 3 units.
        {QString(2046, u'1'), QStringLiteral("]C1"), false},
        {QString(2045, u'1'), QStringLiteral("]C1"), true},
    };
    const QByteArray photo = pngOf(photoWith(QImage(), {64, 48}, {}));
    for (const Case& c : cases) {
        FakeBarcodeReader reader;
        reader.answer(BarcodeReading{c.text, BarcodeFormat::QrCode, c.identifier});
        // A second reading stands ready for the turned attempt, which must not be asked for: a
        // code with unusable text ends the search just as a good one does.
        reader.answer(BarcodeReading{QStringLiteral("turned"), BarcodeFormat::QrCode, {}});
        const std::optional<DesktopBarcode> barcode = decodeDesktopBarcodeBytes(photo, reader);
        EXPECT_EQ(barcode.has_value(), c.kept) << c.text.size();
        if (barcode) {
            // The three extra units are the "]C1" put in front; "]Q1" is not a GS1 identifier and
            // adds nothing.
            EXPECT_EQ(barcode->text.size(), c.text.size() + (c.identifier == u"]C1" ? 3 : 0));
        }
        EXPECT_EQ(reader.calls().size(), 1u) << "the turned attempt is not made";
    }
}

TEST(DesktopBarcodeTest, ReadsTheUprightPhotoAtMost1280PixelsThenTurnedAQuarter) {
    struct Case {
        QSize stored;
        const char* format;
        QSize read;
    };
    // The longer side becomes 1,280 and the other is rounded: 1,999 x 1,280 / 2,000 = 1,279.36
    // gives 1,279, and 10 x 1,280 / 1,281 = 9.99 gives 10. Photos already within the edge are not
    // enlarged.
    const Case cases[] = {
        {{4000, 3000}, "jpeg", {1280, 960}},  {{3000, 4000}, "jpeg", {960, 1280}},
        {{2000, 1999}, "jpeg", {1280, 1279}}, {{1281, 10}, "png", {1280, 10}},
        {{1280, 1280}, "png", {1280, 1280}},  {{640, 480}, "webp", {640, 480}},
    };
    for (const Case& c : cases) {
        FakeBarcodeReader reader;
        // With no answer set the fake finds nothing, so the decoder goes through both attempts and
        // each leaves a recorded call.
        EXPECT_EQ(decodeDesktopBarcodeBytes(encoded(photoWith(QImage(), c.stored, {}), c.format), reader),
                  std::nullopt);
        const auto calls = reader.calls();
        ASSERT_EQ(calls.size(), 2u) << "upright, then turned";
        EXPECT_EQ(QSize(calls[0].width, calls[0].height), c.read)
            << c.stored.width() << "x" << c.stored.height();
        EXPECT_EQ(QSize(calls[1].width, calls[1].height), c.read.transposed());
    }

    // Quadrants of known colours: grey is (red + 2 green + blue) / 4, rounded down.
    QImage quadrants(200, 100, QImage::Format_RGB32);
    // At 200 by 100 the photo is below the reading edge and is not scaled, so the corner pixels
    // reach the reader unblended.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            quadrants.setPixel(x, y,
                               x < 100 ? (y < 50 ? qRgb(200, 100, 41) : qRgb(0, 0, 0))
                                       : (y < 50 ? qRgb(255, 255, 255) : qRgb(10, 20, 30)));
    FakeBarcodeReader reader;
    (void)decodeDesktopBarcodeBytes(pngOf(quadrants), reader);
    const auto calls = reader.calls();
    ASSERT_EQ(calls.size(), 2u);
    const auto& upright = calls[0];
    // (200 + 2 x 100 + 41) / 4 = 110.25, which shows the rounding down; the last quadrant gives
    // (10 + 40 + 30) / 4 = 20.
    EXPECT_EQ(upright.at(0, 0), 110);
    EXPECT_EQ(upright.at(199, 0), 255);
    EXPECT_EQ(upright.at(0, 99), 0);
    EXPECT_EQ(upright.at(199, 99), 20);
    // Turned a quarter clockwise: the bottom-left corner comes to the top left.
    const auto& turned = calls[1];
    // The turned image is 100 wide and 200 high, and upright (x, y) lands at (99 - y, x). So (0,
    // 99) comes to (0, 0), (0, 0) to (99, 0), (199, 0) to (99, 199) and (199, 99) to (0, 199).
    EXPECT_EQ(turned.at(0, 0), 0);
    EXPECT_EQ(turned.at(99, 0), 110);
    EXPECT_EQ(turned.at(99, 199), 255);
    EXPECT_EQ(turned.at(0, 199), 20);
}

TEST(DesktopBarcodeTest, AppliesTheOrientationRecordedInThePhoto) {
    // Stored 200 x 100, dark on the left; orientation 6 says "turn a quarter clockwise to view",
    // so the member saw it 100 x 200, dark at the top.
    QImage stored(200, 100, QImage::Format_RGB32);
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 100; ++y)
            stored.setPixel(x, y, x < 100 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    FakeBarcodeReader reader;
    (void)decodeDesktopBarcodeBytes(test::withExifOrientation(encoded(stored, "jpeg", 95), 6), reader);
    const auto calls = reader.calls();
    ASSERT_FALSE(calls.empty());
    // The first call already has the sides swapped: the recorded orientation is applied while
    // loading, before the decoder tries any turn of its own.
    EXPECT_EQ(QSize(calls[0].width, calls[0].height), QSize(100, 200));
    // Bounds rather than exact values, since JPEG is lossy, and points well away from the line
    // where dark meets light.
    EXPECT_LT(calls[0].at(50, 20), 40);
    EXPECT_GT(calls[0].at(50, 180), 215);

    // A code that reads only upright, stored on its side with the mark: found.
    const QImage ean = writtenCode(zx::BarcodeFormat::EAN13, L"5901234123457", {420, 160});
    const QImage upright = photoWith(ean, ean.size() + QSize(100, 100), {50, 50});
    // The quarter turn back and the recorded quarter turn forward cancel out, so the loaded photo
    // is upright again.
    const QByteArray sidewaysWithMark =
        test::withExifOrientation(encoded(upright.transformed(QTransform().rotate(-90)), "jpeg", 95), 6);
    EXPECT_EQ(decodeDesktopBarcodeBytes(sidewaysWithMark),
              (DesktopBarcode{QStringLiteral("5901234123457"), false}));
}

TEST(DesktopBarcodeTest, RefusesWithItsSentence) {
    const std::string tooLarge = desktop_barcode_text::kPhotoTooLarge.toStdString();
    const std::string notAPhoto = desktop_barcode_text::kNotAPhoto.toStdString();
    const std::string unreadable = desktop_barcode_text::kUnreadablePhoto.toStdString();
    // The sentences are spelled out here so that a change to a constant shows up as a failure; the
    // cases below compare against the constants.
    EXPECT_EQ(tooLarge, "Use a photo smaller than 8 MB.");
    EXPECT_EQ(notAPhoto, "Use a valid photo of 16 megapixels or fewer.");
    EXPECT_EQ(unreadable, "This photo could not be read.");

    const QImage qr = writtenCode(zx::BarcodeFormat::QRCode, L"at the edge", {300, 300});
    const QByteArray jpeg = encoded(photoWith(qr, qr.size() + QSize(100, 100), {50, 50}), "jpeg");
    // Decoders stop at the end-of-image marker: what follows pads the file to a size.
    const auto paddedTo = [&jpeg](qsizetype size) -> QByteArray {
        return jpeg + QByteArray(size - jpeg.size(), '\0');
    };
    // An ASSERT, because the case one byte over the limit only means something if the padding
    // itself does no harm.
    ASSERT_EQ(decodeDesktopBarcodeBytes(paddedTo(kDesktopBarcodeMaxPhotoBytes)),
              (DesktopBarcode{QStringLiteral("at the edge"), true}))
        << "8 MiB exactly is read";

    // Neither exception is a FormatError, so both test that the decoder turns foreign failures
    // into the unreadable sentence.
    FakeBarcodeReader throwing;
    throwing.fail(std::make_exception_ptr(std::runtime_error("reader broke")));
    FakeBarcodeReader outOfMemory;
    outOfMemory.fail(std::make_exception_ptr(std::bad_alloc()));

    struct Case {
        const char* what;
        QByteArray bytes;
        std::string sentence;
        // A reference, so the readers must outlive the table; the two fakes are declared before it
        // for that reason.
        const BarcodeReader& reader = zxingBarcodeReader();
    };
    // The area is checked from the header before any pixel is decoded. 4,000 x 4,001 = 16,004,000
    // is refused there, while 4,000 x 4,000 = 16,000,000 is just allowed and fails later, when the
    // pixels turn out to be absent. That is why the two neighbours get different sentences.
    const Case cases[] = {
        {"empty", QByteArray(), tooLarge},
        {"one byte over 8 MiB", paddedTo(kDesktopBarcodeMaxPhotoBytes + 1), tooLarge},
        {"not an image", QByteArrayLiteral("just some text, no photo"), notAPhoto},
        {"a truncated header", jpeg.left(20), notAPhoto},
        {"no width", bmpHeader(0, 100), notAPhoto},
        {"a row over 16 megapixels", bmpHeader(4000, 4001), notAPhoto},
        {"16 megapixels exactly, no pixels", bmpHeader(4000, 4000), unreadable},
        {"the reader failing", jpeg, unreadable, throwing},
        {"out of memory", jpeg, unreadable, outOfMemory},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusalOf(c.bytes, c.reader), c.sentence) << c.what;
}

TEST(DesktopBarcodeTest, DecodesOnAWorkerAndHandsBackItsRefusals) {
    // A hand-held photo: 4,000 by 3,000 with an EAN-13 of about a quarter of its width.
    const QImage ean = writtenCode(zx::BarcodeFormat::EAN13, L"4006381333931", {760, 300});
    const QByteArray photo = encoded(photoWith(ean, {4000, 3000}, {1700, 1300}), "jpeg");
    // Twelve megapixels are within the limit, but the photo is read at 1,280 by 960, so a symbol
    // about 760 pixels wide has to be recognised at about 243.
    EXPECT_EQ(runTask(decodeDesktopBarcode(photo)), (DesktopBarcode{QStringLiteral("4006381333931"), false}));

    // Shared ownership lets the worker hold the reader while the test keeps it to look at the
    // recorded calls afterwards.
    auto reader = std::make_shared<FakeBarcodeReader>();
    reader->answer(BarcodeReading{QStringLiteral("from the worker"), BarcodeFormat::QrCode, {}});
    EXPECT_EQ(runTask(decodeDesktopBarcode(photo, reader)),
              (DesktopBarcode{QStringLiteral("from the worker"), true}));
    ASSERT_EQ(reader->calls().size(), 1u);
    EXPECT_NE(reader->calls()[0].thread, QThread::currentThread()) << "the UI thread stays free";

    // The bytes are a bare GIF signature with no dimensions. The refusal arises on the worker,
    // travels back as a stored exception and is thrown again when the task is awaited, so it must
    // arrive here still as a FormatError.
    try {
        (void)runTask(decodeDesktopBarcode(QByteArrayLiteral("GIF89a")));
        ADD_FAILURE() << "a refusal was expected";
    } catch (const FormatError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), desktop_barcode_text::kNotAPhoto);
    }
}

TEST(DesktopBarcodeTest, ReadSizeKeepsProportionsWithinTheEdge) {
    struct Case {
        QSize size;
        QSize expected;
    };
    // 1,001 x 1,280 / 2,001 = 640.3 gives 640. For 20,000 by 2 the short side would come to 0.128
    // and round to zero, so it is held at one pixel. A square takes the width as the side that
    // sets the scale, and sizes within the edge come back unchanged.
    const Case cases[] = {
        {{4000, 3000}, {1280, 960}}, {{3000, 4000}, {960, 1280}}, {{1300, 1300}, {1280, 1280}},
        {{2001, 1001}, {1280, 640}}, {{1001, 2001}, {640, 1280}}, {{1281, 1}, {1280, 1}},
        {{20000, 2}, {1280, 1}},     {{1280, 720}, {1280, 720}},  {{640, 480}, {640, 480}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(desktopBarcodeReadSize(c.size), c.expected) << c.size.width() << "x" << c.size.height();
}

} // namespace
} // namespace dadav
