// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QApplication;

namespace dadav::theme {

// How the standard controls behave everywhere in the app, for every form and page, those built
// later included; one event filter on the application does it (applyAppTheme installs it, once):
// - Combo boxes, spin boxes (dates included) and sliders take the mouse wheel only while they have
//   the focus. They get the focus from a click or Tab, never from the wheel; over an unfocused one
//   inside a scrolling page the wheel scrolls the page, so that scrolling a form never changes
//   what it holds.
// - A text is shown as written: Qt reads "&" in the texts of buttons, actions (menus) and tabs as
//   the mark of a keyboard mnemonic, and this app has none, so each single "&" there is doubled
//   (a pair already reads as one "&"). Write those texts as the member reads them.
void installControlPolicies(QApplication& app);

// `text` with each single "&" doubled: the text that a button, action or tab shows as `text`.
[[nodiscard]] QString literalAmpersands(const QString& text);

} // namespace dadav::theme
