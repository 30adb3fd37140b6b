// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QEvent>
#include <QList>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QHBoxLayout;
class QToolButton;

namespace dadav {

// The space a page keeps free at its top under the frosted app bar: the system's top inset (none
// in a desktop window) plus the bar's height.
[[nodiscard]] int kTopBarInset(const QWidget& page);

// What a page's back control sends up its widget tree: the view that shows the router's pages
// takes it and goes back one page (or to its home when there is none to go back to). Sent
// unaccepted; whoever takes it accepts it.
class PageBackEvent final : public QEvent {
public:
    PageBackEvent();
    [[nodiscard]] static QEvent::Type eventType();
};

// Sends a PageBackEvent from `from` to each of its ancestors in turn until one accepts it; answers
// whether one did.
bool requestPageBack(QWidget& from);

// The app bar over full-screen pages: a back control (implied by default), the title in the title
// style, optional actions on the right, over a translucent near-black tint so that what scrolls
// beneath shows through. Place it over the top of the page; the page keeps kTopBarInset free.
// The implied back control goes back through the router's view (requestPageBack), so that every
// page's back works; a screen whose back does something else connects to backRequested, which
// then replaces that default.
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
    // The implied back control ("appBarBack"), or none.
    [[nodiscard]] QAbstractButton* backButton() const;

Q_SIGNALS:
    // The implied back control was pressed; connecting to it replaces the default back.
    void backRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void goBack();

    QLabel* m_title = nullptr;
    QToolButton* m_back = nullptr;
};

} // namespace dadav
