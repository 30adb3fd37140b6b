// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/shadow_layer.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace dadav {

ShadowLayer::ShadowLayer(QWidget& caster, qreal cornerRadius, QList<theme::Shadow> shadows)
    : QWidget(caster.parentWidget())
    , m_caster(&caster)
    , m_radius(cornerRadius) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setShadows(std::move(shadows));
    caster.installEventFilter(this);
    // The caster owns the layer's lifetime: it goes when the caster goes.
    connect(&caster, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

void ShadowLayer::setShadows(QList<theme::Shadow> shadows) {
    m_shadows = std::move(shadows);
    qreal extent = 0;
    for (const theme::Shadow& shadow : m_shadows)
        extent = std::max(extent, theme::shadowExtent(shadow));
    m_extent = static_cast<int>(std::ceil(extent)) + 1;
    follow();
    update();
}

bool ShadowLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_caster) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ShadowLayer::follow() {
    if (!m_caster)
        return;
    if (parentWidget() != m_caster->parentWidget()) {
        setParent(m_caster->parentWidget());
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (!parentWidget() || m_caster->isHidden()) {
        hide();
        return;
    }
    setGeometry(m_caster->geometry().adjusted(-m_extent, -m_extent, m_extent, m_extent));
    // Directly under its caster: above the page behind, below the caster's own paint.
    stackUnder(m_caster);
    show();
}

void ShadowLayer::paintEvent(QPaintEvent*) {
    if (!m_caster)
        return;
    QPainter painter(this);
    const QRectF shape(m_extent, m_extent, m_caster->width(), m_caster->height());
    theme::paintShadows(painter, shape, m_radius, m_shadows);
}

} // namespace dadav
