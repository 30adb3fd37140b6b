// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace dadav {

struct SnackBarRequest {
    // A bar with this duration stays until the member dismisses it or uses its action.
    static constexpr std::chrono::milliseconds kUntilDismissed = std::chrono::milliseconds::max();

    QString text;
    std::chrono::milliseconds duration = std::chrono::seconds(4);
    // With a label, the bar offers one action; pressing it runs `onAction` once and dismisses the bar.
    std::optional<QString> actionLabel;
    std::function<void()> onAction;
    // A failure's bar, on the error colour.
    bool error = false;
};

// Shows `request` in the snack bar of the window that holds `anyWidgetInWindow`, after the ones
// already waiting there. A request from no widget (its window gone) is dropped.
void showSnackBar(QWidget* anyWidgetInWindow, SnackBarRequest request);

// The one snack bar of a window: a themed bar floating above the bottom edge, showing its queued
// requests one at a time. A bar that stays until dismissed carries a close button (key
// "snackBarClose"), so that it never holds the queue for good. Made on first use as a child of the window, it
// goes with the window.
class SnackBarHost final : public QWidget {
    Q_OBJECT
public:
    // The window's host, made when it has none yet; none for no widget.
    [[nodiscard]] static SnackBarHost* of(QWidget* anyWidgetInWindow);
    // The window's host when it has one.
    [[nodiscard]] static SnackBarHost* find(QWidget* anyWidgetInWindow);

    void enqueue(SnackBarRequest request);
    // Hides the bar shown now; the next waiting request follows.
    void dismiss();

    [[nodiscard]] bool isShowing() const { return m_current.has_value(); }
    [[nodiscard]] QString currentText() const;
    [[nodiscard]] bool currentIsError() const { return m_current && m_current->error; }
    [[nodiscard]] std::size_t waiting() const { return m_queue.size(); }

    static constexpr int kMaxWidth = 560;

Q_SIGNALS:
    void snackBarShown(const QString& text);
    void snackBarDismissed(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit SnackBarHost(QWidget& window);
    void showNext();
    void place();
    void runAction();

    std::deque<SnackBarRequest> m_queue;
    std::optional<SnackBarRequest> m_current;
    QLabel* m_text = nullptr;
    QPushButton* m_action = nullptr;
    QPushButton* m_close = nullptr;
    QTimer* m_timer = nullptr;
};

} // namespace dadav
