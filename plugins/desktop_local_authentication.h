// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/platform/local_authentication.h"
#include "core/state/provider.h"

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace dadav {

// The polkit action that confirms the member at this desktop: its policy
// (plugins/app.dadav.desktop.policy) asks the member's own password (auth_self) every time and
// grants nothing else.
inline const QString kUnlockAction = QStringLiteral("app.dadav.desktop.unlock");

inline const QString kNoLocalAuthentication =
    QStringLiteral("This desktop has neither a password prompt nor an enrolled fingerprint to confirm you.");

// The desktop's own ways to confirm the member, on the system bus: the session's polkit agent,
// asked for kUnlockAction (the member's password; on desktops whose login takes a fingerprint, the
// agent's prompt takes it too), and otherwise fprintd's reader where the member has a finger
// enrolled. Available when either can answer.
class DesktopLocalAuthentication final : public LocalAuthentication {
public:
    struct Options {
        QString action = kUnlockAction;
        // fprintd waits for a finger for good; past this the prompt counts as not confirmed.
        Clock::Duration fingerprintLimit = std::chrono::seconds(30);
    };

    DesktopLocalAuthentication(QDBusConnection systemBus, Clock& clock, Options options);
    DesktopLocalAuthentication(QDBusConnection systemBus, Clock& clock);
    // On the system bus, connected at the first question rather than with the window.
    explicit DesktopLocalAuthentication(Clock& clock);

    QCoro::Task<bool> isDeviceSupported() override;
    // `reason` is not shown: the agent shows the action's own message, from its policy.
    // Throws LocalAuthenticationError: kNoLocalAuthentication when nothing can ask, or the reader's
    // own failure (busy, unplugged).
    QCoro::Task<bool> authenticate(QString reason) override;

private:
    enum class PolkitAnswer { Confirmed, Refused, NoPrompt, Unusable };

    [[nodiscard]] QCoro::Task<PolkitAnswer> checkAuthorization(bool interactive);
    // The object path of the default fingerprint reader when the member has a finger enrolled on it.
    [[nodiscard]] QCoro::Task<std::optional<QString>> enrolledReader();
    [[nodiscard]] QCoro::Task<bool> verifyFingerprint(QString device);

    [[nodiscard]] QDBusConnection bus();

    std::optional<QDBusConnection> m_bus;
    Clock& m_clock;
    Options m_options;
};

// The window's local authentication on the system bus (tests override it with a
// FakeLocalAuthentication).
extern const Provider<std::shared_ptr<LocalAuthentication>> localAuthenticationProvider;

} // namespace dadav
