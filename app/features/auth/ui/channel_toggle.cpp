// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/auth/ui/channel_toggle.h"

#include "core/theme/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

namespace dadav {

namespace {

// A segment's label over the toggle's own fill; the style sheet's button looks do not apply.
class SegmentButton final : public QAbstractButton {
public:
    SegmentButton(const QString& text, const QString& key, QWidget* parent)
        : QAbstractButton(parent) {
        setText(text);
        setObjectName(key);
        setAccessibleName(text);
        // Checked shows the chosen segment (and tells assistive tools); only the toggle changes it,
        // and the segments are not a group, so that Tab stops at each in reading order.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFont(theme::uiFont(14, QFont::DemiBold));
        setMinimumHeight(40);
    }

    // QAbstractButton derives no size from its text, so the width is worked out here: the text
    // plus the lg spacing on both sides.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text()) + 2 * theme::spacing::lg, 40};
    }

protected:
    // A click on a checkable button would flip its checked state through this call. Doing nothing
    // leaves the choice to setCurrent, while clicked is still emitted.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override {
        using theme::Role;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // QAbstractButton paints nothing itself, so the focus ring is drawn here. On the chosen
        // segment it takes the background colour, since an accent ring would vanish on the accent
        // fill.
        if (hasFocus()) {
            painter.setPen(QPen(
                isChecked() ? theme::color(Role::Background, 0.6) : theme::color(Role::Accent, 0.6), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 8, 8);
        }
        const QColor colour = isChecked()    ? theme::color(Role::Background)
                              : underMouse() ? theme::color(Role::Text)
                                             : theme::color(Role::MutedText);
        painter.setPen(colour);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

ChannelToggle::ChannelToggle(Segment first, Segment second, QWidget* parent)
    : QWidget(parent)
    , m_segments{new SegmentButton(first.text, first.key, this),
                 new SegmentButton(second.text, second.key, this)}
    , m_slide(new QVariantAnimation(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(theme::spacing::xs, theme::spacing::xs, theme::spacing::xs,
                               theme::spacing::xs);
    layout->setSpacing(theme::spacing::xs);
    for (int i = 0; i < 2; ++i) {
        layout->addWidget(m_segments[i], 1);
        // A click only reports the index. The choice moves when the owner answers with setCurrent,
        // so the toggle never runs ahead of the owner's state.
        connect(m_segments[i], &QAbstractButton::clicked, this, [this, i] { Q_EMIT tapped(i); });
    }
    // Matches the initial m_current and m_fill of 0; setCurrent is not needed for the first
    // segment.
    m_segments[0]->setChecked(true);
    m_slide->setDuration(kSlideMs);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_fill = value.toReal();
        update();
    });
}

// Expects 0 or 1: another index would uncheck both segments and send the fill past them.
void ChannelToggle::setCurrent(int index) {
    for (int i = 0; i < 2; ++i)
        m_segments[i]->setChecked(i == index);
    // A repeated call with the same index must not restart a slide that is under way.
    if (index == m_current)
        return;
    m_current = index;
    m_slide->stop();
    // A hidden toggle jumps to its place, so it does not slide when it is first shown.
    if (!isVisible()) {
        m_fill = index;
        update();
        return;
    }
    // Starts from where the fill is now. If the choice goes back to the first segment at 0.4, the
    // fill runs from 0.4 to 0 without a jump.
    m_slide->setStartValue(m_fill);
    // The start value is a qreal, and the animation interpolates only between values of one type,
    // so the index is converted.
    m_slide->setEndValue(qreal(index));
    m_slide->start();
}

void ChannelToggle::paintEvent(QPaintEvent*) {
    using theme::Role;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so that the one-pixel outline falls on whole pixels.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(theme::color(Role::Line), 1));
    painter.setBrush(theme::color(Role::Field));
    painter.drawRoundedRect(frame, theme::radius::button, theme::radius::button);

    const QRect a = m_segments[0]->geometry();
    const QRect b = m_segments[1]->geometry();
    // Mixes the two segments' rectangles by m_fill: with left edges at 4 and 108 and m_fill at
    // 0.5, the fill starts at 4 + 104 * 0.5 = 56. The width is mixed too, as the segments may
    // differ slightly.
    const QRectF fill(a.left() + (b.left() - a.left()) * m_fill, a.top(),
                      a.width() + (b.width() - a.width()) * m_fill, a.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? theme::color(Role::Accent) : theme::color(Role::Line));
    // The fill lies xs inside the frame, so its radius is smaller by as much and the corners run
    // parallel. The segments are children and paint their labels over it.
    const qreal inner = theme::radius::button - theme::spacing::xs;
    painter.drawRoundedRect(fill, inner, inner);
}

} // namespace dadav
