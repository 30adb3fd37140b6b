// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/toggle_switch.h"

#include "core/theme/theme.h"

#include <QPainter>

namespace dadav {

// Draws a checkable button as a pill with a knob, reading the checked, enabled and focus states
// afresh at each paint, so that it keeps no drawing state of its own.
ToggleSwitch::ToggleSwitch(const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    using theme::Role;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the track: in a widget of 60 by 30 it moves by 8 and 3.
    const QRectF track = QRectF(0, 0, 44, 24).translated((width() - 44) / 2.0, (height() - 24) / 2.0);
    const bool on = isChecked();
    const qreal r = track.height() / 2;
    painter.setPen(on ? Qt::NoPen : QPen(theme::color(Role::MutedText), 1.5));
    painter.setBrush(!isEnabled() ? theme::color(Role::Line)
                     : on         ? theme::color(Role::Accent)
                                  : theme::color(Role::Field));
    // The inset is half the 1.5 pen width, which keeps the outline inside the track.
    painter.drawRoundedRect(track.adjusted(0.75, 0.75, -0.75, -0.75), r, r);
    if (hasFocus()) {
        painter.setPen(QPen(theme::color(Role::Accent, 0.5), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-2, -2, 2, 2), r + 2, r + 2);
    }
    const qreal knob = on ? 18 : 12;
    // The centre lies one radius from the track's end: with the track at 0, x is 12 when off and
    // 32 when on.
    const QPointF centre(on ? track.right() - r : track.left() + r, track.center().y());
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? theme::color(Role::Background) : theme::color(Role::MutedText));
    painter.drawEllipse(centre, knob / 2, knob / 2);
}

} // namespace dadav
