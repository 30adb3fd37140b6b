// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/welcome_controller.h"

#include "core/async/detached.h"
#include "core/backend/session_providers.h"
#include "core/platform/haptics.h"
#include "features/profile/profile_providers.h"

namespace dadav {

WelcomeController::WelcomeController(ProviderContainer& container, std::optional<QString> next)
    : m_container(container)
    , m_next(std::move(next)) {}

QCoro::Task<WelcomeOutcome> WelcomeController::accept() {
    if (m_busy)
        co_return WelcomeOutcome{};
    const std::optional<AuthUser> user = m_container.read(currentUserProvider);
    const QString destination =
        entryDestination(m_next, user ? std::optional<Json>(user->userMetadata) : std::nullopt);
    const std::shared_ptr<Haptics> haptics = m_container.read(hapticsProvider);
    // No co_await stands between the m_busy check and this line, so two calls on one thread cannot
    // both get through.
    m_busy = true;
    WelcomeOutcome outcome;
    try {
        co_await m_container.read(profileRepositoryProvider)->acceptTerms();
        m_container.invalidate(meProvider);
        const std::optional<Me> me = co_await m_container.future(meProvider);
        if (!me || !me->acceptedCurrentTerms())
            throw StateError(kAppOutOfDate);
        haptics->heavyImpact();
        outcome.destination = destination;
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    if (outcome.failure) {
        runDetached(haptics->error(), QStringLiteral("error haptic failed"));
        m_busy = false;
    }
    co_return outcome;
}

} // namespace dadav
