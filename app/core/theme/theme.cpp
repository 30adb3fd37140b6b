// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/theme/theme.h"

#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace dadav::theme {

namespace {

// Fonts are sized in points for QFont; the app's sizes are pixels at Qt's reference 96 dpi.
constexpr qreal kPointsPerPixel = 72.0 / 96.0;

QFont sized(const QString& family, qreal pixelSize, int weight) {
    QFont font(family);
    font.setPointSizeF(pixelSize * kPointsPerPixel);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// A widget not yet polished takes the property when it is: polishing it now would only be done
// again then, and each polish matches the whole style sheet against the widget.
void repolish(QWidget& widget) {
    if (!widget.testAttribute(Qt::WA_WState_Polished))
        return;
    widget.style()->unpolish(&widget);
    widget.style()->polish(&widget);
    widget.update();
}

} // namespace

QColor color(Role role) {
    switch (role) {
    case Role::Background:
        return QColor::fromRgba(0xFF0A0B0F);
    case Role::Surface:
        return QColor::fromRgba(0xFF161922);
    case Role::Field:
        return QColor::fromRgba(0xFF12141A);
    case Role::Line:
        return QColor::fromRgba(0xFF272C38);
    case Role::Accent:
        return QColor::fromRgba(0xFF00E5FF);
    case Role::SecondAccent:
        return QColor::fromRgba(0xFFFFAB00);
    case Role::Error:
        return QColor::fromRgba(0xFFFF5252);
    case Role::Text:
        return QColor::fromRgba(0xFFE6E9EF);
    case Role::MutedText:
        return QColor::fromRgba(0xFF8A909C);
    case Role::ChipText:
        return QColor::fromRgba(0xFFC9CED8);
    case Role::SnackBar:
        return QColor::fromRgba(0xFF1E222D);
    }
    return {};
}

QColor color(Role role, qreal alpha) {
    return withAlpha(color(role), alpha);
}

QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

QFont uiFont(qreal pixelSize, int weight) {
    return sized(kUiFamily, pixelSize, weight);
}

QFont monoFont(qreal pixelSize, int weight, bool tabularFigures) {
    QFont font = sized(kMonoFamily, pixelSize, weight);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    (void)tabularFigures;
    return font;
}

QFont spaced(QFont font, qreal letterSpacing) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

void setVariant(QWidget& widget, const QString& variant) {
    widget.setProperty(kVariantProperty, variant);
    repolish(widget);
}

void setFieldError(QWidget& field, bool inError) {
    field.setProperty("error", inError);
    repolish(field);
}

void setSeeThrough(QWidget& widget) {
    widget.setProperty(kSeeThroughProperty, true);
    repolish(widget);
}

void setOwnStyleSheet(QWidget& widget, const QString& rules) {
    if (widget.styleSheet() != rules)
        widget.setStyleSheet(rules);
}

} // namespace dadav::theme
