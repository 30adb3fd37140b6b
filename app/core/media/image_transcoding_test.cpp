// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/image_transcoding.h"

#include "testing/encoded_image.h"
#include "testing/heic_fixture.h"
#include "testing/run_task.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << qPrintable(writer.errorString());
    return bytes;
}

QByteArray photo(QSize size, const char* format = "jpeg") {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    return encoded(image, format);
}

// The JPEG's own header, with no orientation applied.
struct Decoded {
    QByteArray format;
    QSize storedSize;
    QImage image;
};
Decoded decode(const QByteArray& jpeg) {
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    Decoded out{reader.format(), reader.size(), {}};
    out.image = reader.read();
    return out;
}

TEST(TranscodedSizeTest, ScalesTheLongerSideDownRoundingToTheNearestPixel) {
    struct Case {
        QSize source;
        int maxEdge;
        std::optional<QSize> expected;
    };
    const Case cases[] = {
        {{4000, 3000}, 1600, QSize(1600, 1200)}, // landscape
        {{3000, 4000}, 1600, QSize(1200, 1600)}, // portrait
        {{3001, 2001}, 1600, QSize(1600, 1067)}, // 1066.84 rounds up, not down
        {{2001, 3001}, 1600, QSize(1067, 1600)},
        {{3200, 1001}, 1600, QSize(1600, 501)}, // 500.5: the half goes up
        {{1200, 800}, 1600, QSize(1200, 800)},  // small pictures are not enlarged
        {{1600, 1600}, 1600, QSize(1600, 1600)},
        {{5000, 2500}, 4096, QSize(4096, 2048)}, // a receipt's larger edge
        {{20000, 1}, 1600, QSize(1600, 1)},      // a sliver keeps one pixel
        {{0, 100}, 1600, std::nullopt},
        {{100, 100}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.source.width() << "x" << c.source.height() << " at " << c.maxEdge);
        EXPECT_EQ(transcodedSize(c.source, c.maxEdge), c.expected);
    }
}

TEST(ImageTranscodingTest, AnswersAJpegOfTheScaledSizeOnAWorker) {
    struct Case {
        const char* name;
        QByteArray source;
        int maxEdge;
        std::optional<std::int64_t> maxInputPixels;
        std::optional<QSize> expected;
    };
    const Case cases[] = {
        {"landscape jpeg", photo({4000, 3000}), kTranscodeMaxEdge, std::nullopt, QSize(1600, 1200)},
        {"portrait png", photo({900, 2000}, "png"), kTranscodeMaxEdge, std::nullopt, QSize(720, 1600)},
        {"rounded", photo({3001, 2001}), 1600, std::nullopt, QSize(1600, 1067)},
        {"small bmp kept", photo({1200, 800}, "bmp"), kTranscodeMaxEdge, std::nullopt, QSize(1200, 800)},
        {"receipt", photo({5000, 2500}), 4096, std::nullopt, QSize(4096, 2048)},
        {"at the pixel cap", photo({4000, 4000}), 1600, 16'000'000, QSize(1600, 1600)},
        {"over the pixel cap", photo({4001, 4000}), 1600, 16'000'000, std::nullopt},
        {"not an image", QByteArray("GIF89a but not really"), kTranscodeMaxEdge, std::nullopt, std::nullopt},
        {"empty", QByteArray(), kTranscodeMaxEdge, std::nullopt, std::nullopt},
        {"truncated", photo({800, 600}, "png").left(60), kTranscodeMaxEdge, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> jpeg =
            runTask(transcodeToJpeg(c.source, c.maxEdge, c.maxInputPixels));
        ASSERT_EQ(jpeg.has_value(), c.expected.has_value());
        if (!jpeg)
            continue;
        const Decoded out = decode(*jpeg);
        EXPECT_EQ(out.format, "jpeg");
        EXPECT_EQ(out.storedSize, *c.expected);
        // The colour survives the round trip within JPEG's loss.
        const QColor middle = out.image.pixelColor(out.image.width() / 2, out.image.height() / 2);
        EXPECT_NEAR(middle.red(), 40, 6);
        EXPECT_NEAR(middle.green(), 120, 6);
        EXPECT_NEAR(middle.blue(), 200, 6);
    }
}

TEST(ImageTranscodingTest, AppliesTheRecordedOrientationSinceTheJpegCarriesNone) {
    // Stored wider than high, red on the left.
    QImage stored(4000, 2000, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < 1000; ++x)
            stored.setPixelColor(x, y, Qt::red);
    const QByteArray source = test::withQuarterTurnRecorded(encoded(stored, "jpeg"));
    ASSERT_EQ(decode(source).storedSize, QSize(4000, 2000));

    const std::optional<QByteArray> jpeg = transcodeToJpegNow(source);
    ASSERT_TRUE(jpeg);
    const Decoded out = decode(*jpeg);
    EXPECT_EQ(out.storedSize, QSize(800, 1600));
    // Turned clockwise, the left side is now the top.
    EXPECT_GT(out.image.pixelColor(400, 100).red(), 200);
    EXPECT_GT(out.image.pixelColor(400, 1500).blue(), 200);
}

TEST(ImageTranscodingTest, DropsTheAlphaChannelKeepingEachPixelsColour) {
    QImage transparent(64, 32, QImage::Format_ARGB32);
    transparent.fill(QColor(255, 0, 0, 100));
    const std::optional<QByteArray> jpeg = transcodeToJpegNow(encoded(transparent, "png"));
    ASSERT_TRUE(jpeg);
    const Decoded out = decode(*jpeg);
    EXPECT_FALSE(out.image.hasAlphaChannel());
    // Dropped, not laid over black: the red stays full.
    const QColor pixel = out.image.pixelColor(32, 16);
    EXPECT_GT(pixel.red(), 245);
    EXPECT_LT(pixel.green(), 10);
}

TEST(ImageTranscodingTest, DecodesHeicWithLibheifAfterCheckingItsPixelCount) {
    const QByteArray heic = test::heicFixture(QSize(320, 200));
    ASSERT_GT(heic.size(), 12);
    EXPECT_EQ(heic.mid(4, 4), QByteArray("ftyp"));
    const std::optional<QByteArray> jpeg = transcodeToJpegNow(heic, 100);
    ASSERT_TRUE(jpeg);
    const QImage decoded = QImage::fromData(*jpeg, "JPEG");
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.size(), QSize(100, 63));
    const QColor left = decoded.pixelColor(10, 30);
    const QColor right = decoded.pixelColor(90, 30);
    EXPECT_GT(left.red(), 180);
    EXPECT_LT(left.blue(), 80);
    EXPECT_GT(right.blue(), 180);
    EXPECT_LT(right.red(), 80);

    EXPECT_FALSE(transcodeToJpegNow(heic, 100, 320 * 200 - 1)) << "refused from its header";
    EXPECT_TRUE(transcodeToJpegNow(heic, 100, 320 * 200));
    EXPECT_FALSE(transcodeToJpegNow(heic.left(heic.size() / 2), 100)) << "a cut file is unreadable";
}

} // namespace
} // namespace dadav

namespace dadav {
namespace {

QByteArray formatOf(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).format();
}

TEST(EncodeAsDeclaredTest, BytesMatchTheDeclaredTypeAndUndecodableOnesAreRefused) {
    const QByteArray png = test::filledImage(QSize(40, 30), Qt::red, "png");
    const QByteArray jpeg = test::filledImage(QSize(40, 30), Qt::blue, "jpeg");
    const QByteArray bmp = test::filledImage(QSize(40, 30), Qt::green, "bmp");
    struct Case {
        const char* what;
        QByteArray bytes;
        DeclaredImageType type;
        QByteArray format;
        bool unchanged;
    };
    for (const Case& c : std::vector<Case>{{"png as png", png, DeclaredImageType::Png, "png", true},
                                           {"jpeg as jpg", jpeg, DeclaredImageType::Jpeg, "jpeg", true},
                                           {"png named .jpg", png, DeclaredImageType::Jpeg, "jpeg", false},
                                           {"jpeg named .png", jpeg, DeclaredImageType::Png, "png", false},
                                           {"bmp named .jpg", bmp, DeclaredImageType::Jpeg, "jpeg", false}}) {
        SCOPED_TRACE(c.what);
        const std::optional<QByteArray> out = test::runTask(encodeAsDeclared(c.bytes, c.type));
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(formatOf(*out), c.format);
        EXPECT_EQ(*out == c.bytes, c.unchanged);
        EXPECT_EQ(QImage::fromData(*out).size(), QSize(40, 30));
    }
    EXPECT_EQ(encodeAsDeclaredNow("not a picture", DeclaredImageType::Jpeg), std::nullopt);
    EXPECT_EQ(encodeAsDeclaredNow(png.left(20), DeclaredImageType::Jpeg), std::nullopt) << "cut short";
    EXPECT_EQ(encodeAsDeclaredNow(png.left(60), DeclaredImageType::Png), std::nullopt)
        << "of the declared type, but cut short";
}

} // namespace
} // namespace dadav
