// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/shows_haptics.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"

namespace dadav {

// Plays haptic feedback for the show screens, looking the haptics up on each call with an empty
// fallback, so a container without them turns the call into a no-op.
void showsSelection(ProviderContainer& container) {
    if (const auto haptics = readOr(container, hapticsProvider, {}))
        haptics->selectionClick();
}

void showsMediumImpact(ProviderContainer& container) {
    if (const auto haptics = readOr(container, hapticsProvider, {}))
        haptics->mediumImpact();
}

void showsHeavyImpact(ProviderContainer& container) {
    if (const auto haptics = readOr(container, hapticsProvider, {}))
        haptics->heavyImpact();
}

void showsErrorHaptic(ProviderContainer& container) {
    // The error pattern is a task, unlike the other three calls, so it runs detached and the
    // caller goes on without waiting.
    if (const auto haptics = readOr(container, hapticsProvider, {}))
        runDetached(haptics->error(), QStringLiteral("Shows error haptic"));
}

} // namespace dadav
