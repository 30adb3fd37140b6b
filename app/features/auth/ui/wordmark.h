// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QFont;
class QPainter;
class QPointF;
class QString;

namespace dadav {

// Paints `text` with its baseline starting at `origin`, filled with the diagonal accent gradient
// across the text's own box: the wordmark's look, for the sign-in mark and the lock screen's.
void paintAccentText(QPainter& painter, const QPointF& origin, const QFont& font, const QString& text);

// "DADAV" in the display face, large and widely spaced, painted with the diagonal accent gradient
// (cyan, blue, violet from the top left to the bottom right).
class Wordmark final : public QWidget {
    Q_OBJECT
public:
    explicit Wordmark(QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace dadav
