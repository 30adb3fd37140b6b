// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Pieces the vault's screens build from (detail, photos, shared page, editor, bin, the vault).

#include <QCoroTask>
#include <QMargins>

#include <functional>
#include <memory>

class QColor;
class QFont;
class QIcon;
class QLabel;
class QPushButton;
class QString;
class QVBoxLayout;
class QWidget;

namespace dadav {

class Haptics;
class ProviderContainer;

// A wrapped label (key `key` unless empty) in `font`, coloured through its palette rather than a
// style sheet: pages are built often and sheets are costly to apply.
QLabel* vaultPageText(const QString& key, const QString& text, const QFont& font, const QColor& colour,
                      QWidget* parent);

// A push button (key `key`, its text as accessible name, a pointing hand) of theme variant
// `variant` (none when empty).
QPushButton* vaultPageButton(const QString& key, const QString& text, const QString& variant,
                             QWidget* parent);

// A page's body: one column no wider than `maxWidth` in the middle of a wide window.
struct VaultPageColumn {
    QWidget* page = nullptr;       // key `key`, `margins` around the column
    QWidget* body = nullptr;       // the column's widget
    QVBoxLayout* column = nullptr; // no margins, medium spacing
};
[[nodiscard]] VaultPageColumn vaultPageColumn(const QString& key, int maxWidth, const QMargins& margins);

// A page's moves: through the hook its owner gave it when there is one, else through the window's
// router (none in a window without one). Back pops, or goes to `fallback` when nothing is under it.
void pageGo(ProviderContainer& container, const std::function<void(const QString&)>& hook,
            const QString& location);
void pagePush(ProviderContainer& container, const std::function<void(const QString&)>& hook,
              const QString& location);
void pageBack(ProviderContainer& container, const std::function<void()>& hook, const QString& fallback);

// A refusal or failure of an action on the page: the error haptic, then `text` in a snack bar while
// `page` lives.
QCoro::Task<void> buzzAndShow(QWidget* page, std::shared_ptr<Haptics> haptics, QString text);

// The magnifier of the vault's search fields.
[[nodiscard]] QIcon vaultSearchIcon();

} // namespace dadav
