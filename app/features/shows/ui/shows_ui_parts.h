// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the show screens share: the window's router and haptics, buttons in the app's looks, and the
// outside link.

#include "shared/dadav_browser.h"
#include "shared/icons.h"

#include <QString>

class QPushButton;
class QWidget;

namespace dadav {

class ProviderContainer;

void showsPush(ProviderContainer& container, const QString& location);
void showsGo(ProviderContainer& container, const QString& location);
void showsBack(ProviderContainer& container);
void showsSelection(ProviderContainer& container);
void showsErrorHaptic(ProviderContainer& container);

// A button named and read out by `key` and `label`; `variant` is the theme's ("outlined", "text",
// "" for filled); `colour` tints the text and icon of a text button.
[[nodiscard]] QPushButton* showsButton(const QString& key, const QString& label, Icon icon,
                                       const QString& variant, QWidget* parent);
void tintShowsButton(QPushButton& button, const QColor& colour, Icon icon);

// Opens `link` when it is an http or https address with a host, after a selection haptic; anything
// else does nothing.
void openShowsLink(ProviderContainer& container, const QString& link, const UrlOpener& opener);

} // namespace dadav
