// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window's haptics as the show screens and their controllers play them; nothing without one.

namespace dadav {

class ProviderContainer;

void showsSelection(ProviderContainer& container);
void showsMediumImpact(ProviderContainer& container);
void showsHeavyImpact(ProviderContainer& container);
// The failed action's pattern, run detached.
void showsErrorHaptic(ProviderContainer& container);

} // namespace dadav
