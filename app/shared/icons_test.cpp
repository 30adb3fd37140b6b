// SPDX-License-Identifier: GPL-3.0-or-later
// Every icon of the set draws, in the colour asked for: a Material glyph whose file is missing from
// the resources would otherwise paint nothing and leave a blank space on its screen.
#include "shared/icons.h"

#include "core/theme/theme.h"
#include "testing/gallery.h"

#include <QImage>
#include <QPainter>
#include <QSet>
#include <QWidget>

#include <gtest/gtest.h>

namespace dadav {
namespace {

constexpr Icon kLastIcon = Icon::Fingerprint;

TEST(Icons, EveryIconDrawsInTheAskedColour) {
    const QColor colour(0x12, 0xAB, 0xCD);
    for (int i = 0; i <= static_cast<int>(kLastIcon); ++i) {
        SCOPED_TRACE(i);
        const QImage image = iconPixmap(static_cast<Icon>(i), colour, 24, 1.0).toImage();
        ASSERT_EQ(image.size(), QSize(24, 24));
        QSet<QRgb> opaque;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255)
                    opaque.insert(image.pixel(x, y) & 0xFFFFFFu);
        EXPECT_EQ(opaque, QSet<QRgb>{colour.rgb() & 0xFFFFFFu});
    }
}

// Every icon at the sizes the screens use (16, 24, 48) and from a pixmap at twice the pixel ratio.
class IconSheet final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), theme::color(theme::Role::Background));
        const int rows = 15;
        for (int i = 0; i <= static_cast<int>(kLastIcon); ++i) {
            const auto icon = static_cast<Icon>(i);
            const QPointF origin(16 + (i / rows) * 316, 16 + (i % rows) * 51);
            painter.setPen(theme::color(theme::Role::MutedText));
            painter.drawText(QRectF(origin, QSizeF(28, 48)), Qt::AlignVCenter, QString::number(i));
            paintIcon(painter, icon, QRectF(origin + QPointF(32, 16), QSizeF(16, 16)), Qt::white);
            paintIcon(painter, icon, QRectF(origin + QPointF(60, 12), QSizeF(24, 24)),
                      theme::color(theme::Role::Accent));
            paintIcon(painter, icon, QRectF(origin + QPointF(96, 0), QSizeF(48, 48)), Qt::white);
            painter.drawPixmap(QRectF(origin + QPointF(156, 0), QSizeF(48, 48)),
                               iconPixmap(icon, theme::color(theme::Role::Accent), 24, 2.0),
                               QRectF(0, 0, 48, 48));
        }
    }
};

TEST(Icons, GalleryShot) {
    IconSheet sheet;
    EXPECT_TRUE(test::renderGalleryShot(sheet, QStringLiteral("icons")));
}

} // namespace
} // namespace dadav
