// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/theme/app_theme.h"
#include "core/theme/bundled_fonts_check.h"
#include "core/theme/palette_helpers.h"
#include "core/theme/theme.h"
#include "testing/compared_images.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

namespace dadav::theme {
namespace {

TEST(PaletteHelpersTest, GlowSetsTheAlphaInsteadOfMultiplyingIt) {
    for (const QColor& colour : {color(Role::Accent), color(Role::Accent, 0.2), QColor(255, 171, 0, 0)}) {
        const QList<Shadow> shadows = PaletteHelpers::glow(colour, 36, -10);
        ASSERT_EQ(shadows.size(), 1);
        EXPECT_NEAR(shadows[0].color.alphaF(), 0.45, 0.003) << colour.name(QColor::HexArgb).toStdString();
        EXPECT_EQ(shadows[0].color.rgb(), colour.rgb());
        EXPECT_EQ(shadows[0].blurRadius, 36);
        EXPECT_EQ(shadows[0].spread, -10);
        EXPECT_EQ(shadows[0].offset, QPointF());
    }
    EXPECT_EQ(PaletteHelpers::glow(color(Role::Accent))[0].blurRadius, 22);
    EXPECT_EQ(PaletteHelpers::glow(color(Role::Accent))[0].spread, -4);
}

TEST(PaletteHelpersTest, AccentWashRunsCornerToCornerFromSixteenToTwoPercent) {
    const QLinearGradient wash = PaletteHelpers::accentWash(color(Role::Accent, 0.5));
    EXPECT_EQ(wash.coordinateMode(), QGradient::ObjectMode);
    EXPECT_EQ(wash.start(), QPointF(0, 0));
    EXPECT_EQ(wash.finalStop(), QPointF(1, 1));
    const QGradientStops stops = wash.stops();
    ASSERT_EQ(stops.size(), 2);
    EXPECT_NEAR(stops[0].second.alphaF(), 0.16, 0.003);
    EXPECT_NEAR(stops[1].second.alphaF(), 0.02, 0.003);
    EXPECT_EQ(stops[1].second.rgb(), color(Role::Accent).rgb());
}

// The box blur by its definition: each channel's mean over 2 * r + 1 pixels of a row (then of a
// column), rounded down, pixels beyond the edge transparent; three times.
QImage definitionBlur(QImage image, int r) {
    const int window = 2 * r + 1;
    auto pass = [&](bool rows) {
        const QImage source = image.copy();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                int sums[4] = {0, 0, 0, 0};
                for (int d = -r; d <= r; ++d) {
                    const int sx = rows ? x + d : x;
                    const int sy = rows ? y : y + d;
                    if (sx < 0 || sy < 0 || sx >= image.width() || sy >= image.height())
                        continue;
                    const QRgb p = source.pixel(sx, sy);
                    for (int c = 0; c < 4; ++c)
                        sums[c] += int((p >> (8 * c)) & 0xFF);
                }
                QRgb out = 0;
                for (int c = 0; c < 4; ++c)
                    out |= QRgb(sums[c] / window) << (8 * c);
                image.setPixel(x, y, out);
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
    return image;
}

TEST(PaletteHelpersTest, ShadowBlurIsThreeBoxPassesOfItsWidth) {
    struct Case {
        QSize size;
        qreal sigma;
        int r;
    };
    // Windows wider than the image, one-pixel lines, the panels' own blur, and a window whose sums
    // outgrow 16 bits.
    const Case cases[] = {
        {{1, 1}, 0.5, 1},      {{1, 9}, 2, 2},   {{9, 1}, 2, 2},     {{5, 6}, 10.89, 10},
        {{37, 23}, 10.89, 10}, {{64, 48}, 4, 4}, {{20, 30}, 30, 30}, {{12, 20}, 130, 130},
    };
    std::mt19937 random(7);
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_Alpha8}) {
        for (const Case& test : cases) {
            QImage image(test.size, format);
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const int alpha = int(random() % 256);
                    auto channel = [&] { return int(random() % unsigned(alpha + 1)); };
                    image.setPixel(x, y, qRgba(channel(), channel(), channel(), alpha));
                }
            }
            const QImage expected = definitionBlur(image, test.r);
            blurShadowImage(image, test.sigma);
            EXPECT_EQ(image, expected) << test.size.width() << "x" << test.size.height() << " sigma "
                                       << test.sigma << " format " << format;
        }
    }
}

// A shadow is the blur of its shape in its colour: within a step of rounding of the shape painted
// in that colour and blurred as it is, at its whole size. The large shapes' shadows are made
// smaller and stretched, the fractional one among them.
TEST(PaletteHelpersTest, ShadowIsTheBlurredShapeInItsColour) {
    const Shadow shadows[] = {
        {.color = QColor(0, 0, 0, 140), .offset = {0, 8}, .blurRadius = 18, .spread = 0},
        {.color = QColor(0, 229, 255, 115), .offset = {}, .blurRadius = 6, .spread = 2},
        {.color = QColor(255, 80, 40), .offset = {3, -2}, .blurRadius = 0, .spread = 1},
        {.color = QColor(0, 229, 255, 115), .offset = {}, .blurRadius = 22, .spread = -4},
    };
    const QRectF shapes[] = {QRectF(40, 40, 160, 90), QRectF(60, 50, 300.5, 211.25)};
    for (const QRectF& shape : shapes) {
        for (const Shadow& shadow : shadows) {
            const QSize canvas = (shape.size() + QSizeF(120, 100)).toSize();
            QImage painted(canvas, QImage::Format_ARGB32_Premultiplied);
            painted.fill(Qt::transparent);
            {
                QPainter painter(&painted);
                paintShadow(painter, shape, 12, shadow);
            }
            QImage expected(canvas, QImage::Format_ARGB32_Premultiplied);
            expected.fill(Qt::transparent);
            {
                const qreal sigma = shadow.blurRadius * 0.57735 + 0.5;
                const qreal margin = std::ceil(3 * (shadow.blurRadius > 0 ? sigma : 0) +
                                               std::max<qreal>(0, shadow.spread) + 1);
                QImage alone(QSize(int(std::ceil(shape.width() + 2 * margin)),
                                   int(std::ceil(shape.height() + 2 * margin))),
                             QImage::Format_ARGB32_Premultiplied);
                alone.fill(Qt::transparent);
                QPainter p(&alone);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(shadow.color);
                const QRectF at = QRectF(QPointF(margin, margin), shape.size())
                                      .adjusted(-shadow.spread, -shadow.spread, shadow.spread, shadow.spread);
                const qreal radius = std::max<qreal>(0, 12 + shadow.spread);
                p.drawRoundedRect(at, radius, radius);
                p.end();
                if (shadow.blurRadius > 0)
                    blurShadowImage(alone, sigma);
                QPainter(&expected).drawImage(shape.topLeft() + shadow.offset - QPointF(margin, margin),
                                              alone);
            }
            EXPECT_LE(test::largestChannelDifference(painted, expected), 2)
                << shape.width() << "x" << shape.height() << " "
                << shadow.color.name(QColor::HexArgb).toStdString() << " blur " << shadow.blurRadius;
            EXPECT_GT(qAlpha(painted.pixel(shape.center().toPoint())), 0);
        }
    }
}

// A gradient fill through an image of its own must look as Qt's own fill of the shape: in place
// under a whole or fractional offset, at the screen's pixel ratio, for a gradient in the painter's
// coordinates or in the shape's own box, linear or radial, or a see-through colour, over what is
// under it or replacing it, and through a clip; at whole and fractional pixel ratios.
TEST(PaletteHelpersTest, FillShapeLooksAsTheFillOfThePath) {
    QPainterPath letters;
    letters.addText(QPointF(13.5, 84.25), uiFont(68, QFont::Bold), QStringLiteral("DADAV"));
    QLinearGradient acrossLetters(letters.boundingRect().topLeft(), letters.boundingRect().bottomRight());
    acrossLetters.setColorAt(0, QColor(0, 229, 255));
    acrossLetters.setColorAt(0.5, QColor(0x29, 0x79, 0xFF));
    acrossLetters.setColorAt(1, QColor(0x8B, 0x7B, 0xFF));
    QPainterPath panel;
    panel.addRoundedRect(QRectF(20.5, 10.5, 300, 250), 24, 24);
    QLinearGradient glass(0, 0, 1, 1);
    glass.setCoordinateMode(QGradient::ObjectMode);
    glass.setColorAt(0, QColor(0x1C, 0x20, 0x29, 200));
    glass.setColorAt(1, QColor(0x13, 0x16, 0x1D, 215));
    QRadialGradient halo(0.3, 0.2, 0.9);
    halo.setCoordinateMode(QGradient::ObjectMode);
    halo.setColorAt(0, QColor(255, 255, 255, 60));
    halo.setColorAt(1, QColor(255, 80, 40, 0));
    struct Case {
        const char* name;
        const QPainterPath& shape;
        QBrush brush;
        QPointF offset;
        qreal ratio;
        QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
        QRectF clip = {};
    };
    const Case cases[] = {
        {"letters", letters, acrossLetters, {}, 1},
        {"letters at twice", letters, acrossLetters, {}, 2},
        {"glass", panel, glass, {}, 1},
        {"glass moved", panel, glass, {40, 17}, 2},
        {"glass moved by a fraction", panel, glass, {10.5, 7.25}, 1},
        {"glass at a fractional ratio", panel, glass, {3, 5}, 1.25},
        {"halo", panel, halo, {5, 3}, 1},
        {"glass replacing what is under it", panel, glass, {}, 1, QPainter::CompositionMode_Source},
        {"a see-through colour", letters, QColor(0, 229, 255, 90), {3, 2}, 2},
        {"glass through a clip",
         panel,
         glass,
         {6, 4},
         2,
         QPainter::CompositionMode_SourceOver,
         {30.5, 40, 120, 75.5}},
    };
    for (const Case& c : cases) {
        const auto page = [&] {
            QImage image(QSize(480, 300) * c.ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.ratio);
            image.fill(qRgb(11, 15, 20));
            return image;
        };
        const auto paint = [&](auto fill) {
            QImage image = page();
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(c.offset);
            painter.setCompositionMode(c.mode);
            if (!c.clip.isEmpty())
                painter.setClipRect(c.clip);
            fill(painter);
            return image;
        };
        const QImage painted = paint([&](QPainter& p) { fillShape(p, c.shape, c.brush); });
        const QImage expected = paint([&](QPainter& p) { p.fillPath(c.shape, c.brush); });
        EXPECT_NE(expected, page()) << c.name;
        EXPECT_LE(test::largestChannelDifference(painted, expected), 2) << c.name;
    }
}

// Registered once the application exists, through the font database.
TEST(AppThemeTest, BundledFontsResolveToTheirFamilies) {
    expectBundledFontsResolve();
}

TEST(AppThemeTest, StyleSheetNamesNoUnknownToken) {
    const AppTheme theme = AppTheme::dark();
    // Every token of the rules was replaced by a value; a misspelt one would stay as "@name".
    EXPECT_FALSE(theme.styleSheet.contains(QLatin1Char('@'))) << theme.styleSheet.toStdString();
    EXPECT_TRUE(theme.styleSheet.contains(QStringLiteral("rgba(0, 229, 255, 255)")));
    EXPECT_EQ(theme.palette.color(QPalette::Window), color(Role::Background));
    EXPECT_EQ(theme.palette.color(QPalette::PlaceholderText), color(Role::MutedText));
}

} // namespace
} // namespace dadav::theme
