// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/painted_frame.h"

#include "shared/shadow_layer.h"

#include <QVBoxLayout>

namespace dadav {

PaintedFrame::PaintedFrame(int margin, qreal radius, QList<theme::Shadow> shadows, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_shadows(std::move(shadows)) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(margin, margin, margin, margin);
    m_layout->setSpacing(0);
}

void PaintedFrame::setChild(QWidget* child) {
    if (m_child == child)
        return;
    delete m_child;
    m_child = child;
    if (child)
        m_layout->addWidget(child);
}

void PaintedFrame::showEvent(QShowEvent* event) {
    // Made once the frame is shown in a parent to paint into; a top-level frame has none.
    if (!m_shadowLayer && parentWidget() && !m_shadows.isEmpty())
        m_shadowLayer = new ShadowLayer(*this, m_radius, m_shadows);
    QWidget::showEvent(event);
}

} // namespace dadav
