// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QWidget>

namespace dadav {

// The decorative glow behind full-screen pages: two soft circles of `first` (top left, beyond the
// corner) and `second` (top right, beyond the edge). It fills its parent, stays under the parent's
// other children and takes no input.
class AmbientGlow final : public QWidget {
    Q_OBJECT
public:
    AmbientGlow(QColor first, QColor second, QWidget& parent);

    // The accent cyan and violet, which full-screen pages pass.
    [[nodiscard]] static QColor defaultFirst();
    [[nodiscard]] static QColor defaultSecond();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_first;
    QColor m_second;
};

} // namespace dadav
