// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/auth/ui/busy_button.h"

#include "core/theme/theme.h"

#include <QPainter>
#include <QTimerEvent>

namespace dadav {

// Swaps a button's label for a turning arc while a request runs. The label is stored apart from
// the button's text, so it can change while busy and appear afterwards. The arc is a child widget
// centred on each resize; showing it starts its timer and hiding it stops the timer.
BusyButton::BusyButton(const QString& label, QWidget* parent)
    : QPushButton(label, parent)
    , m_label(label)
    , m_spinner(new BusySpinner(theme::color(theme::Role::Text), this)) {
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    m_spinner->hide();
}

void BusyButton::setLabel(const QString& label) {
    m_label = label;
    setAccessibleName(label);
    if (!m_busy)
        setText(label);
}

void BusyButton::setBusy(bool busy) {
    // The screen passes the busy state on every render, so an unchanged value must not touch the
    // width or the text.
    if (busy == m_busy)
        return;
    m_busy = busy;
    // The label goes while busy, but the button keeps its width, so the form does not jump.
    setMinimumWidth(busy ? width() : 0);
    setText(busy ? QString() : m_label);
    setEnabled(!busy);
    m_spinner->setVisible(busy);
}

void BusyButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    m_spinner->move((width() - BusySpinner::kSize) / 2, (height() - BusySpinner::kSize) / 2);
}

BusySpinner::BusySpinner(QColor colour, QWidget* parent)
    : QWidget(parent)
    , m_colour(colour) {
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Working"));
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_colour, 2.2, Qt::SolidLine, Qt::RoundCap));
    // The inset leaves a 14 pixel box in the 18 pixel widget, with room for the pen's 1.1 pixels
    // on each side.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negated angle turns the
    // arc clockwise.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_timer)
        m_timer = startTimer(16);
}

void BusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_timer)
        killTimer(m_timer);
    m_timer = 0;
}

void BusySpinner::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer)
        return QWidget::timerEvent(event);
    // A turn takes 360 / 8 = 45 ticks, about 720 ms at 16 ms each.
    m_angle = (m_angle + 8) % 360;
    update();
}

} // namespace dadav
