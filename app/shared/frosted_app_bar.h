// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QHBoxLayout;
class QToolButton;

namespace dadav {

// The space a page keeps free at its top under the frosted app bar: the system's top inset (none
// in a desktop window) plus the bar's height.
[[nodiscard]] int kTopBarInset(const QWidget& page);

// The app bar over full-screen pages: a back control (implied by default), the title in the title
// style, optional actions on the right, over a translucent near-black tint so that what scrolls
// beneath shows through. Place it over the top of the page; the page keeps kTopBarInset free.
class FrostedAppBar final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QList<QWidget*> actions;
        bool automaticallyImplyLeading = true;
        QWidget* leading = nullptr;
    };

    explicit FrostedAppBar(const QString& title, QWidget* parent = nullptr);
    FrostedAppBar(const QString& title, Options options, QWidget* parent = nullptr);

    static constexpr int kHeight = 56;

    void setTitle(const QString& title);
    [[nodiscard]] QString title() const;

Q_SIGNALS:
    // The implied back control was pressed.
    void backRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title = nullptr;
};

} // namespace dadav
