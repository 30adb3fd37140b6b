// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/theme/palette_helpers.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QBoxLayout;

namespace dadav {

class ShadowLayer;

// The base of the painted rounded frames (glass panels, hero cards): one child inside an inner
// margin, and the frame's shadows painted under it once it is shown in a parent.
class PaintedFrame : public QWidget {
    Q_OBJECT
public:
    // The frame's child; the frame takes it over (a previous child is deleted).
    void setChild(QWidget* child);
    [[nodiscard]] QWidget* child() const { return m_child; }

protected:
    PaintedFrame(int margin, qreal radius, QList<theme::Shadow> shadows, QWidget* parent);

    void showEvent(QShowEvent* event) override;

private:
    QBoxLayout* m_layout = nullptr;
    QWidget* m_child = nullptr;
    qreal m_radius = 0;
    QList<theme::Shadow> m_shadows;
    QPointer<ShadowLayer> m_shadowLayer;
};

} // namespace dadav
