// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/auth/ui/wordmark.h"

#include "core/theme/palette_helpers.h"
#include "core/theme/theme.h"
#include "shared/ambient_glow.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace dadav {

namespace {

const QString kText = QStringLiteral("DADAV");
constexpr qreal kSize = 68;
constexpr qreal kLetterSpacing = 14;

QFont wordmarkFont() {
    return theme::spaced(theme::uiFont(kSize, QFont::Bold), kLetterSpacing);
}

} // namespace

// The text becomes a single outline, so one gradient runs across the whole word instead of
// starting again at each letter. The box is that of the drawn shapes, not of the font's line.
void paintAccentText(QPainter& painter, const QPointF& origin, const QFont& font, const QString& text) {
    QPainterPath path;
    path.addText(origin, font, text);
    const QRectF box = path.boundingRect();
    // The accent's cyan and the glow's violet, with a blue of the mark's own between them.
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, AmbientGlow::defaultFirst());
    gradient.setColorAt(0.5, QColor::fromRgb(0x2979FF));
    gradient.setColorAt(1, AmbientGlow::defaultSecond());
    theme::fillShape(painter, path, gradient);
}

Wordmark::Wordmark(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("login_wordmark"));
    setAccessibleName(kText);
    // Kept as the widget's own font, so that sizeHint and paintEvent measure the same one.
    setFont(wordmarkFont());
    // The height stays at the hint while the width may grow; paintEvent centres the mark in
    // whatever it gets.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize Wordmark::sizeHint() const {
    const QFontMetricsF metrics(font());
    // The spacing after the last letter is not part of the mark.
    return {qCeil(metrics.horizontalAdvance(kText) - kLetterSpacing), qCeil(metrics.height())};
}

void Wordmark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(font());
    const qreal advance = metrics.horizontalAdvance(kText) - kLetterSpacing;
    // The y is a baseline, hence the ascent: with a height of 100, a line height of 80 and an
    // ascent of 60 it is 10 + 60 = 70.
    const QPointF origin((width() - advance) / 2, (height() - metrics.height()) / 2 + metrics.ascent());
    paintAccentText(painter, origin, font(), kText);
}

} // namespace dadav
