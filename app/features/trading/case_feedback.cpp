// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/trading/case_feedback.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"

namespace dadav {

// Plays the board's haptics by looking up the haptics object in the container on each call; the
// empty fallback makes the call a silent no-op where none is provided.
void caseSelection(ProviderContainer& container) {
    if (const auto haptics = readOr(container, hapticsProvider, {}))
        haptics->selectionClick();
}

void caseMediumImpact(ProviderContainer& container) {
    if (const auto haptics = readOr(container, hapticsProvider, {}))
        haptics->mediumImpact();
}

void caseHeavyImpact(ProviderContainer& container) {
    if (const auto haptics = readOr(container, hapticsProvider, {}))
        haptics->heavyImpact();
}

void caseErrorHaptic(ProviderContainer& container) {
    // Unlike the other three, error() yields work that must be driven after this call returns, so
    // it is handed over with a label.
    if (const auto haptics = readOr(container, hapticsProvider, {}))
        runDetached(haptics->error(), QStringLiteral("Case error haptic"));
}

} // namespace dadav
