// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/knife_doodle.h"

#include <QPainter>
#include <QSvgRenderer>

#include <array>

namespace dadav {

namespace {

// Turns a seed string into a small SVG knife drawing and paints it, either once through
// paintKnifeDoodle() or repeatedly through the KnifeDoodle widget. The seed is hashed, and the
// hash picks one palette and one blade outline, which knifeDoodleSvg() sets into fixed markup.
// Both painting paths end in paintCovering(). They differ in cost: the free function parses the
// SVG on each call, while the widget keeps its parsed renderer until the seed changes.
struct DoodlePalette {
    QStringView body;
    QStringView handle;
    QStringView blade;
    QStringView pin;
};

// Each row is in field order: body, handle, blade, pin. The row count and order take part in the
// choice made from the hash, so adding, removing or moving a row gives existing seeds other
// colours.
constexpr std::array<DoodlePalette, 17> kDoodlePalettes{{
    {u"#1d2430", u"#ff8a3d", u"#cfd8e3", u"#2b3442"},
    {u"#1c2a28", u"#2fbfa7", u"#d4dde1", u"#27403c"},
    {u"#241f2e", u"#a78bfa", u"#d8d4e8", u"#3a3350"},
    {u"#212a1c", u"#a3d34f", u"#dbe2d3", u"#36452c"},
    {u"#2c1e27", u"#f472b6", u"#e4d6de", u"#4a3140"},
    {u"#2b1d1d", u"#ef5350", u"#e3d5d5", u"#4a2f2f"},
    {u"#1c2433", u"#5b9bff", u"#d2dbe8", u"#2c3a55"},
    {u"#2b2716", u"#f5c518", u"#e5e0cd", u"#4a4326"},
    {u"#1b2b24", u"#6ee7b7", u"#d3e2da", u"#2c4a3c"},
    {u"#2c2019", u"#ff9e80", u"#e5d9d2", u"#4a382c"},
    {u"#232032", u"#c4b5fd", u"#d9d6e6", u"#3c3757"},
    {u"#242a18", u"#b5c327", u"#e0e3cf", u"#3e4a2a"},
    {u"#182b2e", u"#22d3ee", u"#d0e0e3", u"#28474d"},
    {u"#2b1c2b", u"#e879f9", u"#e2d4e2", u"#4a2f4a"},
    {u"#2b2413", u"#fbbf24", u"#e5dfcc", u"#4a3f22"},
    {u"#20262e", u"#94a3b8", u"#d7dde4", u"#333d4a"},
    {u"#1d2b1d", u"#4ade80", u"#d4e2d4", u"#2e4a2e"},
}};

// Blade outlines in the doodle's 120 by 64 drawing space.
constexpr std::array<QStringView, 6> kBladeShapes{
    u"M6 30 Q28 12 62 14 L62 42 Q30 46 6 30 Z",
    u"M8 34 L34 16 L62 14 L62 42 L20 42 Z",
    u"M10 14 Q4 38 16 45 L62 45 L62 14 Z",
    u"M4 29 Q34 14 62 18 L62 40 Q34 44 4 29 Z",
    u"M8 40 Q26 14 62 12 L62 40 Z",
    u"M6 34 Q20 10 62 12 L62 40 Q28 46 6 34 Z",
};

// Must agree with the viewBox and background rectangle in knifeDoodleSvg(), because
// paintCovering() derives its scale and proportions from it.
constexpr QSizeF kDoodleSize(120, 64);

// 32-bit FNV-1a over the UTF-16 code units, each XOR-ed in whole.
quint32 doodleHash(const QString& seed) {
    quint32 h = 0x811C9DC5u;
    for (const QChar unit : seed) {
        h ^= unit.unicode();
        // The product wraps modulo 2^32, which is well defined for an unsigned type and is part of
        // the hash.
        h *= 16777619u;
    }
    return h;
}

std::unique_ptr<QSvgRenderer> doodleRenderer(const QString& seed) {
    return std::make_unique<QSvgRenderer>(knifeDoodleSvg(seed).toUtf8());
}

// Renders with the drawing scaled to cover `box`, centred, the overflow clipped.
void paintCovering(QPainter& painter, QSvgRenderer& renderer, const QRectF& box) {
    // A box without area has nothing to cover, so the painter is left untouched.
    if (box.isEmpty())
        return;
    // The larger ratio wins, so both sides are covered. A 240 by 100 box gives max(2, 1.5625) = 2,
    // a 240 by 128 drawing, and 14 units cut off at the top and at the bottom.
    const qreal scale = std::max(box.width() / kDoodleSize.width(), box.height() / kDoodleSize.height());
    const QSizeF drawn = kDoodleSize * scale;
    const QRectF target(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
    painter.save();
    // Intersecting keeps a clip the caller has already set; the save and restore around it keep
    // this clip and the render hint from leaking out.
    painter.setClipRect(box, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, target);
    painter.restore();
}

} // namespace

QString knifeDoodleSvg(const QString& seed) {
    const quint32 h = doodleHash(seed);
    // The remainder by 6 picks the blade and the quotient picks the palette, so the two vary
    // independently. With h = 100 the blade index is 4 and the palette index 16; from h = 102 on,
    // the 102 pairs repeat.
    const DoodlePalette& c = kDoodlePalettes[(h / 6) % kDoodlePalettes.size()];
    const QStringView blade = kBladeShapes[h % kBladeShapes.size()];
    // Later elements cover earlier ones: the blade reaches x = 62 and so overlaps the handle,
    // which starts at x = 58. Only table strings are inserted, so the seed's own text does not
    // reach the markup.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 120 64\">") +
           QStringLiteral("<rect width=\"120\" height=\"64\" rx=\"10\" fill=\"") + c.body +
           QStringLiteral("\"/>") +
           QStringLiteral("<rect x=\"58\" y=\"19\" width=\"54\" height=\"26\" rx=\"12\" fill=\"") + c.handle +
           QStringLiteral("\"/>") + QStringLiteral("<circle cx=\"103\" cy=\"32\" r=\"4\" fill=\"") + c.pin +
           QStringLiteral("\"/>") + QStringLiteral("<path d=\"") + blade + QStringLiteral("\" fill=\"") +
           c.blade + QStringLiteral("\"/>") +
           QStringLiteral("<circle cx=\"67\" cy=\"32\" r=\"3.4\" fill=\"") + c.pin + QStringLiteral("\"/>") +
           QStringLiteral("</svg>");
}

void paintKnifeDoodle(QPainter& painter, const QString& seed, const QRectF& box) {
    paintCovering(painter, *doodleRenderer(seed), box);
}

// The renderer is built from m_seed, as the parameter has been moved from by then; this relies on
// m_seed being declared before m_renderer.
KnifeDoodle::KnifeDoodle(QString seed, QWidget* parent)
    : QWidget(parent)
    , m_seed(std::move(seed))
    , m_renderer(doodleRenderer(m_seed)) {
    // Clicks go to whatever lies beneath, so a doodle can sit inside a clickable item.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

// Defined here, where QSvgRenderer is a complete type; the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
KnifeDoodle::~KnifeDoodle() = default;

void KnifeDoodle::setSeed(QString seed) {
    // An unchanged seed skips both the parsing and the repaint.
    if (seed == m_seed)
        return;
    m_seed = std::move(seed);
    m_renderer = doodleRenderer(m_seed);
    update();
}

QSize KnifeDoodle::sizeHint() const {
    return kDoodleSize.toSize();
}

void KnifeDoodle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCovering(painter, *m_renderer, rect());
}

} // namespace dadav
