// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/seed_images.h"

#include "devstack/database.h"
#include "devstack/storage_service.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSet>
#include <QtMath>

#include <algorithm>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <optional>
#include <thread>
#include <utility>

namespace dadav::devstack {

namespace {

using namespace Qt::StringLiterals;

// Paints a JPEG for each knife cover and gallery photo the database names under the public storage
// prefix but storage does not yet hold, then stores it. paintSeedImages collects the missing
// paths, has worker threads run paintSeedPicture on them, and stores the results from its own
// thread after joining the workers. A picture depends on its SeedPicture alone: the folder part of
// the path gives a Look, the brand gives the initials, and the category picks a silhouette that
// inView frames and turns. Because painters run side by side, the drawing code shares only
// constants and constant tables.
constexpr int kWidth = 800;
constexpr int kHeight = 600;
// The point the silhouettes are laid out around and the pivot inView scales and turns about. It
// sits ten pixels below the middle of the 600 pixel canvas, so moving it shifts the shapes given
// relative to it but not those with literal coordinates.
const QPointF kCentre(400, 310);

// What varies between items: the background hue, the colour of the coloured parts and small shape
// choices, all from the item's folder so that every picture of one item agrees.
struct Look {
    // A hue in degrees, 0 to 359, used directly as the first argument of QColor::fromHsv and as
    // the tint of metal().
    int hue = 0;
    QColor accent;
    // What remains of the hash above its low 12 bits. Drawing functions take a remainder of it to
    // choose a variant, such as one of three blade outlines.
    quint32 bits = 0;
};

// Packs the first four bytes of the MD5 digest, highest first, into one number. Unlike qHash,
// which Qt may seed differently in each process, this gives the same value in every run, so an
// item keeps its colours and shape. MD5 serves here only to spread the values.
quint32 stableHash(const QString& text) {
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
    // Each byte goes through quint8 first: where char is signed, a byte of 0x80 or more would
    // otherwise be sign-extended and set all the higher bits of the result.
    return (quint32(quint8(digest[0])) << 24) | (quint32(quint8(digest[1])) << 16) |
           (quint32(quint8(digest[2])) << 8) | quint32(quint8(digest[3]));
}

// The colour of a handle or body of a material that has one of its own; none for those that come
// in any colour (G-10, anodised aluminium, resin, ...).
std::optional<QColor> materialColour(const QString& material) {
    // Searched from the top, and the first word contained in the material wins, so order matters:
    // "Carbon steel" gets the steel tone because "steel" stands before "carbon", while "Carbon
    // fibre" falls through to "carbon". Words are in lower case, since they are compared with the
    // lowered material, and may be stems: "titan" also finds "titanium".
    static const std::pair<const char*, QColor> kTones[] = {
        {"titan", QColor(150, 160, 174)},     {"zircon", QColor(74, 78, 88)},
        {"stainless", QColor(186, 192, 200)}, {"steel", QColor(186, 192, 200)},
        {"copper", QColor(198, 116, 68)},     {"brass", QColor(200, 160, 82)},
        {"bronze", QColor(176, 124, 64)},     {"carbon", QColor(52, 54, 60)},
        {"micarta", QColor(150, 128, 88)},    {"wood", QColor(132, 84, 48)},
        {"bone", QColor(214, 196, 160)},      {"leather", QColor(120, 72, 40)},
    };
    const QString lower = material.toLower();
    for (const auto& [word, colour] : kTones)
        if (lower.contains(QLatin1String(word)))
            return colour;
    // Also the result for an empty material; lookFor then derives an accent from the hash.
    return std::nullopt;
}

// Hashes the path without its last segment, so "u/k/cover.jpg" and "u/k/2.jpg" both hash "u/k" and
// share one look. Changing how the hash is split up changes the appearance of pictures painted
// from then on, while those already stored stay as they are.
Look lookFor(const SeedPicture& picture) {
    const quint32 hash = stableHash(picture.path.section(u'/', 0, -2));
    Look look;
    look.hue = int(hash % 360);
    // Without a material tone the accent lies 150 to 209 degrees further round the colour wheel
    // than the background, so the two always contrast. With hue 300 and an offset of 150 + 20, the
    // sum 470 wraps to 110.
    look.accent = materialColour(picture.material)
                      .value_or(QColor::fromHsv((look.hue + 150 + int((hash >> 9) % 60)) % 360, 150, 190));
    look.bits = hash >> 12;
    return look;
}

// A vertical gradient in canvas coordinates, not relative to the shape: top and bottom must be the
// y range of the part being filled, or it shows only a slice of the shading. A negative tint gives
// a slightly bluish grey, otherwise tint is a hue for coloured metal.
QBrush metal(qreal top, qreal bottom, int tint = -1) {
    QLinearGradient g(0, top, 0, bottom);
    auto shade = [tint](int value) {
        return tint < 0 ? QColor(value, value + 4, value + 10) : QColor::fromHsv(tint, 60, value);
    };
    g.setColorAt(0, shade(238));
    // The two middle stops lie close together, so the brightness drops from 196 to 170 within a
    // tenth of the height and reads as an edge of reflected light.
    g.setColorAt(0.45, shade(196));
    g.setColorAt(0.55, shade(170));
    g.setColorAt(1, shade(128));
    return g;
}

// Like metal(), takes the y range of the part in canvas coordinates. The given colour itself is
// not a stop: the gradient runs from a lighter to a darker version of it.
QBrush coloured(const QColor& colour, qreal top, qreal bottom) {
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, colour.lighter(135));
    g.setColorAt(1, colour.darker(170));
    return g;
}

// Leaves its brush and pen set on the painter. Code that draws directly after a call therefore has
// to set both itself, as the rings and lenses below do.
void fill(QPainter& p, const QPainterPath& path, const QBrush& brush, qreal outline = 2) {
    p.setBrush(brush);
    p.setPen(QPen(QColor(10, 12, 16, 170), outline));
    p.drawPath(path);
}

QPainterPath rounded(qreal x, qreal y, qreal w, qreal h, qreal r) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

QPainterPath circle(QPointF centre, qreal r) {
    QPainterPath path;
    path.addEllipse(centre, r, r);
    return path;
}

// A closed outline through `corners`, in order.
QPainterPath polygon(std::initializer_list<QPointF> corners) {
    // The list must not be empty, because its first corner is read without a check. The last
    // corner need not repeat the first, since closeSubpath draws that edge.
    QPainterPath path;
    path.moveTo(*corners.begin());
    for (auto it = corners.begin() + 1; it != corners.end(); ++it)
        path.lineTo(*it);
    path.closeSubpath();
    return path;
}

void line(QPainter& p, QPointF a, QPointF b, const QColor& colour, qreal width) {
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
}

// A stroke font of our own for the initials, on a grid 4 wide and 6 high: each glyph is polylines
// of "xy" points separated by blanks, polylines separated by "|".
const QHash<QChar, const char*>& glyphs() {
    // Built once on first use, which C++ guards even when several painter threads arrive together,
    // and only read afterwards. In each point x comes first and y grows downwards: "06 20 46|14
    // 34" goes from bottom left to the top middle to bottom right, then adds the bar of the A.
    static const QHash<QChar, const char*> table{
        {u'A', "06 20 46|14 34"},
        {u'B', "06 00 30 41 42 33 03|33 44 45 36 06"},
        {u'C', "40 10 01 05 16 46"},
        {u'D', "00 06 36 45 41 30 00"},
        {u'E', "40 00 06 46|03 33"},
        {u'F', "40 00 06|03 33"},
        {u'G', "41 30 10 01 05 16 36 45 43 23"},
        {u'H', "00 06|40 46|03 43"},
        {u'I', "10 30|20 26|16 36"},
        {u'J', "40 45 36 16 05"},
        {u'K', "00 06|40 04|13 46"},
        {u'L', "00 06 46"},
        {u'M', "06 00 23 40 46"},
        {u'N', "06 00 46 40"},
        {u'O', "10 30 41 45 36 16 05 01 10"},
        {u'P', "06 00 30 41 42 33 03"},
        {u'Q', "10 30 41 45 36 16 05 01 10|24 46"},
        {u'R', "06 00 30 41 42 33 03|23 46"},
        {u'S', "41 30 10 01 02 13 33 44 45 36 16 05"},
        {u'T', "00 40|20 26"},
        {u'U', "00 05 16 36 45 40"},
        {u'V', "00 26 40"},
        {u'W', "00 16 23 36 40"},
        {u'X', "00 46|40 06"},
        {u'Y', "00 23 40|23 26"},
        {u'Z', "00 40 06 46"},
        {u'0', "10 30 41 45 36 16 05 01 10|05 41"},
        {u'1', "11 20 26|16 36"},
        {u'2', "01 10 30 41 42 06 46"},
        {u'3', "00 40 22 32 43 45 36 16 05"},
        {u'4', "36 30 04 44"},
        {u'5', "40 00 03 33 44 45 36 06"},
        {u'6', "30 10 01 05 16 36 45 44 33 03"},
        {u'7', "00 40 16"},
        {u'8', "10 30 41 42 33 13 02 01 10|13 04 05 16 36 45 44 33"},
        {u'9', "16 36 45 41 30 10 01 02 13 43"},
    };
    return table;
}

// Draws `text` centred on `centre`, each glyph 4 by 6 units.
void drawInitials(QPainter& p, const QString& text, QPointF centre, qreal unit, const QPen& pen) {
    // A glyph is 4 units wide and is followed by a gap of 1.5. The gap after the last glyph is
    // taken off the total, so three letters are 3 * 5.5 - 1.5 = 15 units wide.
    const qreal advance = unit * 5.5;
    const qreal width = text.size() * advance - unit * 1.5;
    QPointF origin(centre.x() - width / 2, centre.y() - unit * 3);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (const QChar c : text) {
        // seedInitials yields only A to Z and 0 to 9, and the table has a glyph for each of them.
        // Text from elsewhere must keep to that set, as other characters are not drawn.
        const char* glyph = glyphs().value(c, nullptr);
        if (!glyph)
            continue;
        for (const QByteArray& stroke : QByteArray(glyph).split('|')) {
            // One path per polyline, so the pen joins its corners, and a translucent pen does not
            // blend twice where two segments of it meet.
            QPainterPath path;
            bool first = true;
            for (const QByteArray& point : stroke.split(' ')) {
                if (point.size() != 2)
                    continue;
                // Subtracting '0' turns the digit characters into grid coordinates, which the unit
                // scales to pixels from the top left of the current glyph.
                const QPointF at = origin + QPointF((point[0] - '0') * unit, (point[1] - '0') * unit);
                if (first)
                    path.moveTo(at);
                else
                    path.lineTo(at);
                first = false;
            }
            p.drawPath(path);
        }
        origin.rx() += advance;
    }
}

// The silhouettes, each drawn about kCentre on the 800 by 600 canvas.

void drawKnife(QPainter& p, const Look& l) {
    QPainterPath blade;
    blade.moveTo(418, 292);
    // Each variant starts at (418, 292) and ends at (432, 348). Those points lie under the handle,
    // which is painted later and reaches to x = 444, so the blade needs no clean base of its own.
    switch (l.bits % 3) {
    case 0: // drop point
        blade.lineTo(598, 286);
        blade.quadTo(660, 288, 702, 320);
        blade.quadTo(612, 354, 432, 348);
        break;
    case 1: // tanto
        blade.lineTo(640, 286);
        blade.lineTo(704, 302);
        blade.lineTo(652, 348);
        blade.lineTo(432, 348);
        break;
    default: // wharncliffe
        blade.lineTo(548, 288);
        blade.quadTo(652, 294, 706, 348);
        blade.lineTo(432, 348);
        break;
    }
    blade.closeSubpath();
    fill(p, blade, metal(286, 350));
    line(p, QPointF(452, 326), QPointF(640, 324), QColor(255, 255, 255, 110), 2);
    for (int i = 0; i < 5; ++i)
        line(p, QPointF(452 + i * 9, 286), QPointF(452 + i * 9, 294), QColor(40, 44, 52, 170), 2);

    QPainterPath handle;
    handle.moveTo(128, 320);
    handle.cubicTo(128, 298, 146, 288, 178, 288);
    handle.lineTo(402, 282);
    handle.cubicTo(430, 282, 444, 298, 444, 318);
    handle.cubicTo(444, 340, 430, 354, 402, 354);
    handle.lineTo(262, 356);
    handle.cubicTo(224, 358, 206, 376, 176, 376);
    handle.cubicTo(146, 376, 128, 348, 128, 320);
    fill(p, handle, coloured(l.accent, 282, 376));
    // Texture of the scale: a few grooves.
    for (int i = 0; i < 4; ++i)
        line(p, QPointF(190 + i * 44, 300), QPointF(220 + i * 44, 344), QColor(0, 0, 0, 60), 5);
    // The pivot goes on after blade and handle because it has to cover both; the dark screw then
    // goes on top of the pivot.
    fill(p, circle(QPointF(420, 318), 13), metal(305, 331));
    fill(p, circle(QPointF(420, 318), 5), QColor(30, 34, 40));
    for (const QPointF at : {QPointF(170, 322), QPointF(330, 320)})
        fill(p, circle(at, 6), metal(at.y() - 6, at.y() + 6));
}

void drawPen(QPainter& p, const Look& l) {
    // Barrel, collar and tip overlap by a few pixels (the barrel ends at 596, the collar starts at
    // 590), so no background shows between them. The corner radius of 23 is half the barrel's
    // height, which makes its ends round.
    fill(p, rounded(146, 296, 450, 46, 23), coloured(l.accent, 296, 342));
    fill(p, rounded(590, 302, 52, 34, 6), metal(302, 336));
    const QPainterPath tip = polygon({QPointF(640, 304), QPointF(694, 319), QPointF(640, 334)});
    fill(p, tip, metal(304, 334));
    for (int i = 0; i < 4; ++i)
        line(p, QPointF(548 + i * 10, 299), QPointF(548 + i * 10, 339), QColor(0, 0, 0, 70), 3);
    // The clip.
    fill(p, rounded(188, 280, 26, 26, 6), metal(280, 306));
    fill(p, rounded(196, 280, 190, 12, 6), metal(280, 292));
    fill(p, circle(QPointF(384, 290), 8), metal(282, 298));
}

void drawLighter(QPainter& p, const Look& l) {
    // A tint of -1 selects the neutral grey of metal(), 42 a yellow one. Lid and case share it so
    // that they look like one piece.
    const int tint = l.bits % 2 ? -1 : 42; // chrome or brass
    // The flame over the chimney.
    QPainterPath flame;
    // Painted before the chimney, whose top edge at y = 204 then covers the foot of the flame.
    flame.moveTo(400, 110);
    flame.cubicTo(428, 150, 452, 178, 440, 206);
    flame.cubicTo(430, 226, 370, 226, 360, 206);
    flame.cubicTo(350, 182, 378, 150, 400, 110);
    QLinearGradient fire(0, 110, 0, 224);
    fire.setColorAt(0, QColor(255, 240, 170, 40));
    fire.setColorAt(0.5, QColor(255, 190, 60, 220));
    fire.setColorAt(1, QColor(255, 110, 30, 240));
    p.setPen(Qt::NoPen);
    p.setBrush(fire);
    p.drawPath(flame);
    // Chimney with its holes.
    QPainterPath chimney = rounded(334, 204, 132, 70, 6);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col)
            chimney.addEllipse(QPointF(356 + col * 29, 226 + row * 26), 8, 8);
    // Each hole lies wholly inside the outer rectangle, so under the odd-even rule its area is
    // crossed twice and stays unpainted, letting what is behind show through. The winding rule
    // would fill the holes in.
    chimney.setFillRule(Qt::OddEvenFill);
    fill(p, chimney, metal(204, 274));
    // The lid swung open on its hinge.
    fill(p, rounded(488, 196, 78, 84, 12), metal(196, 280, tint));
    fill(p, rounded(474, 262, 18, 22, 4), metal(262, 284));
    // The case.
    fill(p, rounded(318, 270, 164, 178, 16), metal(270, 448, tint));
    for (int x = 330; x < 472; x += 12)
        line(p, QPointF(x, 282), QPointF(x, 438), QColor(255, 255, 255, 26), 2);
    line(p, QPointF(318, 290), QPointF(482, 290), QColor(20, 20, 24, 120), 2);
}

void drawFlashlight(QPainter& p, const Look& l) {
    // The beam comes first so that the head covers its narrow end. Its gradient runs sideways and
    // reaches full transparency at x = 800, the edge of the canvas.
    const QPainterPath beam =
        polygon({QPointF(646, 286), QPointF(800, 214), QPointF(800, 426), QPointF(646, 354)});
    QLinearGradient light(646, 0, 800, 0);
    light.setColorAt(0, QColor(255, 255, 235, 120));
    light.setColorAt(1, QColor(255, 255, 235, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(light);
    p.drawPath(beam);
    fill(p, rounded(146, 298, 46, 44, 8), metal(298, 342));
    fill(p, rounded(186, 300, 286, 40, 4), coloured(l.accent, 300, 340));
    for (int x = 200; x < 460; x += 14)
        line(p, QPointF(x, 304), QPointF(x + 10, 336), QColor(0, 0, 0, 70), 2);
    const QPainterPath head = polygon({QPointF(466, 300), QPointF(524, 280), QPointF(644, 280),
                                       QPointF(644, 360), QPointF(524, 360), QPointF(466, 340)});
    fill(p, head, metal(280, 360));
    for (int x = 540; x < 630; x += 16)
        line(p, QPointF(x, 284), QPointF(x, 356), QColor(30, 34, 40, 140), 4);
    QRadialGradient lens(QPointF(644, 320), 40);
    lens.setColorAt(0, QColor(255, 255, 250));
    lens.setColorAt(1, QColor(170, 230, 255));
    p.setPen(QPen(QColor(20, 24, 30), 2));
    p.setBrush(lens);
    p.drawEllipse(QPointF(644, 320), 10, 38);
    fill(p, rounded(300, 288, 60, 14, 6), metal(288, 302));
}

void drawCoin(QPainter& p, const Look& l, const QString& initials) {
    // A hue from 20 to 49, so coins range from copper to gold whatever the background is.
    const int tint = 20 + int(l.bits % 30);
    fill(p, circle(kCentre, 140), metal(170, 450, tint));
    // Ninety steps of 4 degrees make one full turn of marks, between radius 128 and 138 and so
    // just inside the rim at 140.
    for (int i = 0; i < 90; ++i) {
        const qreal a = qDegreesToRadians(i * 4.0);
        const QPointF dir(qCos(a), qSin(a));
        line(p, kCentre + dir * 128, kCentre + dir * 138, QColor(60, 50, 30, 120), 2);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(80, 66, 40, 150), 3));
    p.drawEllipse(kCentre, 112, 112);
    // Two letters at most: at 22 pixels per unit a third would make the text 15 * 22 = 330 wide,
    // more than the coin's diameter of 280.
    drawInitials(p, initials.left(2), kCentre, 22,
                 QPen(QColor(70, 56, 30, 210), 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void drawWatch(QPainter& p, const Look& l) {
    // The strap halves are painted first so that the case hides their inner ends. Case, bezel and
    // face then go on as shrinking discs, each leaving a ring of the one below.
    fill(p, rounded(344, 60, 112, 180, 22), coloured(l.accent.darker(130), 60, 240));
    fill(p, rounded(344, 380, 112, 180, 22), coloured(l.accent.darker(130), 380, 560));
    fill(p, rounded(512, 296, 24, 28, 5), metal(296, 324));
    fill(p, circle(kCentre, 122), metal(188, 432));
    fill(p, circle(kCentre, 104), coloured(l.accent, 206, 414));
    fill(p, circle(kCentre, 86), QColor(18, 22, 28));
    for (int h = 0; h < 12; ++h) {
        const qreal a = qDegreesToRadians(h * 30.0);
        // Sine for x and minus cosine for y puts hour 0 at the top and runs clockwise, as y grows
        // downwards: h = 3 gives (1, 0), the right-hand side. Every third mark starts nearer the
        // centre and is thicker.
        const QPointF dir(qSin(a), -qCos(a));
        line(p, kCentre + dir * (h % 3 ? 70 : 60), kCentre + dir * 80, QColor(235, 240, 245), h % 3 ? 4 : 7);
    }
    // Ten past ten.
    line(p, kCentre, kCentre + QPointF(-44, -26), QColor(240, 244, 248), 8);
    line(p, kCentre, kCentre + QPointF(52, -46), QColor(240, 244, 248), 6);
    line(p, kCentre, kCentre + QPointF(0, 66), QColor(255, 171, 0), 3);
    fill(p, circle(kCentre, 7), metal(303, 317));
}

void drawMultitool(QPainter& p, const Look& l) {
    // The jaws start at x = 500, under the body that is painted next and ends at 510, so the joint
    // stays hidden.
    const QPainterPath jaws = polygon(
        {QPointF(500, 292), QPointF(610, 306), QPointF(690, 326), QPointF(610, 346), QPointF(500, 368)});
    fill(p, jaws, metal(292, 368));
    line(p, QPointF(512, 330), QPointF(688, 326), QColor(30, 34, 40, 200), 3);
    fill(p, rounded(160, 288, 350, 84, 22), metal(288, 372));
    fill(p, rounded(184, 304, 300, 52, 16), coloured(l.accent, 304, 356));
    for (int i = 0; i < 3; ++i)
        line(p, QPointF(210, 318 + i * 12), QPointF(460, 318 + i * 12), QColor(0, 0, 0, 60), 3);
    fill(p, circle(QPointF(506, 330), 15), metal(315, 345));
    fill(p, circle(QPointF(190, 330), 8), metal(322, 338));
}

void drawWallet(QPainter& p, const Look& l) {
    // Two cards, painted before the wallet, whose body from y = 214 down covers all but their
    // upper edges. Their hues are offsets from the background's, taken modulo 360 to stay valid.
    fill(p, rounded(282, 176, 236, 70, 10),
         coloured(QColor::fromHsv((l.hue + 40) % 360, 120, 220), 176, 246));
    fill(p, rounded(302, 164, 196, 70, 10),
         coloured(QColor::fromHsv((l.hue + 200) % 360, 90, 230), 164, 234));
    fill(p, rounded(248, 214, 304, 196, 22), coloured(l.accent, 214, 410));
    fill(p, rounded(248, 292, 304, 36, 2), QColor(24, 26, 30));
    for (const QPointF at : {QPointF(272, 238), QPointF(528, 238), QPointF(272, 386), QPointF(528, 386)})
        fill(p, circle(at, 7), metal(at.y() - 7, at.y() + 7));
}

void drawKeychain(QPainter& p, const Look& l) {
    QPainterPath key = circle(QPointF(440, 330), 58);
    key.addRoundedRect(QRectF(480, 314, 210, 32), 6, 6);
    // The shaft starts at x = 480, inside the bow that reaches to 498. Under the default odd-even
    // rule that overlap would drop out as a gap; the winding rule keeps it solid.
    key.setFillRule(Qt::WindingFill);
    QPainterPath teeth;
    // The teeth begin at y = 344, two pixels inside the shaft, so that united() merges them into
    // it. Their tips alternate between y = 370 and 362.
    teeth.moveTo(560, 344);
    for (int i = 0; i < 5; ++i) {
        teeth.lineTo(572 + i * 22, 370 - (i % 2) * 8);
        teeth.lineTo(584 + i * 22, 344);
    }
    teeth.closeSubpath();
    QPainterPath shape = key.united(teeth).subtracted(circle(QPointF(416, 314), 17));
    fill(p, shape, metal(272, 388, l.hue));
    fill(p, rounded(468, 318, 24, 24, 4), coloured(l.accent, 318, 342));
    // The ring is stroked twice along the same circle, dark at 18 and metal at 12, which leaves a
    // dark edge of 3 pixels on either side. Being drawn last, it lies over the key where it passes
    // the hole.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(30, 34, 40), 18));
    p.drawEllipse(QPointF(352, 246), 80, 80);
    p.setPen(QPen(metal(160, 330), 12));
    p.drawEllipse(QPointF(352, 246), 80, 80);
}

void drawFidget(QPainter& p, const Look& l) {
    // Hub, lobes and arms are united into one path before painting, so that they get a single
    // gradient and a single outline. Filling them one by one would leave outlines across the
    // joints.
    QPainterPath body = circle(kCentre, 74);
    for (int i = 0; i < 3; ++i) {
        const qreal a = qDegreesToRadians(-90.0 + i * 120);
        // The lobes sit 124 from the centre at -90, 30 and 150 degrees, the first pointing
        // straight up. The second loop computes the same places again, since the bearings can only
        // go on once the body is painted; change both together.
        const QPointF lobe = kCentre + QPointF(qCos(a), qSin(a)) * 124;
        body = body.united(circle(lobe, 70));
        const QPainterPath arm = polygon({kCentre + QPointF(qCos(a + 1.2), qSin(a + 1.2)) * 60,
                                          lobe + QPointF(qCos(a + 1.4), qSin(a + 1.4)) * 50,
                                          lobe + QPointF(qCos(a - 1.4), qSin(a - 1.4)) * 50,
                                          kCentre + QPointF(qCos(a - 1.2), qSin(a - 1.2)) * 60});
        body = body.united(arm);
    }
    fill(p, body, coloured(l.accent, 150, 450));
    for (int i = 0; i < 3; ++i) {
        const qreal a = qDegreesToRadians(-90.0 + i * 120);
        const QPointF lobe = kCentre + QPointF(qCos(a), qSin(a)) * 124;
        fill(p, circle(lobe, 38), metal(lobe.y() - 38, lobe.y() + 38));
        fill(p, circle(lobe, 22), QColor(24, 28, 34));
    }
    fill(p, circle(kCentre, 44), metal(266, 354));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(40, 44, 52, 160), 3));
    p.drawEllipse(kCentre, 30, 30);
}

void drawPrybar(QPainter& p, const Look& l) {
    QPainterPath bar;
    bar.moveTo(176, 294);
    bar.lineTo(604, 294);
    bar.lineTo(700, 316);
    bar.lineTo(604, 346);
    bar.lineTo(176, 346);
    bar.cubicTo(146, 346, 146, 294, 176, 294);
    // This ellipse lies inside the bar, so the path's default odd-even rule leaves it open as a
    // hole.
    bar.addEllipse(QPointF(190, 320), 12, 12);
    // Centred on the bar's top edge at y = 294, so only the lower half of the circle overlaps the
    // bar and cuts a half-round notch.
    QPainterPath notch = circle(QPointF(348, 294), 16);
    fill(p, bar.subtracted(notch), metal(294, 346, l.hue));
    line(p, QPointF(604, 296), QPointF(604, 344), QColor(30, 34, 40, 120), 2);
    fill(p, rounded(240, 310, 60, 20, 10), coloured(l.accent, 310, 330));
}

void drawCompass(QPainter& p, const Look& l) {
    p.setPen(QPen(QColor(255, 255, 255, 90), 2));
    // The base plate is nearly transparent, so it is drawn directly: fill() would give it the dark
    // outline of the solid parts.
    p.setBrush(QColor(255, 255, 255, 34));
    p.drawRoundedRect(QRectF(262, 120, 276, 370), 26, 26);
    for (int y = 150; y < 470; y += 16)
        line(p, QPointF(272, y), QPointF(y % 32 ? 284 : 294, y), QColor(255, 255, 255, 120), 2);
    // The dial has its own centre, 20 pixels below kCentre; inView still turns the whole drawing
    // about kCentre.
    const QPointF centre(400, 330);
    fill(p, circle(centre, 112), coloured(l.accent, 218, 442));
    fill(p, circle(centre, 92), QColor(20, 24, 30));
    // Thirty-six marks, 10 degrees apart and clockwise from the top. Those with i divisible by 9
    // fall on the four quarters and are longer and thicker.
    for (int i = 0; i < 36; ++i) {
        const qreal a = qDegreesToRadians(i * 10.0);
        const QPointF dir(qSin(a), -qCos(a));
        line(p, centre + dir * (i % 9 ? 82 : 72), centre + dir * 90, QColor(230, 235, 240), i % 9 ? 2 : 4);
    }
    const QPainterPath north =
        polygon({centre + QPointF(0, -70), centre + QPointF(14, 0), centre + QPointF(-14, 0)});
    const QPainterPath south =
        polygon({centre + QPointF(0, 70), centre + QPointF(14, 0), centre + QPointF(-14, 0)});
    fill(p, north, QColor(230, 70, 70));
    fill(p, south, QColor(235, 238, 242));
    fill(p, circle(centre, 6), metal(324, 336));
}

void drawNotebook(QPainter& p, const Look& l) {
    // Takes only the hue of the accent and fixes saturation and brightness, so a very dark
    // material such as carbon still gives a cover that stands out.
    const QColor cover = QColor::fromHsv(l.accent.hsvHue(), 90, 170);
    // The pages are as large as the cover but 12 pixels further right and 10 lower, so after the
    // cover is painted only a strip on those two sides remains.
    fill(p, rounded(300, 160, 220, 306, 8), QColor(236, 232, 220));
    fill(p, rounded(288, 150, 220, 306, 8), coloured(cover, 150, 456));
    fill(p, rounded(318, 196, 160, 54, 4), QColor(236, 232, 220, 230));
    for (const int y : {230, 376})
        fill(p, rounded(294, y, 8, 22, 2), metal(y, y + 22));
    for (int i = 0; i < 3; ++i)
        line(p, QPointF(334, 212 + i * 12), QPointF(462 - i * 30, 212 + i * 12), QColor(40, 40, 40, 140), 3);
}

void drawBead(QPainter& p, const Look& l) {
    const QColor cord = l.accent;
    for (const auto& [from, to] :
         {std::pair(QPointF(400, 60), QPointF(400, 230)), std::pair(QPointF(400, 390), QPointF(400, 580))}) {
        // A wide dark stroke under a narrower light one gives the cord an edge of 4 pixels on each
        // side. Both inner cord ends lie within the bead's radius of 92, and the bead is painted
        // later and hides them.
        line(p, from, to, cord.darker(160), 26);
        line(p, from, to, cord, 18);
        for (qreal y = from.y() + 6; y < to.y(); y += 16)
            line(p, QPointF(392, y), QPointF(408, y + 8), cord.darker(140), 3);
    }
    // The gradient's centre is up and to the left of the bead's own, which places the highlight
    // there and makes the disc look round.
    QRadialGradient sphere(QPointF(372, 280), 120);
    sphere.setColorAt(0, QColor(250, 252, 255));
    sphere.setColorAt(0.5, QColor::fromHsv(l.hue, 40, 180));
    sphere.setColorAt(1, QColor::fromHsv(l.hue, 60, 70));
    fill(p, circle(kCentre, 92), sphere);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(20, 24, 30, 140), 3));
    p.drawEllipse(kCentre, 92, 30);
    p.drawEllipse(kCentre, 60, 92);
}

void drawBag(QPainter& p, const Look& l) {
    fill(p, rounded(248, 218, 304, 236, 30), coloured(l.accent, 218, 454));
    for (int i = 0; i < 2; ++i)
        fill(p, rounded(270, 380 + i * 30, 260, 14, 3), coloured(l.accent.darker(160), 380, 424));
    QPainterPath flap;
    flap.moveTo(252, 250);
    flap.cubicTo(252, 226, 270, 214, 290, 214);
    flap.lineTo(510, 214);
    flap.cubicTo(530, 214, 548, 226, 548, 250);
    flap.lineTo(548, 316);
    flap.quadTo(400, 372, 252, 316);
    flap.closeSubpath();
    fill(p, flap, coloured(l.accent.darker(125), 214, 350));
    // The clasp spans y = 316 to 368, across the flap's lowest point at 344, so it has to follow
    // the flap.
    fill(p, rounded(380, 316, 40, 52, 8), QColor(26, 28, 32));
    fill(p, rounded(388, 326, 24, 32, 4), metal(326, 358));
}

void drawOther(QPainter& p, const Look& l) {
    fill(p, rounded(236, 280, 320, 82, 41), metal(280, 362, l.hue));
    line(p, QPointF(430, 282), QPointF(430, 360), QColor(30, 34, 40, 170), 3);
    for (int x = 446; x < 540; x += 10)
        line(p, QPointF(x, 288), QPointF(x, 354), QColor(0, 0, 0, 50), 3);
    fill(p, rounded(270, 300, 120, 42, 21), coloured(l.accent, 300, 342));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(metal(300, 340), 8));
    p.drawEllipse(QPointF(580, 321), 20, 20);
}

// How much of the picture a silhouette may fill: a card shows the middle band of a cover between
// its texts, so tall shapes are drawn smaller and lower than long flat ones.
struct Framing {
    qreal scale = 1;
    // Canvas pixels, positive downwards. It is applied outside the scaling, so its size does not
    // depend on scale.
    qreal dy = 0;
};

Framing framingFor(const QString& category) {
    static const QHash<QString, Framing> table{
        {u"watch"_s, {0.62, 0}},  {u"zippo"_s, {0.72, 30}},  {u"notebook"_s, {0.7, 0}},
        {u"bag"_s, {0.85, -20}},  {u"compass"_s, {0.65, 0}}, {u"fidget"_s, {0.75, -4}},
        {u"wallet"_s, {0.9, 24}}, {u"coin"_s, {0.8, 0}},     {u"keychain"_s, {1, 30}},
    };
    // A category without an entry gets a default Framing, scale 1 and no shift, so a new category
    // needs a line here only if it must be smaller or moved.
    return table.value(category);
}

// Draws `draw` framed for its category and as the given view sees it: the cover as it is, further
// gallery views mirrored or turned and closer.
void inView(QPainter& p, const QString& category, int view, const std::function<void()>& draw) {
    // Painter transforms act on points in reverse order of the calls: a point is first taken
    // relative to kCentre, then turned or mirrored, then scaled, then moved back with dy.
    // Silhouettes can thus use plain canvas coordinates. For a "zippo" cover, (400, 110) becomes
    // (0, -200), then (0, -144), then (400, 196).
    const Framing framing = framingFor(category);
    p.save();
    p.translate(kCentre + QPointF(0, framing.dy));
    p.scale(framing.scale, framing.scale);
    // The view repeats after three, so view 3 is framed like the cover again.
    switch (view % 3) {
    case 1:
        p.scale(-1.12, 1.12);
        break;
    case 2:
        p.rotate(-16);
        p.scale(1.2, 1.2);
        break;
    default:
        break;
    }
    p.translate(-kCentre);
    draw();
    // Drops the transform together with whatever pen and brush the silhouette left behind.
    p.restore();
}

} // namespace

// Takes the first letter or digit of each word, in upper case, up to three: "Old Fox & Sons" gives
// "OFS", as "&" contributes nothing. Words are split at blanks only, so a hyphenated name counts
// once. The result is empty if no word has a character from A to Z or 0 to 9.
QString seedInitials(const QString& brand) {
    QString initials;
    // Accents come off first, so that "Émile" counts as an E.
    const QString plain = brand.normalized(QString::NormalizationForm_KD);
    for (const QString& word : plain.split(u' ', Qt::SkipEmptyParts)) {
        for (const QChar c : word) {
            const QChar upper = c.toUpper();
            if ((upper >= u'A' && upper <= u'Z') || (upper >= u'0' && upper <= u'9')) {
                initials += upper;
                break;
            }
        }
        if (initials.size() == 3)
            break;
    }
    return initials;
}

// Builds the picture from back to front: wash, glow, faint initials, shadow, silhouette. Image and
// painter are local, which is what lets several threads call this at once; keep it free of shared
// mutable state.
QByteArray paintSeedPicture(const SeedPicture& picture) {
    const Look look = lookFor(picture);
    const QString initials = seedInitials(picture.brand);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // A new QImage has undefined pixels, so this opaque wash has to cover the whole rectangle
    // before anything translucent is blended in.
    QLinearGradient wash(0, 0, kWidth, kHeight);
    wash.setColorAt(0, QColor::fromHsv(look.hue, 170, 118));
    wash.setColorAt(0.6, QColor::fromHsv(look.hue, 120, 44));
    wash.setColorAt(1, QColor(10, 12, 16));
    p.fillRect(image.rect(), wash);
    QRadialGradient glow(kCentre, 330);
    glow.setColorAt(0, QColor::fromHsv(look.hue, 90, 230, 110));
    glow.setColorAt(1, QColor::fromHsv(look.hue, 90, 230, 0));
    p.fillRect(image.rect(), glow);

    // Coins carry the initials themselves. The empty case must be kept out, because the divisor
    // below would be -1.5 and the unit negative. Drawn outside inView, these letters stay upright
    // and unmirrored in every view.
    if (picture.category != u"coin" && !initials.isEmpty()) {
        // Fits the text into 660 pixels with a cap of 52 per unit: two letters would allow 660 /
        // 9.5, about 69, and are capped, while three get 660 / 15 = 44.
        const qreal unit = qMin(52.0, 660.0 / (initials.size() * 5.5 - 1.5));
        drawInitials(p, initials, kCentre, unit,
                     QPen(QColor(255, 255, 255, 34), unit * 0.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }

    inView(p, picture.category, picture.view, [&] {
        // The gradient's radius matches the ellipse's half width, so the shadow fades out
        // sideways. Painted inside inView, it is scaled and turned along with the item.
        QRadialGradient shadow(QPointF(400, 440), 260);
        shadow.setColorAt(0, QColor(0, 0, 0, 120));
        shadow.setColorAt(1, QColor(0, 0, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        p.drawEllipse(QPointF(400, 440), 260, 28);

        const QString& c = picture.category;
        // Categories are compared exactly, case included. Any value not listed here, an empty one
        // too, is drawn as a knife.
        if (c == u"pen")
            drawPen(p, look);
        else if (c == u"zippo")
            drawLighter(p, look);
        else if (c == u"flashlight")
            drawFlashlight(p, look);
        else if (c == u"coin")
            drawCoin(p, look, initials);
        else if (c == u"watch")
            drawWatch(p, look);
        else if (c == u"multitool")
            drawMultitool(p, look);
        else if (c == u"wallet")
            drawWallet(p, look);
        else if (c == u"keychain")
            drawKeychain(p, look);
        else if (c == u"fidget")
            drawFidget(p, look);
        else if (c == u"prybar")
            drawPrybar(p, look);
        else if (c == u"compass")
            drawCompass(p, look);
        else if (c == u"notebook")
            drawNotebook(p, look);
        else if (c == u"bead")
            drawBead(p, look);
        else if (c == u"bag")
            drawBag(p, look);
        else if (c == u"other")
            drawOther(p, look);
        else
            drawKnife(p, look);
    });
    p.end();

    // JPEG: a PNG of these gradients takes fifty times longer to write, and the server paints every
    // picture before it answers.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return jpeg;
}

// Returns how many pictures were stored. Paths that storage already holds are skipped, so a
// repeated call paints only what is still absent. A failed query is logged and also returns 0.
int paintSeedImages(Database& db, StorageService& storage, const QString& backendUrl) {
    const QString prefix = backendUrl + QStringLiteral("/storage/v1/object/public/knife-covers/");
    Transaction tx(db, Caller::service());
    // Covers come with view 0, photos with their sort order as the view. Both halves select only
    // addresses that start with the prefix, which is why it can be cut off by length below.
    const DbResult rows =
        tx.exec("select k.cover_image_url, k.category, k.brand, k.handle_material, 0 from public.knives k "
                "where k.cover_image_url like $1 || '%' "
                "union all "
                "select ph.storage_path, k.category, k.brand, k.handle_material, coalesce(ph.sort_order, 0) "
                "from public.knife_photos ph join public.knives k on k.id = ph.knife_id "
                "where ph.storage_path like $1 || '%'",
                {prefix.toUtf8()});
    if (!rows.ok()) {
        qWarning("seed images: %s", qUtf8Printable(rows.error->message));
        return 0;
    }
    // A null column reads as an empty string, which toInt() later turns into 0.
    auto text = [&rows](int r, int column) {
        return QString::fromUtf8(rows.value(r, column).value_or(QByteArray()));
    };
    std::vector<SeedPicture> missing;
    QSet<QString> seen;
    for (int r = 0; r < rows.rows.size(); ++r) {
        const QString path = text(r, 0).mid(prefix.size());
        // Since "union all" keeps duplicates, a path used both as cover and as photo can occur
        // twice; only its first row is kept, so each path is painted and stored once.
        if (!StorageService::validPath(path) || seen.contains(path) ||
            storage.info(QStringLiteral("knife-covers"), path)) {
            continue;
        }
        seen.insert(path);
        missing.push_back({.path = path,
                           .category = text(r, 1),
                           .brand = text(r, 2),
                           .material = text(r, 3),
                           .view = text(r, 4).toInt()});
    }
    // Painted on every core, since the server answers only once they are stored; stored from here.
    std::vector<QByteArray> painted(missing.size());
    // The shared work counter: next++ hands out each index exactly once, and a thread that
    // finishes early simply takes the next picture. A thread stops at the first index past the
    // end.
    std::atomic<std::size_t> next = 0;
    std::vector<std::thread> painters;
    // hardware_concurrency() may return 0 when the number is unknown; the lower bound still gives
    // one painter.
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
    for (unsigned t = 0; t < count; ++t) {
        painters.emplace_back([&] {
            for (std::size_t i = next++; i < missing.size(); i = next++)
                painted[i] = paintSeedPicture(missing[i]);
        });
    }
    // The threads hold references to locals of this function, and the loop below reads their
    // results, so all must be joined first.
    for (std::thread& painter : painters)
        painter.join();
    int written = 0;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        const QString& path = missing[i].path;
        // Storing happens on the calling thread only. The last argument is the first segment of
        // the path, "a" for "a/b/c.jpg". A picture that cannot be stored is left out of the count
        // and the rest go on.
        if (storage.put(QStringLiteral("knife-covers"), path, painted[i], QStringLiteral("image/jpeg"),
                        QStringLiteral("31536000"), path.section(u'/', 0, 0))) {
            ++written;
        }
    }
    return written;
}

} // namespace dadav::devstack
