// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>
#include <optional>

namespace dadav {

class ProviderContainer;

inline const QString kAcceptTermsFailed =
    QStringLiteral("Couldn't accept the terms. Please try again or update the app.");
inline const QString kAppOutOfDate = QStringLiteral("Your app is out of date — please update to continue.");

// What one press of "I agree" came to: where to go, or the failure to log (the screen shows
// kAcceptTermsFailed for every failure).
struct WelcomeOutcome {
    std::optional<QString> destination;
    std::exception_ptr failure;
};

// The terms welcome gate's accept action, without a window: the destination is fixed from `next`
// and the signed-in user's metadata before anything is sent; the terms are accepted, the profile
// read again, and the member enters only when the row now shows this app's terms version.
class WelcomeController final {
public:
    // `safeNext` is the gate's `next` after the route table's safety check.
    WelcomeController(ProviderContainer& container, std::optional<QString> safeNext);

    [[nodiscard]] bool busy() const { return m_busy; }
    // Does nothing (answers no destination and no failure) while an acceptance runs. On success busy
    // stays set, as the screen is about to leave.
    [[nodiscard]] QCoro::Task<WelcomeOutcome> accept();

private:
    ProviderContainer& m_container;
    std::optional<QString> m_next;
    bool m_busy = false;
};

} // namespace dadav
