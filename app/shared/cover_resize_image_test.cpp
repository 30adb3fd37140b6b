// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/cover_resize_image.h"

#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>

namespace dadav {
namespace {

TEST(CoverResizeImageTest, DecodeSizeCoversTheBoxWithinThePixelCapWithoutUpscaling) {
    struct Case {
        QSize box;
        QSize picture;
        bool widthBound;
        QSize decoded;
    };
    const std::vector<Case> cases = {
        {{400, 400}, {4000, 3000}, false, {533, 400}},    // 0.1 < 0.133…: the height binds
        {{400, 400}, {200, 100}, false, {200, 100}},      // never larger than the picture
        {{4000, 3000}, {8000, 6000}, true, {2896, 2172}}, // 0.5 = 0.5; 12,000,000 pixels capped
        {{400, 400}, {3000, 4000}, true, {400, 533}},
        {{300, 100}, {3, 2}, true, {3, 2}},
        {{2, 2}, {3, 1}, false, {3, 1}},
        {{1, 1}, {2, 3}, true, {1, 2}}, // 1.5 rounds to 2
        {{10, 10}, {4, 3}, false, {4, 3}},
        {{1, 1}, {3, 2}, false, {2, 1}}, // 1.5 rounds to 2
        {{3000, 3000}, {4000, 4000}, true, {2508, 2508}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box.width() << "x" << c.box.height() << " / "
                                        << c.picture.width() << "x" << c.picture.height());
        const auto size = coverDecodeSize(c.box, c.picture);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->widthBound, c.widthBound);
        EXPECT_EQ(size->size, c.decoded);
        EXPECT_LE(qint64(size->size.width()) * size->size.height(), kMaxDecodedPixels);
    }
    EXPECT_FALSE(coverDecodeSize({400, 400}, {0, 300}));
}

TEST(CoverResizeImageTest, AnOverLargePhotoIsDecodedAtTheCappedSizeNeverAtFullSize) {
    QImage photo(3000, 2500, QImage::Format_Grayscale8);
    photo.fill(128);
    QByteArray jpeg;
    {
        QBuffer out(&jpeg);
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(photo.save(&out, "JPEG", 60));
    }
    photo = QImage();

    QBuffer in(&jpeg);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    // The JPEG decoder scales while it decodes, so the scaled size set before read() is all that
    // is ever held.
    ASSERT_TRUE(reader.supportsOption(QImageIOHandler::ScaledSize));
    const CoverResizeImage cover({4000, 3000});
    const QSize prepared = cover.prepare(reader);
    EXPECT_EQ(prepared, QSize(2747, 2289));
    EXPECT_EQ(reader.scaledSize(), QSize(2747, 2289));
    EXPECT_EQ(reader.read().size(), QSize(2747, 2289));

    EXPECT_EQ(cover.decode(jpeg).size(), QSize(2747, 2289));
    EXPECT_EQ(CoverResizeImage({100, 100}).decode(jpeg).size(), QSize(120, 100));
}

} // namespace
} // namespace dadav
