// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/show.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <vector>

namespace dadav {

// The directory's shows in the provider's order, with their short date ranges worked out once.
class ShowsDirectoryModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { IdRole = Qt::UserRole + 1, DatesRole, LocationRole };

    using QAbstractListModel::QAbstractListModel;

    // A reset: the directory is replaced whole whenever its read changes.
    void setShows(std::vector<Show> shows);
    [[nodiscard]] const Show& show(int row) const { return m_shows.at(static_cast<std::size_t>(row)); }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<Show> m_shows;
    QStringList m_dates;
};

// One show card: a storefront tile, the dates, the name in bold, the place and a chevron.
class ShowCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kCardHeight = 84;
    static constexpr int kGap = 10;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace dadav
