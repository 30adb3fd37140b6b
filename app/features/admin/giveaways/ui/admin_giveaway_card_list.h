// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/time/timestamp.h"
#include "features/admin/giveaways/admin_giveaway_card.h"

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QStyledItemDelegate>

#include <functional>
#include <unordered_map>
#include <vector>

class QPushButton;

namespace dadav {

// The giveaways of the shown view, one row per card with what the card shows and its buttons.
class AdminGiveawayCardModel final : public QAbstractListModel {
public:
    struct Row {
        AdminGiveaway giveaway;
        AdminGiveawayCard card;
        std::vector<AdminGiveawayButton> buttons;
    };
    using QAbstractListModel::QAbstractListModel;
    void setGiveaways(const std::vector<AdminGiveaway>& giveaways, Timestamp now);
    [[nodiscard]] const Row& row(int index) const { return m_rows[static_cast<std::size_t>(index)]; }
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<Row> m_rows;
};

// Where a painted card puts its lines and buttons at one width; the same for painting, sizing and
// hit-testing.
struct AdminGiveawayCardGeometry {
    struct Text {
        QRect rect;
        QString text;
        QFont font;
        QColor colour;
    };
    std::vector<Text> texts;
    std::vector<std::pair<AdminGiveawayButton, QRect>> buttons;
    int height = 0;
};

// Paints each giveaway as a glass card, laid out as the card's widgets would be, so that a thousand
// cards cost one row of widgets: the current row's card is a real widget (its editor, with the keyed
// labels and buttons keyboard users and tests reach); a click on a painted button runs its action.
class AdminGiveawayCardDelegate final : public QStyledItemDelegate {
public:
    struct Hooks {
        // Builds the current row's card widget under `parent`.
        std::function<QWidget*(int row, QWidget* parent)> makeCard;
        std::function<void(int row, AdminGiveawayButton button)> press;
        std::function<bool()> busy;
    };
    AdminGiveawayCardDelegate(AdminGiveawayCardModel& model, int maxWidth, Hooks hooks, QWidget* styleHost);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // Forgets measured rows, after the list or the busy flag changed.
    void reset();

private:
    [[nodiscard]] QRect cardRect(const QRect& row) const;
    [[nodiscard]] int cardWidth(int rowWidth) const;
    [[nodiscard]] const AdminGiveawayCardGeometry& geometry(int row, int width) const;
    [[nodiscard]] QSize buttonSize(AdminGiveawayButton button) const;

    AdminGiveawayCardModel& m_model;
    int m_maxWidth;
    Hooks m_hooks;
    QPointer<QWidget> m_styleHost;
    mutable QPushButton* m_probe = nullptr;
    mutable std::unordered_map<int, std::pair<int, AdminGiveawayCardGeometry>> m_geometry;
    mutable QHash<int, QSize> m_buttonSizes;
    // A current card whose widgets need more height than the painted layout.
    mutable QHash<int, int> m_editorHeights;
};

} // namespace dadav
