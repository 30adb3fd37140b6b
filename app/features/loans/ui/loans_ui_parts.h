// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLayout;
class QPushButton;
class QToolButton;
class QWidget;

namespace dadav {

class ProviderContainer;
struct LoanChoiceLoad;
class Router;

// The window's router, or none (a screen shown on its own in a test).
[[nodiscard]] std::shared_ptr<Router> loansRouter(ProviderContainer& container);

// The amber error line of the loan screens.
[[nodiscard]] QLabel* loanErrorLine(const QString& text, QWidget* parent, const QString& key);
// A push button named `key`, read out as its text; `filled` picks the accent fill.
[[nodiscard]] QPushButton* loanButton(const QString& text, const QString& key, bool filled, QWidget* parent);
// Takes every widget out of `layout` for good: hidden at once, its keys dropped (so that lookups by
// key see only what replaces it), deleted on a later turn (it may be inside the click that led here).
void retireLayoutWidgets(QLayout& layout);
// Fills a choice dropdown from `load` when its choices changed, with the hint of its state
// ("Loading…", "None available", "Choose one"), showing `selected` only when the list holds it.
void fillLoanChoices(QComboBox* box, const LoanChoiceLoad& load, const std::optional<QString>& selected);
// The app bar's refresh action, named `key`, its tooltip and accessible name `tip`.
[[nodiscard]] QToolButton* loanRefreshButton(const QString& key, const QString& tip, QWidget* parent);
// The centred text of a signed-out loan screen.
[[nodiscard]] QWidget* loanSignedOutPage(const QString& text, const QString& key, QWidget* parent);

} // namespace dadav
