// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace dadav {

// Makes the shared widgets that act as buttons read as buttons to assistive technology: a `Chip`
// is a check box whose "Toggle" action is a click (so the screen's handler runs, as for a mouse
// click, Space or Enter), and a `GlassPanel` with a tap handler is a button whose "Press" action
// taps it. Installed once per process; the widgets' constructors call it.
void installAccessibleButtons();

} // namespace dadav
