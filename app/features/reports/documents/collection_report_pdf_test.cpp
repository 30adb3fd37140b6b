// SPDX-License-Identifier: GPL-3.0-or-later
// The cover thumbnail loader against a loopback server, the collection report and the insurance
// schedule read back with poppler-utils.
#include "features/reports/documents/collection_report_pdf.h"

#include "core/api/api_client.h"
#include "core/errors/errors.h"
#include "core/pdf/pdf_readback.h"
#include "testing/encoded_image.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_http_server.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Covers three layers in one program: the photo loader, the thumbnail maker and the two PDF
// builders. The CoverTest cases script answers on a local HTTP server, run a load or a build
// through test::runTask, then check the result, the server's request log, or both. The
// CoverThumbnailTest cases need no server and hand encoded bytes straight to
// scheduleCoverThumbnail. The PDF cases judge the finished bytes by what reads back from them:
// text, images, fonts, page sizes and info entries. Routes must be scripted before the load that
// asks for them starts.
const QString kMemberPath = u"0f8fad5b-d9cb-469f-a165-70867728950e/cover.jpg"_s;

// One flat colour keeps the encoded bytes few for the number of pixels, so a picture of 6000 x
// 5000 can be served from memory.
QByteArray jpegOf(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x30, 0x80, 0xA0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 82);
    return bytes;
}

// The empty fourth field is the answer's delay, which the slow and stuck photo tests fill in; here
// the answer comes at once.
ScriptedResponse jpegAnswer(int width, int height) {
    return ScriptedResponse{200, {{"Content-Type", "image/jpeg"}}, jpegOf(width, height), {}, false};
}

// Text read from a PDF keeps line breaks and column gaps. Collapsing each run of white space to
// one space lets a test look for words that stand in neighbouring cells, such as "PHOTO Brand
// Model".
QString flat(const QString& text) {
    return text.simplified();
}

// GoogleTest builds a new fixture for each test, so no route or logged request carries over from
// one test to the next.
class CoverTest : public ::testing::Test {
protected:
    [[nodiscard]] QString origin() const { return server.url().toString(); }
    // A public storage address at the server's own origin. The loader is expected to ask
    // /api/media for the path inside it, not to fetch this address itself.
    [[nodiscard]] QString memberUrl(const QString& bucket) const {
        return origin() + u"/storage/v1/object/public/"_s + bucket + u'/' + kMemberPath;
    }
    // Without a clock the pointer stays null; only the deadline test passes one, so that it can
    // move time by hand.
    [[nodiscard]] CoverSource source(Clock* clock = nullptr) const { return {api, server.url(), clock}; }
    static ScheduleLine line(const QString& url) {
        ScheduleLine l;
        l.coverUrl = url;
        l.description = u"Piece"_s;
        l.category = u"knife"_s;
        return l;
    }
    // Runs one whole load and returns its slots; slot i belongs to line i.
    CoverSlots load(std::vector<ScheduleLine> lines, Clock* clock = nullptr) {
        return test::runTask(loadScheduleCoverImages(std::move(lines), source(clock)),
                             std::chrono::seconds(30));
    }

    // Must stay declared before api: members are initialised in declaration order, and api's
    // initialiser reads server.url().
    test::ScriptedHttpServer server;
    std::shared_ptr<ApiClient> api = std::make_shared<ApiClient>(server.url().toString(), [] {
        return ApiSession{u"member-1"_s, u"secret-token"_s};
    });
};

// Fifteen lines go in: the first five must come back as photos and the other ten as empty slots,
// without any of the failures ending the load.
TEST_F(CoverTest, SourcesCapsAndRefusals) {
    // Serves both member addresses. 320 x 240 is scaled by 256 / 320 = 0.8, which gives 256 x 192.
    server.on("GET", u"/api/media"_s, jpegAnswer(320, 240));
    server.on("GET", u"/big.jpg"_s, jpegAnswer(4000, 3000));
    server.on("GET", u"/tall.jpg"_s, jpegAnswer(3000, 4000));
    server.on("GET", u"/small.jpg"_s, jpegAnswer(200, 100));
    // 30,000,000 pixels, refused, while the 12,000,000 of big.jpg and tall.jpg are still decoded.
    server.on("GET", u"/huge.jpg"_s, jpegAnswer(6000, 5000));
    server.on("GET", u"/missing.jpg"_s, ScriptedResponse{404, {}, "no", {}, false});
    // The header announces 20,000,000 bytes although the scripted body has only 1000, so this case
    // is about a size known before the body.
    server.on("GET", u"/announced.jpg"_s,
              ScriptedResponse{200, {{"Content-Length", "20000000"}}, QByteArray(1000, 'x'), {}, false});
    // One byte over the limit, with no length among the scripted headers.
    server.on("GET", u"/streamed.jpg"_s,
              ScriptedResponse{200, {}, QByteArray(kCoverMaxBytes + 1, 'x'), {}, false});
    server.on("GET", u"/notimage.jpg"_s, ScriptedResponse{200, {}, "plain text, not a picture", {}, false});
    const std::vector<ScheduleLine> lines{
        line(u"  "_s + memberUrl(u"private-media"_s) + u" "_s), // 0: through /api/media, no bucket
        line(memberUrl(u"knife-covers"_s)),                     // 1: through /api/media with its bucket
        line(origin() + u"/big.jpg"_s),                         // 2: 256 x 192
        line(origin() + u"/tall.jpg"_s),                        // 3: 192 x 256
        line(origin() + u"/small.jpg"_s),                       // 4: its own size
        line(origin() + u"/huge.jpg"_s),                        // 5: too many pixels
        line(origin() + u"/missing.jpg"_s),                     // 6
        line(origin() + u"/announced.jpg"_s),                   // 7
        line(origin() + u"/streamed.jpg"_s),                    // 8
        line(origin() + u"/notimage.jpg"_s),                    // 9
        line(u"ftp://127.0.0.1/a.jpg"_s),                       // 10: never requested
        line(u"/relative/a.jpg"_s),                             // 11
        line(u"http://user:pw@127.0.0.1/a.jpg"_s),              // 12
        line(origin() + u"/storage/v1/object/sign/private-media/"_s + kMemberPath + u"?token=t"_s), // 13
        line({}),                                                                                   // 14
    };
    const CoverSlots slots = load(lines);
    // Has to end the test when it fails, since the checks below index the slots up to 14.
    ASSERT_EQ(slots.size(), lines.size());
    // An empty slot gives nullopt, so a missing photo fails the comparison instead of
    // dereferencing an empty optional.
    const auto sizeOf = [&](size_t i) { return slots[i] ? pdf::jpegPixelSize(*slots[i]) : std::nullopt; };
    EXPECT_EQ(sizeOf(0), QSize(256, 192));
    EXPECT_EQ(sizeOf(1), QSize(256, 192));
    EXPECT_EQ(sizeOf(2), QSize(256, 192));
    EXPECT_EQ(sizeOf(3), QSize(192, 256));
    EXPECT_EQ(sizeOf(4), QSize(200, 100));
    // Slots 5 to 9 were requested and then given up; slots 10 to 14 never led to a request.
    for (size_t empty : {5, 6, 7, 8, 9, 10, 11, 12, 13, 14})
        EXPECT_FALSE(slots[empty].has_value()) << empty;

    const auto media = server.requestsTo(u"/api/media"_s);
    ASSERT_EQ(media.size(), 2);
    QStringList queries{media[0].decodedQuery(), media[1].decodedQuery()};
    // The loads overlap, so the two requests may arrive in either order. After sorting, the query
    // with "&bucket" comes before the one with "&w", because both start with the same path.
    queries.sort();
    EXPECT_EQ(queries[0], u"path="_s + kMemberPath + u"&bucket=knife-covers&w=320"_s);
    EXPECT_EQ(queries[1], u"path="_s + kMemberPath + u"&w=320"_s);
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("Accept"), "image/*") << request.path.toStdString();
        // The web API's own paths carry the member's token; an address fetched directly never does,
        // even at the web API's origin.
        EXPECT_EQ(request.hasHeader("Authorization"), request.path == u"/api/media"_s)
            << request.path.toStdString();
    }
    // The ftp address and the one with a user name share the path /a.jpg, so one entry covers
    // both.
    for (const char* never : {"/a.jpg", "/relative/a.jpg", "/storage/v1/object/sign/private-media/"})
        EXPECT_TRUE(server.requestsTo(QString::fromUtf8(never)).isEmpty()) << never;
    EXPECT_EQ(server.requests().size(), 10);
}

// All seven lines name the same address and each still makes its own request, so the count of
// requests is the count of loads started.
TEST_F(CoverTest, SixAtOnceAndTheSeventhWhenOneEnds) {
    server.on("GET", u"/slow.jpg"_s,
              ScriptedResponse{200, {}, jpegOf(32, 32), std::chrono::milliseconds(600), false});
    std::vector<ScheduleLine> lines;
    for (int i = 0; i < 7; ++i)
        lines.push_back(line(origin() + u"/slow.jpg"_s));
    // A QCoro task starts running when it is called, so the requests go out while the test pumps
    // events below, before the task is awaited.
    auto loading = loadScheduleCoverImages(lines, source());
    ASSERT_TRUE(
        test::processEventsUntil([&] { return server.requests().size() == 6; }, std::chrono::seconds(5)));
    // The 300 ms watched here are half of the 600 ms each answer takes, so no load is expected to
    // end and free a place in that time. A longer wait would let the seventh request in
    // rightfully.
    EXPECT_FALSE(test::processEventsUntil([&] { return server.requests().size() > 6; },
                                          std::chrono::milliseconds(300)));
    // Awaiting the rest lets the first answers arrive, which makes room for the seventh request.
    const CoverSlots slots = test::runTask(std::move(loading), std::chrono::seconds(10));
    EXPECT_EQ(server.requests().size(), 7);
    EXPECT_TRUE(std::all_of(slots.begin(), slots.end(), [](const auto& s) { return s.has_value(); }));
}

// The five seconds given to runTask are far less than the server's 20, so a loader that waited for
// the answer could not pass.
TEST_F(CoverTest, APhotoPastItsDeadlineLeavesADash) {
    // The server would answer after 20 s of real time; the loader gives up at 8 s of its clock.
    server.on("GET", u"/stuck.jpg"_s,
              ScriptedResponse{200, {}, jpegOf(32, 32), std::chrono::seconds(20), false});
    test::ManualClock clock;
    auto loading = loadScheduleCoverImages({line(origin() + u"/stuck.jpg"_s)}, source(&clock));
    // The request must have reached the server before the clock moves; otherwise the deadline
    // might not be running yet and the advance would be lost on it.
    ASSERT_TRUE(
        test::processEventsUntil([&] { return server.requests().size() == 1; }, std::chrono::seconds(5)));
    test::drainEvents();
    // Exactly the deadline, so reaching it is enough to give up; it need not be passed.
    clock.advance(std::chrono::seconds(8));
    const CoverSlots slots = test::runTask(std::move(loading), std::chrono::seconds(5));
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_FALSE(slots[0].has_value());
}

// A source without a client still returns one empty slot per line, which keeps slots and lines
// matched, and an empty list of lines returns an empty list of slots.
TEST_F(CoverTest, NoClientNoLineNoRequest) {
    std::vector<ScheduleLine> lines{line(origin() + u"/a.jpg"_s)};
    const CoverSlots slots = test::runTask(loadScheduleCoverImages(lines, CoverSource{}));
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_FALSE(slots[0].has_value());
    EXPECT_TRUE(test::runTask(loadScheduleCoverImages({}, source())).empty());
    EXPECT_TRUE(server.requests().isEmpty());
}

// A thumbnail is decoded at its own size from the picture's stored one: it keeps the picture's
// proportions, rounded as a scaled frame would be, in every format, and stands upright when the
// picture records a turn (the stored size is the one before the turn).
TEST(CoverThumbnailTest, KeepsThePicturesProportionsAtEveryStoredSize) {
    const QColor tone(0x30, 0x80, 0xA0);
    // The longer side becomes 256 and the other is rounded to the nearest pixel: 1000 x 400 gives
    // 102.4, so 102, and 300 x 500 gives 153.6, so 154. A side never falls to zero: 3000 x 1 would
    // give 0.085 and is kept at 1. A turned picture is measured upright, so 600 x 300 counts as
    // 300 x 600 and gives 128 x 256.
    const struct {
        const char* name;
        QByteArray bytes;
        QSize expected;
    } cases[] = {
        {"wide", test::filledImage({1000, 400}, tone, "JPEG"), {256, 102}},
        {"narrow", test::filledImage({400, 1000}, tone, "JPEG"), {102, 256}},
        {"square, a pixel over", test::filledImage({257, 257}, tone, "JPEG"), {256, 256}},
        {"one pixel high", test::filledImage({3000, 1}, tone, "PNG"), {256, 1}},
        {"png", test::filledImage({900, 300}, tone, "PNG"), {256, 85}},
        {"turned a quarter",
         test::withQuarterTurnRecorded(test::filledImage({600, 300}, tone, "JPEG")),
         {128, 256}},
        {"turned, under twice",
         test::withQuarterTurnRecorded(test::filledImage({400, 300}, tone, "JPEG")),
         {192, 256}},
        {"under twice", test::filledImage({300, 500}, tone, "JPEG"), {154, 256}},
        {"small enough", test::filledImage({120, 90}, tone, "JPEG"), {120, 90}},
    };
    for (const auto& c : cases) {
        const std::optional<QByteArray> thumbnail = scheduleCoverThumbnail(c.bytes);
        // Stops before the optional is dereferenced below, and names the case that failed.
        ASSERT_TRUE(thumbnail.has_value()) << c.name;
        EXPECT_EQ(pdf::jpegPixelSize(*thumbnail), c.expected) << c.name;
        // The right size alone would also pass for a blank picture, so the middle pixel is
        // compared too. Blue may differ by up to 7, because JPEG does not keep colours exactly.
        const QImage decoded = QImage::fromData(*thumbnail, "JPEG");
        EXPECT_LT(
            std::abs(decoded.pixelColor(decoded.width() / 2, decoded.height() / 2).blue() - tone.blue()), 8)
            << c.name;
    }
}

// A whole, upright JPEG that already fits is printed as it was fetched; one that would print turned
// or is not a JPEG is made a thumbnail, and one cut short is never passed on.
TEST(CoverThumbnailTest, OnlyAWholeUprightFittingJpegIsKeptAsItIs) {
    const QColor tone(0x30, 0x80, 0xA0);
    const QByteArray fits = test::filledImage({200, 100}, tone, "JPEG");
    const QByteArray turned = test::withQuarterTurnRecorded(test::filledImage({200, 100}, tone, "JPEG"));
    const QByteArray png = test::filledImage({200, 100}, tone, "PNG");
    // Equal bytes, not merely an equal size: encoding the picture again would lose quality for
    // nothing.
    EXPECT_EQ(scheduleCoverThumbnail(fits), fits);

    const std::optional<QByteArray> upright = scheduleCoverThumbnail(turned);
    ASSERT_TRUE(upright.has_value());
    // The stored 200 x 100 already fits, so only the recorded turn can be the reason for new
    // bytes. The upright result is 100 x 200.
    EXPECT_NE(*upright, turned);
    EXPECT_EQ(pdf::jpegPixelSize(*upright), QSize(100, 200));

    const std::optional<QByteArray> fromPng = scheduleCoverThumbnail(png);
    ASSERT_TRUE(fromPng.has_value());
    EXPECT_EQ(pdf::jpegPixelSize(*fromPng), QSize(200, 100));

    QByteArray cut = fits;
    // Everything before the marker is intact, so the size in the header still reads as one that
    // fits; only a check of the end can tell this picture from a whole one.
    cut.chop(2); // no end-of-image marker
    std::optional<QByteArray> fromCut;
    // Both outcomes are allowed: a FormatError leaves fromCut empty, and a picture made from what
    // could be decoded has other bytes. Only handing back the cut bytes themselves fails the check
    // below.
    try {
        fromCut = scheduleCoverThumbnail(cut);
    } catch (const FormatError&) {
    }
    EXPECT_NE(fromCut, std::optional<QByteArray>(cut));
}

// A photo whose red grows to the right and whose green grows downwards, over a steady blue.
QImage gradient(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    // Dividing by the size less one makes the last pixel reach the full 255: at a width of 320, x
    // = 0 gives 0 and x = 319 gives 255. Both sides must therefore be at least 2.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(255 * x / (size.width() - 1), 255 * y / (size.height() - 1), 0x60));
    return image;
}

// Every thumbnail shows the photo as it is, whichever way it is decoded: colours in their channels
// and places (the media API's renditions, under twice the thumbnail's size, have a way of their own),
// a grey photo stays grey, and a photo cut short is never printed as a whole one.
TEST(CoverThumbnailTest, ShowsThePhotoWhicheverWayItIsDecoded) {
    // 320 x 240 and 300 x 500 are under twice the thumbnail's size, by factors of 1.25 and 1.95,
    // while 1200 x 900 is over it at 4.7. The PNG has the same pixels as the first case but comes
    // through another format.
    const struct {
        const char* name;
        QByteArray bytes;
        QSize expected;
    } cases[] = {
        {"media rendition", test::encodedImage(gradient({320, 240}), "JPEG", 95), {256, 192}},
        {"tall rendition", test::encodedImage(gradient({300, 500}), "JPEG", 95), {154, 256}},
        {"png", test::encodedImage(gradient({320, 240}), "PNG"), {256, 192}},
        {"large", test::encodedImage(gradient({1200, 900}), "JPEG", 95), {256, 192}},
    };
    for (const auto& c : cases) {
        const std::optional<QByteArray> thumbnail = scheduleCoverThumbnail(c.bytes);
        ASSERT_TRUE(thumbnail.has_value()) << c.name;
        const QImage shown = QImage::fromData(*thumbnail, "JPEG");
        ASSERT_EQ(shown.size(), c.expected) << c.name;
        // The points off the diagonal tell red from green and across from down: at (0.9, 0.2) red
        // should be near 230 and green near 51, so a swap or a mirrored picture misses by far more
        // than 12. Blue is 96 everywhere, which shows up a swap of red and blue.
        for (const QPointF at :
             {QPointF(0.1, 0.1), QPointF(0.9, 0.2), QPointF(0.5, 0.5), QPointF(0.2, 0.9)}) {
            // Uses the same size-less-one scale as gradient(), so a fraction of the way across
            // stands for the same fraction of 255.
            const QColor pixel =
                shown.pixelColor(int(at.x() * (shown.width() - 1)), int(at.y() * (shown.height() - 1)));
            EXPECT_NEAR(pixel.red(), 255 * at.x(), 12) << c.name << " at " << at.x() << ", " << at.y();
            EXPECT_NEAR(pixel.green(), 255 * at.y(), 12) << c.name << " at " << at.x() << ", " << at.y();
            EXPECT_NEAR(pixel.blue(), 0x60, 12) << c.name << " at " << at.x() << ", " << at.y();
        }
    }

    // The middle of the gradient is about 127, 127, 96, so its grey lies between 96 and 127. That
    // is well above the 60 asked for below, which a black result would miss.
    QImage grey = gradient({320, 240}).convertToFormat(QImage::Format_Grayscale8);
    const std::optional<QByteArray> fromGrey = scheduleCoverThumbnail(test::encodedImage(grey, "JPEG", 95));
    ASSERT_TRUE(fromGrey.has_value());
    const QImage greyShown = QImage::fromData(*fromGrey, "JPEG");
    ASSERT_EQ(greyShown.size(), QSize(256, 192));
    const QColor middle = greyShown.pixelColor(128, 96);
    // The three channels may drift apart by 4 in total, which leaves room for rounding but not for
    // a visible tint.
    EXPECT_LE(std::abs(middle.red() - middle.green()) + std::abs(middle.green() - middle.blue()), 4);
    EXPECT_GT(middle.red(), 60);

    // Cut in the middle of its picture data: whatever the codec makes of the rest, the thumbnail is
    // not the whole rendition's.
    const QByteArray whole = test::encodedImage(gradient({320, 240}), "JPEG", 95);
    const QByteArray cut = whole.left(whole.size() / 2);
    // As with the missing end marker, a FormatError is a valid answer: fromCut then stays empty
    // and differs from the whole picture's thumbnail.
    std::optional<QByteArray> fromCut;
    try {
        fromCut = scheduleCoverThumbnail(cut);
    } catch (const FormatError&) {
    }
    EXPECT_NE(fromCut, scheduleCoverThumbnail(whole));
}

// The fixed values have known printed forms: the price of 100 reads €50 at the rate in kRates, and
// the steel key m390 reads "Bohler M390". The id goes into the model, so each line can be told
// apart.
Knife reportPiece(const QString& id, const QString& brand, std::int64_t quantity,
                  std::optional<QString> cover = {}) {
    Knife k;
    k.id = id;
    k.brand = brand;
    k.model = u"Model "_s + id;
    k.bladeSteel = u"m390"_s;
    k.quantity = quantity;
    k.purchasePrice = 100;
    k.coverImageUrl = std::move(cover);
    return k;
}

// EUR is the only rate, at one half. Any test that needs a currency without a rate can name
// another one, as the GBP case does.
const CurrencyRates kRates{{u"EUR"_s, 0.5}};

// Photos are switched on and the piece has a cover at the server, so an empty request log means
// that the refusal came before any fetch.
TEST_F(CoverTest, TheReportRefusesBadColumnsAndCurrenciesBeforeFetching) {
    // Takes the first n keys of the real column list, so n must not go past its end; 11 is the
    // most asked for here.
    const auto keys = [](int n) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << collectionReportColumns()[static_cast<size_t>(i)].key;
        return out;
    };
    const std::vector<Knife> items{reportPiece(u"a"_s, u"Acme"_s, 1, origin() + u"/a.jpg"_s)};
    const CollectionReportCurrency eur(u"EUR"_s, kRates);
    // Written as a try block because the message is compared too; ADD_FAILURE covers the case
    // where nothing is thrown.
    try {
        (void)test::runTask(buildCollectionReportPdf(eur, keys(11), source(), true, u"d"_s, items, {}));
        ADD_FAILURE() << "eleven columns passed";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), kReportColumnsRefused);
    }
    // An unknown key does not count as a column, so this list holds none and falls under the
    // minimum of one.
    EXPECT_THROW(
        (void)test::runTask(buildCollectionReportPdf(eur, {u"nope"_s}, source(), true, u"d"_s, items, {})),
        ArgumentError);
    EXPECT_THROW((void)test::runTask(buildCollectionReportPdf(CollectionReportCurrency(u"GBP"_s, kRates),
                                                              keys(2), source(), true, u"d"_s, items, {})),
                 StateError);
    EXPECT_TRUE(server.requests().isEmpty());
    // Twelve keys, of which ten are known: the two unknown ones are dropped before the limit of
    // ten applies, so the report is built.
    const QByteArray pdf = test::runTask(buildCollectionReportPdf(eur, keys(10) << u"nope"_s << u"zzz"_s,
                                                                  CoverSource{}, true, u"d"_s, items, {}));
    const QString text = flat(test::pdfPageTexts(pdf).join(u' '));
    EXPECT_TRUE(text.contains(u"PHOTO Brand Model"_s)) << text.left(400).toStdString();
    EXPECT_FALSE(text.contains(u"nope"_s));
}

// Forty filler pieces push the table past one page, which is what makes the checks on every page
// below worth anything.
TEST_F(CoverTest, TheCollectionReportReadsBack) {
    server.on("GET", u"/cover.jpg"_s, jpegAnswer(640, 480));
    std::vector<Knife> items;
    // A quantity of 0 still counts as one unit. The total printed below is 1 + 3 + 40 = 44 units
    // over 42 lines.
    items.push_back(reportPiece(u"b"_s, u"Zeta"_s, 0, origin() + u"/cover.jpg"_s));
    items.push_back(reportPiece(u"a"_s, u"Acme"_s, 3));
    for (int i = 0; i < 40; ++i)
        items.push_back(reportPiece(u"m"_s + QString::number(i), u"Mid"_s, 1));
    const QByteArray pdf = test::runTask(buildCollectionReportPdf(
        CollectionReportCurrency(u"EUR"_s, kRates), {u"brand"_s, u"model"_s, u"purchase_price"_s}, source(),
        true, u"March 9, 2026"_s, items, {{u"brand"_s, false}}));
    test::keepPdfSample(pdf, u"collection-report"_s);
    const auto sizes = test::pdfPageSizes(pdf);
    ASSERT_GE(sizes.size(), 2u);
    for (const QSizeF& size : sizes)
        EXPECT_EQ(size, QSizeF(792, 612));
    EXPECT_EQ(test::pdfInfoEntry(pdf, u"Title"_s), u"DADAV collection report"_s);
    EXPECT_TRUE(test::pdfInfoEntry(pdf, u"Author"_s).isEmpty());
    EXPECT_TRUE(test::pdfInfoEntry(pdf, u"Subject"_s).isEmpty());
    const QStringList pages = test::pdfPageTexts(pdf);
    const QString first = flat(pages[0]);
    EXPECT_TRUE(first.contains(u"March 9, 2026 · 42 line items · 44 units"_s))
        << first.left(300).toStdString();
    EXPECT_TRUE(first.contains(
        u"Sorted by Brand ascending. Amounts in EUR. Paid includes purchase price, shipping and "
        u"tax."_s));
    // Zeta sorts last and may stand on a later page, where indexOf gives -1 here. The length of
    // the page's text then takes its place, so Acme still compares as coming first.
    EXPECT_LT(first.indexOf(u"Acme"_s),
              first.indexOf(u"Zeta"_s) < 0 ? first.size() : first.indexOf(u"Zeta"_s));
    EXPECT_TRUE(first.contains(u"€50"_s));
    // The table heading is repeated on each page, and the footer, being the lowest text, is read
    // last. Its total must be the same on every page.
    for (qsizetype p = 0; p < pages.size(); ++p) {
        const QString page = flat(pages[p]);
        EXPECT_TRUE(page.contains(u"PHOTO Brand Model Paid"_s)) << p;
        EXPECT_TRUE(page.endsWith(u"DADAV · %1 / %2"_s.arg(p + 1).arg(pages.size()))) << p;
    }
    const auto images = test::pdfImages(pdf);
    // Only the Zeta piece has a cover, so there is one image for 42 lines, scaled from 640 x 480
    // to 256 x 192.
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].encoding, u"jpeg"_s);
    EXPECT_EQ(images[0].width, 256);
    EXPECT_EQ(images[0].height, 192);
    for (const auto& font : test::pdfFonts(pdf))
        EXPECT_TRUE(font.embedded && font.name.contains(u"Roboto"_s)) << font.name.toStdString();
}

// The printed cells carry the names the screens show, never the stored keys.
TEST_F(CoverTest, TheReportPrintsVocabularyNamesNotKeys) {
    Knife piece = reportPiece(u"a"_s, u"Acme"_s, 1);
    piece.condition = u"like_new"_s;
    piece.category = u"flashlight"_s;
    const QByteArray pdf =
        test::runTask(buildCollectionReportPdf(CollectionReportCurrency(u"EUR"_s, kRates),
                                               {u"brand"_s, u"category"_s, u"blade_steel"_s, u"condition"_s},
                                               CoverSource{}, false, u"d"_s, {piece}, {}));
    const QString text = flat(test::pdfPageTexts(pdf).join(u' '));
    for (const QString& name : {u"Flashlight"_s, u"Bohler M390"_s, u"Like New"_s})
        EXPECT_TRUE(text.contains(name)) << name.toStdString() << " in " << text.toStdString();
    EXPECT_FALSE(text.contains(u"like_new"_s));
    // The comparison is case-sensitive, so "Bohler M390" does not count as the stored key.
    EXPECT_FALSE(text.contains(u"m390"_s));
}

// A photo that cannot be decoded leaves a dash in its line, and the line and every other photo stay.
TEST_F(CoverTest, APhotoThatFailsToDecodeKeepsItsLine) {
    server.on("GET", u"/cover.jpg"_s, jpegAnswer(640, 480));
    QByteArray broken = jpegOf(640, 480);
    broken.truncate(20); // the start of a JPEG header, then nothing
    server.on("GET", u"/broken.jpg"_s, ScriptedResponse{200, {}, broken, {}, false});
    // Sorted by brand, the broken photo falls between two good ones, so a failure that shifted or
    // stopped the later photos would show.
    const std::vector<Knife> items{reportPiece(u"a"_s, u"Acme"_s, 1, origin() + u"/cover.jpg"_s),
                                   reportPiece(u"b"_s, u"Broken"_s, 1, origin() + u"/broken.jpg"_s),
                                   reportPiece(u"c"_s, u"Zeta"_s, 1, origin() + u"/cover.jpg"_s)};
    const QByteArray pdf =
        test::runTask(buildCollectionReportPdf(CollectionReportCurrency(u"EUR"_s, kRates), {u"brand"_s},
                                               source(), true, u"d"_s, items, {{u"brand"_s, false}}));
    test::keepPdfSample(pdf, u"collection-report-broken-photo"_s);
    const QString text = flat(test::pdfPageTexts(pdf).join(u' '));
    EXPECT_TRUE(text.contains(u"d · 3 line items · 3 units"_s)) << text.toStdString();
    // The dash sits in the middle of its 40-point cell, so it reads after the line's brand.
    EXPECT_TRUE(text.contains(u"PHOTO Brand Acme Broken — Zeta"_s)) << text.toStdString();
    const auto images = test::pdfImages(pdf);
    // Both good lines share one address, yet the file holds an image for each of them.
    ASSERT_EQ(images.size(), 2u);
    for (const auto& image : images)
        EXPECT_EQ(QSize(image.width, image.height), QSize(256, 192));
    // The answer arrived and could not be decoded; it is not asked for a second time.
    EXPECT_EQ(server.requestsTo(u"/broken.jpg"_s).size(), 1);
}

// The report's headings stand where their values do: each column's heading starts at the left edge
// its values start at.
TEST_F(CoverTest, TheReportsHeadingsStandOverTheirValues) {
    std::vector<Knife> items{reportPiece(u"a"_s, u"Acme"_s, 1), reportPiece(u"b"_s, u"Zeta"_s, 2)};
    const QByteArray pdf = test::runTask(buildCollectionReportPdf(
        CollectionReportCurrency(u"EUR"_s, kRates), {u"brand"_s, u"model"_s, u"purchase_price"_s}, source(),
        false, u"March 9, 2026"_s, items, {{u"brand"_s, false}}));
    // Every word's left edge, from pdftotext's word boxes.
    const QString boxes = test::runPdfTool(u"pdftotext"_s, pdf, {u"-bbox"_s});
    // Captures a word's left edge and its text. pdftotext gives a box to each word, so "Model a"
    // arrives as "Model" and "a".
    static const QRegularExpression word(uR"re(<word xMin="([\d.]+)"[^>]*>([^<]*)</word>)re"_s);
    // A multi-hash, because the same word can stand in several places: "Model" is in the heading
    // and in both rows.
    QMultiHash<QString, double> left;
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const auto m = it.next();
        left.insert(m.captured(2), m.captured(1).toDouble());
    }
    // value() gives 0 for a word that is not there, so two missing words would seem to line up.
    // Their presence has to be settled first.
    ASSERT_TRUE(left.contains(u"Brand"_s) && left.contains(u"Acme"_s)) << boxes.left(600).toStdString();
    EXPECT_NEAR(left.value(u"Brand"_s), left.value(u"Acme"_s), 0.5);
    EXPECT_NEAR(left.value(u"Brand"_s), left.value(u"Zeta"_s), 0.5);
    // The heading "Model" and the values "Model a", "Model b": one left edge.
    const QList<double> model = left.values(u"Model"_s);
    // One heading and two rows; another count would mean that the comparisons below look at the
    // wrong words.
    ASSERT_EQ(model.size(), 3);
    EXPECT_NEAR(model[0], model[1], 0.5);
    EXPECT_NEAR(model[0], model[2], 0.5);
    ASSERT_TRUE(left.contains(u"Paid"_s) && left.contains(u"€50"_s)) << boxes.left(600).toStdString();
    EXPECT_NEAR(left.value(u"Paid"_s), left.value(u"€50"_s), 0.5);
}

TEST_F(CoverTest, TheReportPrintsStoredSteelsByNameAndTypedSteelsAsTyped) {
    std::vector<Knife> items{reportPiece(u"a"_s, u"Acme"_s, 1), reportPiece(u"b"_s, u"Zeta"_s, 1)};
    // Not a key of a known steel, so it has to come out exactly as written, while the other piece
    // keeps the key m390 and prints its name.
    items[1].bladeSteel = u"Mystery X"_s;
    const QByteArray pdf = test::runTask(
        buildCollectionReportPdf(CollectionReportCurrency(u"EUR"_s, kRates), {u"brand"_s, u"blade_steel"_s},
                                 CoverSource{}, false, u"d"_s, items, {{u"brand"_s, false}}));
    const QString text = flat(test::pdfPageTexts(pdf).join(u' '));
    EXPECT_TRUE(text.contains(u"Acme Bohler M390"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Zeta Mystery X"_s));
    EXPECT_FALSE(text.contains(u"m390"_s));
}

// Cost and value are for one unit; the totals multiply them by the quantity. A missing one prints
// as a dash.
ScheduleLine scheduleLine(const QString& description, std::optional<double> cost, std::optional<double> value,
                          std::int64_t quantity) {
    ScheduleLine l;
    l.description = description;
    l.category = u"knife"_s;
    l.cost = cost;
    l.value = value;
    l.quantity = quantity;
    return l;
}

TEST_F(CoverTest, TheInsuranceScheduleReadsBack) {
    InsuranceScheduleInput input;
    input.currency = u"USD"_s;
    input.valuationDate = u"2026-03-09"_s;
    input.lines = {scheduleLine(u"Acme Falcon"_s, 10, 150, 2),
                   scheduleLine(u"Zeta Hawk"_s, 10, std::nullopt, 3)};
    input.lines[1].cost = 10;
    // Has to follow the filling of the lines, as the totals are a snapshot: cost 2 x 10 + 3 x 10 =
    // 50, value 2 x 150 = 300, and 5 units. The 3 units of the line without a value are counted as
    // carrying no valuation.
    input.totals = scheduleTotals(input.lines);
    input.includePhotos = true;
    const QByteArray pdf = test::runTask(buildInsuranceSchedulePdf(input, CoverSource{}));
    test::keepPdfSample(pdf, u"insurance-schedule"_s);
    EXPECT_EQ(test::pdfPageSizes(pdf).at(0), QSizeF(792, 612));
    EXPECT_EQ(test::pdfInfoEntry(pdf, u"Title"_s), u"Schedule of Personal Property"_s);
    // No owner name was given, so the application's name stands as the author; the second schedule
    // below has an owner and shows that name instead.
    EXPECT_EQ(test::pdfInfoEntry(pdf, u"Author"_s), u"DADAV"_s);
    const QString text = flat(test::pdfPageTexts(pdf).join(u' '));
    for (const QString& part :
         {u"SCHEDULE OF PERSONAL PROPERTY Valued 2026-03-09 · All figures in USD"_s,
          u"LINE ITEMS UNITS TOTAL COST TOTAL VALUE"_s, u"2 5 $50 $300"_s,
          u"3 of 5 units carry no valuation"_s,
          u"PHOTO # DESCRIPTION CATEGORY SERIAL ACQUIRED QTY COST VALUE"_s,
          u"1 Acme Falcon Knife — — 2 $10 $150"_s, u"2 Zeta Hawk Knife — — 3 $10 —"_s,
          u"TOTAL — 2 line items, 5 units 5 $50 $300"_s, u"Cost is the owner’s recorded acquisition cost"_s,
          u"converted to USD at current rates"_s, u"DADAV · 1 / 1"_s})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << "\n" << text.toStdString();

    // No lines and untouched totals: the schedule still builds, with zeros in its summary and one
    // sentence in place of the table, so the column headings must be absent.
    InsuranceScheduleInput empty;
    empty.currency = u"EUR"_s;
    empty.valuationDate = u"2026-03-09"_s;
    empty.ownerName = u"Sam Owner"_s;
    empty.includePhotos = true;
    const QByteArray none = test::runTask(buildInsuranceSchedulePdf(empty, source()));
    EXPECT_EQ(test::pdfInfoEntry(none, u"Author"_s), u"Sam Owner"_s);
    const QString noneText = flat(test::pdfPageTexts(none).join(u' '));
    EXPECT_TRUE(noneText.contains(u"Sam Owner · Valued 2026-03-09 · All figures in EUR"_s));
    EXPECT_TRUE(noneText.contains(u"0 0 €0 €0"_s)) << noneText.toStdString();
    EXPECT_TRUE(noneText.contains(u"No items to schedule."_s));
    EXPECT_FALSE(noneText.contains(u"carry no valuation"_s));
    EXPECT_FALSE(noneText.contains(u"DESCRIPTION"_s));

    // A font path that does not load gives a failed theme. The build must pass that error on to
    // its caller rather than return a document without its fonts.
    const auto failed =
        share(loadDocumentTheme(u":/dadav/pdf-fonts/Nothing.ttf"_s, u":/dadav/pdf-fonts/Roboto-Bold.ttf"_s));
    EXPECT_THROW((void)test::runTask(buildInsuranceSchedulePdf(input, CoverSource{}, failed)), pdf::PdfError);
}

} // namespace
} // namespace dadav
