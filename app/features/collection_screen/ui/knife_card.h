// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/collection_screen/knife_card_content.h"

#include <QCache>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QStyledItemDelegate>

class QPainter;

namespace dadav {

// How the grid frames a card in selection mode.
struct KnifeCardSelection {
    bool mode = false;
    bool selected = false;
};

// Where the card's marks with a tooltip were painted (empty when not shown).
struct KnifeCardMarks {
    QRectF pending;
    QRectF bestInShow;
};

// Paints one item card into `tile`: the frame and its gradient, the cover (or the doodle of an
// item without one) under its scrim, the brand, model, marks, chips, amount and quantity, and the
// selection ring and tick box in selection mode.
KnifeCardMarks paintKnifeCard(QPainter& painter, const QRectF& tile, const KnifeCardContent& card,
                              const QImage& cover, const QImage& doodle, KnifeCardSelection selection);

// The grid's painted item card (`KnifeCard`): one delegate for every tile, reading the roles of
// KnifeGridModel.
// Each painted card is kept as a picture until its record, marks, selection, pictures or size change,
// so that scrolling only copies pictures.
class KnifeCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit KnifeCardDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The clock's "Waiting to sync" and the badge's contest week, each over its own mark.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    mutable QCache<QString, QPixmap> m_tiles;
};

} // namespace dadav
