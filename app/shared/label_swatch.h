// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife_label.h"

#include <QAbstractButton>
#include <QColor>

namespace dadav {

// One label-palette colour as a 22-pixel circle; the chosen one wears a 2-pixel light ring, the
// focused one an accent ring. Read out as "Colour <key>"; `key` is its object name.
class LabelSwatch final : public QAbstractButton {
    Q_OBJECT

public:
    LabelSwatch(const LabelColor& colour, const QString& key, QWidget* parent = nullptr);

    static constexpr int kSize = 22;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
};

} // namespace dadav
