// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace dadav {

class BusySpinner;

// The lock screen: an opaque near-black surface with the ambient glow, a lock outline, the
// wordmark, "Locked" and the "Unlock" button, which turns into "Unlocking…" with a small
// progress ring, disabled, while a prompt is open. Key: "lock_overlay"; its button:
// "lock_unlock_button".
class LockOverlay final : public QWidget {
    Q_OBJECT

public:
    explicit LockOverlay(QWidget* parent = nullptr);

    void setAuthenticating(bool authenticating);
    [[nodiscard]] bool isAuthenticating() const { return m_authenticating; }
    // Takes the keyboard: the button, or the screen itself while the button is disabled.
    void focusLockScreen();

Q_SIGNALS:
    void unlockRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* m_button = nullptr;
    QLabel* m_icon = nullptr;
    BusySpinner* m_spinner = nullptr;
    QLabel* m_label = nullptr;
    bool m_authenticating = false;
};

} // namespace dadav
