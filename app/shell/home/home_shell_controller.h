// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/backend/auth_session.h"
#include "core/offline/offline_access_controller.h"
#include "core/state/async_value.h"
#include "desktop/capture/desktop_capture.h"
#include "features/inbox/inbox_repository.h"
#include "features/profile/profile_records.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace dadav {

class ProviderContainer;
class Router;
struct VaultMutation;

// What the offline banner is made of.
struct OfflineBannerInput {
    bool online = true;
    std::optional<int> pendingCount; // writes waiting in the outbox; none when not known
    std::optional<QString> readError;
    OfflineAccessState offlineAccess;
    bool syncRunning = false;
    std::optional<QString> lastFlushFailure; // the first failure of the last flush
};

// What the offline banner shows.
struct OfflineBannerView {
    bool offline = false;              // a struck-out cloud; a clock while online
    std::optional<QString> statusLine; // only while offline
    QStringList lines;                 // below the status line, in order
    bool review = false;               // "Review"
    bool retry = false;                // "Retry", or a disabled "Syncing…" while a sync runs
    bool syncing = false;
    friend bool operator==(const OfflineBannerView&, const OfflineBannerView&) = default;
};

inline const QString kOutboxReadError =
    QStringLiteral("Saved changes could not be read. They are still stored on this device.");

// Whether the banner stands above the content: offline, or online with writes waiting or an outbox
// that cannot be read.
[[nodiscard]] bool offlineBannerShown(const OfflineBannerInput& input);
[[nodiscard]] OfflineBannerView offlineBannerView(const OfflineBannerInput& input, const Clock& clock);

// The outbox as the banner counts it: the number of queued writes, none while it loads, and the
// read error when it failed. A refresh keeps the outcome it had, so Retry does not make the banner
// blink.
struct OutboxCount {
    std::optional<int> pending;
    std::optional<QString> readError;
};
[[nodiscard]] OutboxCount outboxCount(const AsyncValue<std::vector<VaultMutation>>& outbox);

// The profile row only while it belongs to the signed-in member: after an account change the
// previous member's row may still be there until the new one arrives.
[[nodiscard]] std::optional<Me> profileRowFor(const AsyncValue<std::optional<Me>>& me,
                                              const std::optional<AuthUser>& user);
// Display name, else handle, else the user's e-mail, else phone, else "Account".
[[nodiscard]] QString accountNameFor(const std::optional<Me>& row, const std::optional<AuthUser>& user);
// The uploaded avatar when the row says so, else the identicon of the row's e-mail hash at the
// Gravatar service `gravatarBase` (the configured one), else none.
[[nodiscard]] std::optional<QString> avatarAddressFor(const std::optional<Me>& row,
                                                      const QString& gravatarBase);

// What the home shell hands its frame.
struct HomeShellState {
    bool bannerShown = false;
    OfflineBannerView banner;
    int unreadConversations = 0; // 0 while offline
    int inboxTotal = 0;
    std::optional<QString> avatarUrl;
    std::optional<int> creditBalance;
    QString accountName = QStringLiteral("Account");
    bool isAdmin = false;
    bool shortcutOn = false; // the snipe hot key is registered for the signed-in member
    friend bool operator==(const HomeShellState&, const HomeShellState&) = default;
};

// A sync notice for the member, shown as a snack bar.
struct ShellNotice {
    QString text;
    // None: the bar stays until the member dismisses it or uses its action.
    std::optional<std::chrono::milliseconds> duration = std::chrono::seconds(4);
    bool opensLoans = false; // with the action "Open loans"
};

// The home shell without its widgets: follows what the frame and the banner show, turns the sync's
// notices into notices, owns the snipe hot key for the signed-in member and the foreground
// refresh. Lives as long as the shell.
class HomeShellController final : public QObject {
    Q_OBJECT

public:
    struct Services {
        // Empty: setDesktopVazezShortcutHandler on this window's host channels.
        std::function<QCoro::Task<bool>(VazezShortcutHandler)> setShortcutHandler;
        const Clock* clock = &Clock::system();
    };

    HomeShellController(ProviderContainer& container, Router& router, Services services,
                        QObject* parent = nullptr);
    HomeShellController(ProviderContainer& container, Router& router, QObject* parent = nullptr)
        : HomeShellController(container, router, Services{}, parent) {}
    // Clears the host's hot-key handler.
    ~HomeShellController() override;

    [[nodiscard]] const HomeShellState& state() const { return m_state; }
    [[nodiscard]] ProviderContainer& container() const { return m_container; }
    // Incremented for every hot-key press that navigates.
    [[nodiscard]] int captureNumber() const { return m_captureNumber; }

    // The banner's Retry: a fresh connectivity check, a fresh read of the outbox and a new sync.
    void retry();
    void openLoans();
    void appResumed();
    void appPaused();
    [[nodiscard]] QCoro::Task<void> signOut();

Q_SIGNALS:
    void stateChanged();
    void noticeRaised(const ShellNotice& notice);

private:
    // Starts following what the first frame does not show, once it is out.
    void follow();
    void recompute();
    void listenToNotice(const StateProvider<int>& counter, ShellNotice notice);
    QCoro::Task<void> syncShortcut(std::optional<QString> member);
    void hotKeyPressed(const QString& member);
    void handBadgeCount();

    ProviderContainer& m_container;
    Router& m_router;
    Services m_services;
    HomeShellState m_state;
    std::optional<QString> m_shortcutMember;
    bool m_following = false;
    bool m_shortcutOn = false;
    bool m_captureBusy = false;
    int m_captureNumber = 0;
};

} // namespace dadav
