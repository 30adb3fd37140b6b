// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/vault/knife_card_content.h"

#include <QImage>
#include <QRectF>
#include <QStyledItemDelegate>

class QPainter;

namespace dadav {

// How the grid frames a card in selection mode.
struct KnifeCardSelection {
    bool mode = false;
    bool selected = false;
};

// Paints one item card into `tile`: the frame and its gradient, the cover (or the doodle of an
// item without one) under its scrim, the brand, model, marks, chips, amount and quantity, and the
// selection ring and tick box in selection mode.
void paintKnifeCard(QPainter& painter, const QRectF& tile, const KnifeCardContent& card, const QImage& cover,
                    const QImage& doodle, KnifeCardSelection selection);

// The grid's painted item card (`KnifeCard`): one delegate for every tile, reading the roles of
// KnifeGridModel.
class KnifeCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace dadav
