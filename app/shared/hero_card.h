// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/theme/theme.h"
#include "shared/painted_frame.h"

namespace dadav {

// The headline card: a cyan-to-violet rim lit by the accent's glow, a dark inner face with a soft
// circle of the accent in its top-right corner, the child inside the inner margin.
class HeroCard final : public PaintedFrame {
    Q_OBJECT
public:
    explicit HeroCard(QWidget* parent = nullptr);
    // `accent`: the cyan accent, or the amber one where the card carries a warning.
    HeroCard(QColor accent, int margin, QWidget* parent = nullptr);

    [[nodiscard]] QColor accent() const { return m_accent; }

    static constexpr qreal kRimWidth = 1.2;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_accent;
};

} // namespace dadav
