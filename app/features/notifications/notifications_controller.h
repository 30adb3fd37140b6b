// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>

namespace dadav {

class DesktopNotifications;
class Haptics;
class ProfileRepository;
class ProviderContainer;

inline const QString kDesktopAlertsPermissionMessage =
    QStringLiteral("Could not turn on desktop alerts. Check DADAV's notification permission in system "
                   "Settings and try again.");
inline const QString kChannelUpdateFailedMessage =
    QStringLiteral("Couldn't update that notification setting. Please try again.");
// How long the page's messages stay.
inline constexpr std::chrono::milliseconds kNotificationsSnackDuration{4000};

// What the notifications page shows.
struct NotificationsState {
    // The account-level part, from the member's profile row.
    enum class Account { Loading, Failed, SignedOut, Ready };

    // The desktop-alert state has been read once.
    bool loaded = false;
    bool desktopAlertsOn = false;
    // A change of the desktop alerts is under way.
    bool desktopBusy = false;
    // The e-mail and text choice has been copied from the profile row, or made by the member; later
    // rows do not overwrite it.
    bool channelsTakenOver = false;
    bool emailAndTextAlerts = true;
    // A change of the account-level choice is under way.
    bool channelBusy = false;
    Account account = Account::Loading;
    // Why the profile row could not be read (Account::Failed).
    std::exception_ptr accountError;
};

// The notifications page without its widgets: the desktop alerts of this computer and the
// account-level e-mail and text alerts. Results that arrive after the controller is gone (the page
// closed) are dropped; the haptics and the server call still finish.
class NotificationsController final : public QObject {
    Q_OBJECT

public:
    // Follows the member's profile row at once; `container` must outlive the controller.
    explicit NotificationsController(ProviderContainer& container, QObject* parent = nullptr);
    ~NotificationsController() override;

    [[nodiscard]] const NotificationsState& state() const { return m_state; }

    // Reads whether desktop alerts are on for the signed-in member.
    QCoro::Task<void> load();
    // The app became active again: the member may have changed the alerts elsewhere.
    void appBecameActive();
    // The "Desktop alerts" switch. A failure to turn them off propagates after the busy flag clears.
    QCoro::Task<void> toggleDesktop(bool on);
    // The "Email & text alerts" switch; ignored while a change is under way.
    QCoro::Task<void> toggleChannel(bool on);
    // Reads the profile row again after it failed.
    void retryAccount();

Q_SIGNALS:
    void stateChanged();
    void snackBarRequested(const QString& text, std::chrono::milliseconds duration);

private:
    template <typename F>
    void change(F&& edit);

    ProviderContainer& m_container;
    std::shared_ptr<DesktopNotifications> m_desktop;
    std::shared_ptr<ProfileRepository> m_profile;
    std::shared_ptr<Haptics> m_haptics;
    NotificationsState m_state;
    // Each load and each desktop change takes a number; a load applies its answer only while its
    // number is the latest, so a slow read never undoes a newer one or a change.
    std::uint64_t m_desktopSequence = 0;
};

} // namespace dadav
