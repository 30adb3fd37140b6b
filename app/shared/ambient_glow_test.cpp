// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/ambient_glow.h"
#include "testing/compared_images.h"

#include <QImage>
#include <QPainter>
#include <QRadialGradient>

#include <gtest/gtest.h>

namespace dadav {
namespace {

// The glow is kept as an image of its own now; it must still look like the two gradients it
// stands for, centred where they were and as strong, on a page of any width.
TEST(AmbientGlow, PaintsTheTwoFadingDiscsOfItsColours) {
    const QColor first = AmbientGlow::defaultFirst();
    const QColor second = AmbientGlow::defaultSecond();
    for (const int width : {1280, 777}) {
        QWidget page;
        page.resize(width, 500);
        auto* glow = new AmbientGlow(first, second, page);
        const QRgb ground = qRgb(11, 15, 20);
        QImage painted(page.size(), QImage::Format_ARGB32_Premultiplied);
        painted.fill(ground);
        glow->render(&painted);

        QImage expected(page.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(ground);
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            const auto disc = [&](const QRectF& box, QColor colour, qreal opacity) {
                QRadialGradient gradient(box.center(), box.width() / 2);
                colour.setAlphaF(opacity);
                gradient.setColorAt(0, colour);
                colour.setAlphaF(0);
                gradient.setColorAt(1, colour);
                painter.setBrush(gradient);
                painter.drawEllipse(box);
            };
            disc(QRectF(-120, -160, 320, 320), first, 0.18);
            disc(QRectF(width + 140 - 300, -80, 300, 300), second, 0.14);
        }

        EXPECT_LE(test::largestChannelDifference(painted, expected), 1) << "page width " << width;
        // Somewhere it glows: a page painted in the ground colour alone would pass the above too.
        EXPECT_NE(painted.pixel(40, 1), ground);
        EXPECT_NE(painted.pixel(width - 10, 70), ground);
    }
}

} // namespace
} // namespace dadav
