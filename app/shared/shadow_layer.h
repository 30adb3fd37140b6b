// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/theme/palette_helpers.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace dadav {

// Paints the shadows of a rounded widget (the caster) into its parent, just under the caster, so
// that a shadow can reach beyond the caster's own rectangle. It follows the caster's geometry and
// visibility and takes no input.
class ShadowLayer final : public QWidget {
    Q_OBJECT
public:
    ShadowLayer(QWidget& caster, qreal cornerRadius, QList<theme::Shadow> shadows);

    void setShadows(QList<theme::Shadow> shadows);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<QWidget> m_caster;
    qreal m_radius = 0;
    QList<theme::Shadow> m_shadows;
    int m_extent = 0;
};

} // namespace dadav
