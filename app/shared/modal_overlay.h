// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;

namespace dadav {

// What a modal sheet or dialog ended with: the value it was finished with, or none when it was
// dismissed (Escape, a tap on the scrim, its window closed).
using ModalResult = std::optional<QVariant>;

// The base of the in-window modals: a scrim over the whole window that takes every tap and key
// beneath, keeps the focus inside, closes on Escape and on a tap outside its panel, and hands its
// result to a callback and to any number of awaiters. Once finished it leaves the window at once and
// is deleted on a later turn of the event loop, so a snack bar that follows a result is shown from
// the screen, not from the modal's content.
class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    // The result, for co_await.
    [[nodiscard]] SharedFuture<ModalResult> result() const { return m_result.future(); }
    void onFinished(std::function<void(const ModalResult&)> callback);

    void finish(QVariant value);
    void dismiss();
    [[nodiscard]] bool isFinished() const { return m_result.isCompleted(); }

    // The modal whose panel holds `widget`, for content that finishes its own sheet.
    [[nodiscard]] static ModalOverlay* of(QWidget* widget);

    ~ModalOverlay() override;

Q_SIGNALS:
    void finished(const QVariant& value, bool dismissed);

protected:
    ModalOverlay(QWidget& window, const QString& key);

    // The panel the overlay lays out over the scrim; a tap outside it dismisses.
    void setPanel(QWidget* panel);
    [[nodiscard]] QWidget* panel() const { return m_panel; }
    // Whether a tap on the scrim beside the panel dismisses (the default).
    void setDismissOnTapOutside(bool dismiss) { m_dismissOnTapOutside = dismiss; }
    // Places the panel for the overlay's current size.
    virtual void placePanel() = 0;
    // Enter, unless a control took it.
    virtual void accept() {}
    // The control that has the focus when the modal opens; none for the panel's first control.
    [[nodiscard]] virtual QWidget* initialFocus() const { return nullptr; }
    // Shows the overlay over its window and gives the focus to the panel's first control.
    void open();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void settle(ModalResult result);

    QWidget* m_panel = nullptr;
    bool m_dismissOnTapOutside = true;
    QPointer<QWidget> m_focusBefore;
    Completer<ModalResult> m_result;
    std::vector<std::function<void(const ModalResult&)>> m_callbacks;
};

} // namespace dadav
