// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The parts the vault's tile-list screens (recycle bin, sold) share: their frame, loading page,
// list settings and the painted card under each tile.

#include <QRect>

class QAbstractItemDelegate;
class QAbstractItemModel;
class QListView;
class QPainter;
class QStackedWidget;
class QString;
class QWidget;

namespace dadav {

class ScrollableVaultState;

// Lays `screen` out as the app bar titled `title` over a page stack filling the rest; answers the stack.
QStackedWidget* addTileListFrame(QWidget& screen, const QString& title);

// Adds to `pages` a page with a busy bar (key `key`) in the middle, in a scroll view that can be pulled.
ScrollableVaultState* addTileListLoadingPage(QStackedWidget& pages, const QString& key);

// Painted tiles of one height over the screen's background: no frame, no fill, pixel scrolling.
void setUpTileList(QListView& list, QAbstractItemModel* model, QAbstractItemDelegate* delegate);

// A tile's card: its row less the gap below it.
[[nodiscard]] QRect tileCardRect(const QRect& row);

// Paints the rounded card of the tile in `row` (the painter's state is the caller's to save) and
// answers the card's rect.
QRect paintTileCard(QPainter& painter, const QRect& row);

} // namespace dadav
