// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/theme/theme.h"
#include "data/edc_category.h"
#include "shared/category_icon.h"
#include "shared/knife_doodle.h"
#include "shared/section_label.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"

#include <QCryptographicHash>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>

namespace dadav {
namespace {

using theme::Role;
namespace spacing = theme::spacing;

QImage transparentImage(QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

QImage paintedMark(const QString& category, const std::optional<QColor>& colour) {
    QImage image = transparentImage(QSize(48, 48));
    QPainter p(&image);
    paintCategoryIcon(p, category, QRectF(0, 0, 48, 48), colour);
    return image;
}

// The colours (alpha ignored) of the pixels that are fully opaque.
QSet<QRgb> opaqueColours(const QImage& image) {
    QSet<QRgb> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                out.insert(image.pixel(x, y) & 0xFFFFFFu);
    return out;
}

QByteArray doodlePictureHash(const QString& seed, QSize size) {
    QImage image = transparentImage(size);
    QPainter p(&image);
    paintKnifeDoodle(p, seed, QRectF(QPointF(0, 0), QSizeF(size)));
    p.end();
    return QCryptographicHash::hash(QByteArrayView(image.constBits(), image.sizeInBytes()),
                                    QCryptographicHash::Sha256);
}

TEST(CategoryMarks, EveryCategoryHasAnIconAndAGlyph) {
    QSet<int> icons;
    for (const EdcCategory& c : edcCategories()) {
        const QString key = c.key.toString();
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(categoryGlyph(key), c.glyph);
        EXPECT_FALSE(categoryGlyph(key).isEmpty());
        icons.insert(int(categoryIcon(key)));
        // The icon's file is there and draws something.
        const QImage icon = iconPixmap(categoryIcon(key), Qt::white, 24, 1.0).toImage();
        EXPECT_FALSE(opaqueColours(icon).isEmpty());
        EXPECT_EQ(categoryAsset(key).has_value(),
                  key == u"knife" || key == u"fidget" || key == u"prybar" || key == u"bead");
    }
    EXPECT_EQ(icons.size(), 16);
    EXPECT_EQ(categoryIcon(QStringLiteral("knife")), Icon::ContentCut);
    EXPECT_EQ(categoryIcon(QStringLiteral("bead")), Icon::CircleOutlined);
    for (const char* key : {"other", "", "lighter", "Knife"})
        EXPECT_EQ(categoryIcon(QString::fromUtf8(key)), Icon::CategoryOutlined) << key;
    EXPECT_EQ(categoryGlyph(QStringLiteral("lighter")), QString::fromUtf8("\xF0\x9F\x94\xAA"));
    EXPECT_EQ(categoryGlyph(QStringLiteral("other")), QString::fromUtf8("\xF0\x9F\x93\xA6"));
}

TEST(CategoryMarks, AssetsTakeTheTintOrKeepTheirOwnColours) {
    const QColor accent = theme::color(Role::Accent);
    for (const char* key : {"knife", "fidget", "prybar", "bead", "pen"}) {
        const QSet<QRgb> tinted = opaqueColours(paintedMark(QString::fromUtf8(key), accent));
        EXPECT_EQ(tinted, QSet<QRgb>{accent.rgb() & 0xFFFFFFu}) << key;
    }
    // Recolouring keeps the drawing's shape and edges: the same coverage, pixel for pixel.
    for (const char* key : {"knife", "fidget", "prybar", "bead"}) {
        const QString category = QString::fromUtf8(key);
        EXPECT_EQ(paintedMark(category, accent).convertToFormat(QImage::Format_Alpha8),
                  paintedMark(category, std::nullopt).convertToFormat(QImage::Format_Alpha8))
            << key;
    }
    // Without a colour the knife keeps its grey blade and cyan handle.
    const QSet<QRgb> own = opaqueColours(paintedMark(QStringLiteral("knife"), std::nullopt));
    EXPECT_TRUE(own.contains(0xCFD8E3u));
    EXPECT_TRUE(own.contains(0x00E5FFu));
}

class CategoryIconWidgetTest : public test::WidgetTest {};

// The widget's own painting, without the background behind it.
QImage paintedBy(QWidget& widget) {
    QImage image = transparentImage(widget.size());
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST_F(CategoryIconWidgetTest, WithoutAColourTakesTheSurroundingTextColour) {
    // The surrounding colour as screens set it: a colour rule of the parent's style sheet, which
    // reaches the icon's palette.
    auto holder = std::make_unique<QWidget>();
    holder->setStyleSheet(QStringLiteral("color: #FF3D71;"));
    auto* layout = new QHBoxLayout(holder.get());
    auto* inherited = new CategoryIcon(QStringLiteral("knife"), 40, std::nullopt, holder.get());
    auto* own = new CategoryIcon(QStringLiteral("watch"), 40, theme::color(Role::SecondAccent), holder.get());
    layout->addWidget(inherited);
    layout->addWidget(own);
    show(std::move(holder));
    ASSERT_TRUE(waitFor([&] { return inherited->isVisible() && own->isVisible(); }));
    EXPECT_EQ(inherited->size(), QSize(40, 40));
    EXPECT_EQ(opaqueColours(paintedBy(*inherited)), QSet<QRgb>{0xFF3D71u});
    EXPECT_EQ(opaqueColours(paintedBy(*own)), QSet<QRgb>{theme::color(Role::SecondAccent).rgb() & 0xFFFFFFu});
}

TEST(KnifeDoodles, TheSeedPicksPaletteAndBladeByItsUtf16Hash) {
    // The empty seed hashes to the offset basis 2166136261: palette 0, blade 1.
    EXPECT_EQ(knifeDoodleSvg(QString()),
              QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 120 64\">"
                             "<rect width=\"120\" height=\"64\" rx=\"10\" fill=\"#1d2430\"/>"
                             "<rect x=\"58\" y=\"19\" width=\"54\" height=\"26\" rx=\"12\" fill=\"#ff8a3d\"/>"
                             "<circle cx=\"103\" cy=\"32\" r=\"4\" fill=\"#2b3442\"/>"
                             "<path d=\"M8 34 L34 16 L62 14 L62 42 L20 42 Z\" fill=\"#cfd8e3\"/>"
                             "<circle cx=\"67\" cy=\"32\" r=\"3.4\" fill=\"#2b3442\"/>"
                             "</svg>"));
    struct Case {
        QString seed;
        const char* body;
        const char* blade;
    };
    const Case cases[] = {
        {QStringLiteral("knife-42"), "#241f2e",
         "M4 29 Q34 14 62 18 L62 40 Q34 44 4 29 Z"}, // palette 2, blade 3
        {QStringLiteral("b2c4e6a8-0000-4000-8000-000000000001"), "#2b1c2b",
         "M4 29 Q34 14 62 18 L62 40 Q34 44 4 29 Z"}, // palette 13, blade 3
        // Hashed as UTF-16 code units (a surrogate pair is two), not UTF-8 bytes: palette 8, blade 1.
        {QString::fromUtf8("\xC5\xBD\xF0\x9F\x94\xAA"), "#1b2b24", "M8 34 L34 16 L62 14 L62 42 L20 42 Z"},
    };
    for (const Case& c : cases) {
        const QString svg = knifeDoodleSvg(c.seed);
        EXPECT_TRUE(svg.contains(QStringLiteral("fill=\"") + QString::fromUtf8(c.body) + u'"'))
            << c.seed.toStdString();
        EXPECT_TRUE(svg.contains(QString::fromUtf8(c.blade))) << c.seed.toStdString();
        EXPECT_EQ(knifeDoodleSvg(c.seed), svg);
    }
}

TEST(KnifeDoodles, SameSeedSamePictureOtherSeedsDiffer) {
    const QSize size(240, 128);
    const QByteArray first = doodlePictureHash(QStringLiteral("knife-42"), size);
    EXPECT_EQ(doodlePictureHash(QStringLiteral("knife-42"), size), first);
    QSet<QByteArray> pictures{first};
    for (const char* seed : {"knife-43", "", "b2c4e6a8-0000-4000-8000-000000000001", "item 7"})
        pictures.insert(doodlePictureHash(QString::fromUtf8(seed), size));
    EXPECT_EQ(pictures.size(), 5);
}

TEST(KnifeDoodles, CoverTheirBoxWhateverItsShape) {
    // A tall box: scaled to its height and cropped at the sides, so that no edge is left bare.
    QImage image = transparentImage(QSize(64, 128));
    QPainter p(&image);
    paintKnifeDoodle(p, QString(), QRectF(0, 0, 64, 128));
    p.end();
    for (const QPoint corner : {QPoint(0, 0), QPoint(63, 0), QPoint(0, 127), QPoint(63, 127)})
        EXPECT_EQ(image.pixel(corner), 0xFF1D2430u) << corner.x() << "," << corner.y();
}

class CategoryIconGalleryTest : public test::WidgetTest {};

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    theme::setVariant(*label, QStringLiteral("muted"));
    return label;
}

TEST_F(CategoryIconGalleryTest, CategoryIconsAndDoodles) {
    auto page = std::make_unique<QWidget>();
    page->setAutoFillBackground(true);
    page->resize(test::kGalleryWidth, test::kGalleryHeight);
    auto* column = new QVBoxLayout(page.get());
    column->setContentsMargins(spacing::xxxl, spacing::xxxl, spacing::xxxl, spacing::xxxl);
    column->setSpacing(spacing::lg);

    column->addWidget(new SectionLabel(QStringLiteral("Category icons"), page.get()));
    auto* icons = new QGridLayout;
    icons->setHorizontalSpacing(spacing::xxl);
    icons->setVerticalSpacing(spacing::sm);
    int index = 0;
    for (const EdcCategory& c : edcCategories()) {
        const QString key = c.key.toString();
        const int col = index % 8;
        const int row = (index / 8) * 4; // icon, label, glyph, a gap
        icons->addWidget(new CategoryIcon(key, 32, theme::color(Role::Accent), page.get()), row, col,
                         Qt::AlignHCenter);
        icons->addWidget(caption(c.label.toString(), page.get()), row + 1, col);
        auto* glyph = new QLabel(categoryGlyph(key), page.get());
        glyph->setAlignment(Qt::AlignHCenter);
        icons->addWidget(glyph, row + 2, col);
        ++index;
    }
    icons->setRowMinimumHeight(3, spacing::lg);
    column->addLayout(icons);

    column->addWidget(
        new SectionLabel(QStringLiteral("Drawn categories: text colour, muted, own colours"), page.get()));
    auto* assets = new QHBoxLayout;
    assets->setSpacing(spacing::xxl);
    for (const char* key : {"knife", "fidget", "prybar", "bead"}) {
        const QString category = QString::fromUtf8(key);
        assets->addWidget(new CategoryIcon(category, 48, std::nullopt, page.get()));
        auto* muted = new CategoryIcon(category, 48, std::nullopt, page.get());
        QPalette palette = muted->palette();
        palette.setColor(QPalette::WindowText, theme::color(Role::MutedText));
        muted->setPalette(palette);
        assets->addWidget(muted);
        // No colour anywhere: the drawing's own colours.
        QPixmap own(48, 48);
        own.fill(Qt::transparent);
        {
            QPainter p(&own);
            paintCategoryIcon(p, category, QRectF(0, 0, 48, 48), std::nullopt);
        }
        auto* untinted = new QLabel(page.get());
        untinted->setPixmap(own);
        assets->addWidget(untinted);
        assets->addSpacing(spacing::xxl);
    }
    assets->addStretch();
    column->addLayout(assets);

    column->addWidget(new SectionLabel(QStringLiteral("Knife doodles"), page.get()));
    auto* doodles = new QHBoxLayout;
    doodles->setSpacing(spacing::lg);
    for (const char* seed : {"", "knife-42", "knife-43", "b2c4e6a8-0000-4000-8000-000000000001", "item 7"}) {
        auto* doodle = new KnifeDoodle(QString::fromUtf8(seed), page.get());
        doodle->setFixedSize(180, 96);
        doodles->addWidget(doodle);
    }
    auto* tall = new KnifeDoodle(QStringLiteral("item 8"), page.get());
    tall->setFixedSize(96, 128);
    doodles->addWidget(tall);
    doodles->addStretch();
    column->addLayout(doodles);
    column->addStretch();

    QWidget& shown = show(std::move(page));
    ASSERT_TRUE(waitFor([&] { return tall->isVisible(); }));
    EXPECT_TRUE(test::renderGalleryShot(shown, QStringLiteral("category_icons")));
}

} // namespace
} // namespace dadav
