// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The haptics the board's controllers play, from the window's haptics (none in a bare container).

namespace dadav {

class ProviderContainer;

void caseSelection(ProviderContainer& container);
void caseMediumImpact(ProviderContainer& container);
void caseHeavyImpact(ProviderContainer& container);
// Run detached: the pattern outlives the controller that asked for it.
void caseErrorHaptic(ProviderContainer& container);

} // namespace dadav
