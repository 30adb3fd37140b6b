// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/ui/vault_tile_list.h"

#include "core/theme/theme.h"
#include "features/vault/widgets/ui/vault_refresh_view.h"
#include "shared/frosted_app_bar.h"

#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace dadav {

// Builds the common look of the tile-list screens: a frame with a page stack, a loading page for
// that stack, the list's settings and the card painted behind each tile. A screen makes the frame
// first, since the loading page is added to the stack it returns. List rows include the gap below
// the card, so painting goes through tileCardRect.
QStackedWidget* addTileListFrame(QWidget& screen, const QString& title) {
    auto* column = new QVBoxLayout(&screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new FrostedAppBar(title, &screen));
    auto* pages = new QStackedWidget(&screen);
    column->addWidget(pages, 1);
    return pages;
}

ScrollableVaultState* addTileListLoadingPage(QStackedWidget& pages, const QString& key) {
    auto* loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading);
    auto* spinner = new QProgressBar(loading);
    spinner->setObjectName(key);
    // An empty range from 0 to 0 turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    auto* loadingScroll = new ScrollableVaultState(loading);
    pages.addWidget(loadingScroll);
    return loadingScroll;
}

void setUpTileList(QListView& list, QAbstractItemModel* model, QAbstractItemDelegate* delegate) {
    list.setModel(model);
    list.setItemDelegate(delegate);
    // Lets the view take one item's size for all, so the delegate must give every row the same
    // height.
    list.setUniformItemSizes(true);
    list.setFrameShape(QFrame::NoFrame);
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list.viewport()->setAutoFillBackground(false);
}

QRect tileCardRect(const QRect& row) {
    return row.adjusted(0, 0, 0, -theme::spacing::sm);
}

QRect paintTileCard(QPainter& painter, const QRect& row) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect card = tileCardRect(row);
    QPainterPath shape;
    // The half-pixel inset centres the one-pixel outline on whole pixels: a card starting at x = 0
    // has its line at 0.5, covering 0 to 1.
    shape.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(shape, QColor(0x16, 0x19, 0x22));
    painter.setPen(QColor(0x27, 0x2C, 0x38));
    painter.drawPath(shape);
    return card;
}

} // namespace dadav
