// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/notifications/notifications_controller.h"

#include "core/async/detached.h"
#include "core/backend/session_providers.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "desktop/notifications/desktop_notifications.h"
#include "features/profile/profile_providers.h"

#include <QPointer>

#include <exception>
#include <optional>
#include <utility>

namespace dadav {

namespace {

// Played without waiting, so that the message follows the first impact at once; the haptics are
// kept until the pattern ends even if the page closes.
void playError(const std::shared_ptr<Haptics>& haptics) {
    runDetached([](std::shared_ptr<Haptics> h) -> QCoro::Task<void> { co_await h->error(); }(haptics),
                QStringLiteral("error haptic failed"));
}

} // namespace

NotificationsController::NotificationsController(ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_desktop(container.read(desktopNotificationsProvider))
    , m_profile(container.read(profileRepositoryProvider))
    , m_haptics(container.read(hapticsProvider)) {
    container.listen(this, meProvider,
                     [this](const auto&, const AsyncValue<std::optional<Me>>& me) {
                         change([&](NotificationsState& s) {
                             s.accountError = nullptr;
                             if (me.isError()) {
                                 s.account = NotificationsState::Account::Failed;
                                 s.accountError = me.error();
                             } else if (!me.hasValue()) {
                                 // First read, or a retry after a failure: nothing to show but progress.
                                 s.account = NotificationsState::Account::Loading;
                             } else if (const std::optional<Me>& row = *me.valueOrNull(); !row) {
                                 s.account = NotificationsState::Account::SignedOut;
                             } else {
                                 s.account = NotificationsState::Account::Ready;
                                 if (!s.channelsTakenOver) {
                                     s.emailAndTextAlerts = row->notifEmail();
                                     s.channelsTakenOver = true;
                                 }
                             }
                         });
                     },
                     {.fireImmediately = true});
}

NotificationsController::~NotificationsController() = default;

template <typename F>
void NotificationsController::change(F&& edit) {
    std::forward<F>(edit)(m_state);
    Q_EMIT stateChanged();
}

QCoro::Task<void> NotificationsController::load() {
    QPointer<NotificationsController> self(this);
    const std::uint64_t sequence = ++m_desktopSequence;
    const std::shared_ptr<DesktopNotifications> desktop = m_desktop;
    const std::optional<QString> member = m_container.read(currentUserIdProvider);
    // The service follows the member the root view moved it to; before that it reads off.
    const bool on = desktop->userId() == member && co_await desktop->isEnabled();
    if (!self || sequence != m_desktopSequence)
        co_return;
    // The answer was for a member who is no longer signed in: ask again for the one who is.
    if (m_container.read(currentUserIdProvider) != member) {
        co_await load();
        co_return;
    }
    change([&](NotificationsState& s) {
        s.desktopAlertsOn = on;
        s.loaded = true;
    });
}

void NotificationsController::appBecameActive() {
    if (m_state.desktopBusy)
        return;
    runDetached(load(), QStringLiteral("desktop alerts state check failed"));
}

QCoro::Task<void> NotificationsController::toggleDesktop(bool on) {
    if (m_state.desktopBusy)
        co_return;
    QPointer<NotificationsController> self(this);
    ++m_desktopSequence;
    const std::shared_ptr<DesktopNotifications> desktop = m_desktop;
    const std::shared_ptr<Haptics> haptics = m_haptics;
    change([](NotificationsState& s) { s.desktopBusy = true; });
    std::exception_ptr failure;
    try {
        if (on) {
            if (!co_await desktop->enable()) {
                playError(haptics);
                if (self) {
                    change([](NotificationsState& s) {
                        s.desktopAlertsOn = false;
                        s.desktopBusy = false;
                    });
                    Q_EMIT snackBarRequested(kDesktopAlertsPermissionMessage, kNotificationsSnackDuration);
                }
                co_return;
            }
            haptics->mediumImpact();
        } else {
            co_await desktop->disable();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        change([&](NotificationsState& s) {
            if (!failure)
                s.desktopAlertsOn = on;
            s.desktopBusy = false;
        });
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> NotificationsController::toggleChannel(bool on) {
    if (m_state.channelBusy)
        co_return;
    QPointer<NotificationsController> self(this);
    const std::shared_ptr<ProfileRepository> profile = m_profile;
    const std::shared_ptr<Haptics> haptics = m_haptics;
    const bool previous = m_state.emailAndTextAlerts;
    haptics->selectionClick();
    change([&](NotificationsState& s) {
        s.emailAndTextAlerts = on;
        // The member's own choice now: a profile row that arrives later must not undo it.
        s.channelsTakenOver = true;
        s.channelBusy = true;
    });
    std::exception_ptr error;
    try {
        // The repository has the profile row read again once the server took the choice.
        co_await profile->setNotificationChannels(on);
        haptics->mediumImpact();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        logUiError(QStringLiteral("Update notification channel failed"), error);
        playError(haptics);
        if (self) {
            change([&](NotificationsState& s) { s.emailAndTextAlerts = previous; });
            Q_EMIT snackBarRequested(kChannelUpdateFailedMessage, kNotificationsSnackDuration);
        }
    }
    if (self)
        change([](NotificationsState& s) { s.channelBusy = false; });
}

void NotificationsController::retryAccount() {
    m_container.invalidate(meProvider);
}

} // namespace dadav
