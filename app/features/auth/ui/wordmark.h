// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace dadav {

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
