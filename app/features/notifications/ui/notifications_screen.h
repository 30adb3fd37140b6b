// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace dadav {

class ErrorState;
class NotificationsController;
class ProviderContainer;
class ToggleSwitch;

// The settings page "Notifications": this computer's desktop alerts and the account-level e-mail and
// text alerts. Renders NotificationsController's state and forwards the switches to it.
// Keys: "notifications_progress", "notifications_content", "notifications_desktop_switch",
// "notifications_desktop_subtitle", "notifications_account_progress", "notifications_account_error",
// "notifications_signed_out", "notifications_channel_switch".
class NotificationsScreen final : public QWidget {
    Q_OBJECT

public:
    explicit NotificationsScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~NotificationsScreen() override;

    [[nodiscard]] NotificationsController& controller() const { return *m_controller; }

private:
    void render();
    void renderAccount();

    ProviderContainer& m_container;
    NotificationsController* m_controller = nullptr;
    QStackedWidget* m_pages = nullptr;
    ToggleSwitch* m_desktopSwitch = nullptr;
    QLabel* m_desktopSubtitle = nullptr;
    QWidget* m_accountProgress = nullptr;
    QWidget* m_accountErrorSlot = nullptr;
    QPointer<ErrorState> m_accountError;
    QWidget* m_signedOut = nullptr;
    QWidget* m_channels = nullptr;
    ToggleSwitch* m_channelSwitch = nullptr;
};

} // namespace dadav
