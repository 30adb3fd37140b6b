// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the show screens share: the window's router and haptics, buttons in the app's looks, and the
// outside link.

#include "features/shows/shows_haptics.h"
#include "shared/dadav_browser.h"
#include "shared/icons.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace dadav {

class ProviderContainer;

void showsPush(ProviderContainer& container, const QString& location);
void showsGo(ProviderContainer& container, const QString& location);
void showsBack(ProviderContainer& container);

// A button named and read out by `key` and `label`; `variant` is the theme's ("outlined", "text",
// "" for filled); `colour` tints the text and icon of a text button.
[[nodiscard]] QPushButton* showsButton(const QString& key, const QString& label, Icon icon,
                                       const QString& variant, QWidget* parent);
void tintShowsButton(QPushButton& button, const QColor& colour, Icon icon);

// A one-line field named `key`, read out as `label`, with `hint` shown while it is empty.
[[nodiscard]] QLineEdit* showsLineField(const QString& key, const QString& label, const QString& hint,
                                        QWidget* parent);
// `field` under its small muted caption; the caption names the field for assistive tools.
[[nodiscard]] QVBoxLayout* showsLabelled(const QString& label, QWidget* field, QWidget* parent);
// The form's error line in red, hidden while there is none.
[[nodiscard]] QLabel* showsErrorLine(const QString& key, QWidget* parent);
void showShowsError(QLabel& line, const std::optional<QString>& error);

// "Delete listing?" over `context`: true for "Delete", false for "Cancel", a dismissal or a page gone.
[[nodiscard]] QCoro::Task<bool> confirmListingDeletion(QPointer<QWidget> context);

// Opens `link` when it is an http or https address with a host, after a selection haptic; anything
// else does nothing.
void openShowsLink(ProviderContainer& container, const QString& link, const UrlOpener& opener);

} // namespace dadav
