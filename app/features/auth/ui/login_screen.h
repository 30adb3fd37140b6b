// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace dadav {

class AuthRepository;
class BusyButton;
class ChannelToggle;
class Haptics;
class LoginController;

// The sign-in screen: a one-time code by e-mail or text message, typed back. It renders the
// controller's state and forwards input; it never navigates (the session change does). Without a
// repository it says that the backend is not configured.
class LoginScreen final : public QWidget {
    Q_OBJECT
public:
    LoginScreen(std::shared_ptr<AuthRepository> repository, std::shared_ptr<Haptics> haptics,
                QWidget* parent = nullptr);
    ~LoginScreen() override;

    [[nodiscard]] LoginController& controller() const { return *m_controller; }

    // The column's widest.
    static constexpr int kColumnWidth = 420;

protected:
    // The stage's field takes the typing once the screen is first shown.
    void showEvent(QShowEvent* event) override;

private:
    void render();

    LoginController* m_controller;
    ChannelToggle* m_channel;
    QLineEdit* m_contact;
    QAction* m_mailIcon;
    QAction* m_messageIcon;
    BusyButton* m_send;
    QWidget* m_signInStage;
    QWidget* m_codeStage;
    QLabel* m_sentTo;
    QLineEdit* m_code;
    BusyButton* m_verify;
    QPushButton* m_useDifferentContact;
    QLabel* m_keyringWait;
    QLabel* m_error;
    bool m_shownCodeStage = false;
    bool m_focusedOnce = false;
};

} // namespace dadav
