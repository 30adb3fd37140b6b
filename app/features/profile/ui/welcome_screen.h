// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <memory>
#include <optional>

class QPushButton;
class QProgressBar;

namespace dadav {

class ProviderContainer;
class WelcomeController;

// The terms welcome gate: shown to a member who has not accepted this app's terms. "I agree" accepts
// them and, once the profile shows it, asks to go to where the member was heading (`next`, when it
// is a safe in-app place) or to their home. Keys: "welcome_terms_link", "welcome_privacy_link",
// "welcome_accept_button", "welcome_accept_progress".
class WelcomeScreen final : public QWidget {
    Q_OBJECT

public:
    WelcomeScreen(ProviderContainer& container, std::optional<QString> next, QWidget* parent = nullptr);
    ~WelcomeScreen() override;

    [[nodiscard]] WelcomeController& controller() const { return *m_controller; }

Q_SIGNALS:
    // Where the accepted member goes; the router connects it.
    void enter(const QString& destination);

private:
    void accept();
    void renderBusy();

    // Shared with a running acceptance, which may outlive the screen.
    std::shared_ptr<WelcomeController> m_controller;
    QPushButton* m_accept = nullptr;
    QProgressBar* m_progress = nullptr;
};

} // namespace dadav
