// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The small pieces the eBay panels and sheets share: a line of text in one of the three tones, the
// badge, and the opener of outside addresses.

#include <QLabel>
#include <QString>

#include <exception>

class QPushButton;
class QWidget;

namespace dadav {

enum class EbayTone { Plain, Muted, Success, Warning, Error };

// A word-wrapped line in `tone`, with `key` as its object name.
[[nodiscard]] QLabel* ebayLine(const QString& key, const QString& text, EbayTone tone, QWidget* parent);
void setEbayTone(QLabel& label, EbayTone tone);
// A badge: the text in upper case, small and monospaced, tinted.
[[nodiscard]] QLabel* ebayBadge(const QString& key, const QString& text, bool muted, QWidget* parent);
// A button with `key` and its text as accessible name, in the theme's `variant` (none: filled).
[[nodiscard]] QPushButton* ebayButton(const QString& key, const QString& text, const char* variant,
                                      QWidget* parent);
// A failure as the member reads it: the web API's message, else `fallback`.
[[nodiscard]] QString ebayFailureText(const std::exception_ptr& error, const QString& fallback);

} // namespace dadav
