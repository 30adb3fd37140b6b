// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace dadav {

// The words of a control's text, for its accessible name: the symbols and pictographs drawn as
// icons ("\u25A6", "\u2192", an emoji) left out and the blanks around them closed up, so that "\u25A6  Cards"
// reads "Cards". Units that read as words (\u00b0, \u00d7) stay.
[[nodiscard]] QString accessibleWords(const QString& text);

// Makes the shared widgets that act as buttons read as buttons to assistive technology: a `Chip`
// is a check box whose "Toggle" action is a click (so the screen's handler runs, as for a mouse
// click, Space or Enter), and a `GlassPanel` with a tap handler is a button whose "Press" action
// taps it. Installed once per process; the widgets' constructors call it.
void installAccessibleButtons();

} // namespace dadav
