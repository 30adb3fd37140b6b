// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/theme/theme.h"

#include <QPointer>
#include <QWidget>

class QBoxLayout;

namespace dadav {

class ShadowLayer;

// The headline card: a cyan-to-violet rim lit by the accent's glow, a dark inner face with a soft
// circle of the accent in its top-right corner, the child inside the inner margin.
class HeroCard final : public QWidget {
    Q_OBJECT
public:
    explicit HeroCard(QWidget* parent = nullptr);
    // `accent`: the cyan accent, or the amber one where the card carries a warning.
    HeroCard(QColor accent, int margin, QWidget* parent = nullptr);

    void setChild(QWidget* child);
    [[nodiscard]] QWidget* child() const { return m_child; }
    [[nodiscard]] QColor accent() const { return m_accent; }

    static constexpr qreal kRimWidth = 1.2;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QColor m_accent;
    QBoxLayout* m_layout = nullptr;
    QWidget* m_child = nullptr;
    QPointer<ShadowLayer> m_glow;
};

} // namespace dadav
