// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/trading/case_board.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

namespace dadav {

class KnifeThumbnails;

// The board's tiles in their sorted order. RecordRole hands out the entry's index for entry(),
// IdRole the entry page's id; a cover that arrives repaints only its tiles.
class CaseBoardModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RecordRole = Qt::UserRole + 1, IdRole, IsWantRole, CoverRole };

    CaseBoardModel(KnifeThumbnails& thumbnails, QObject* parent = nullptr);

    void setEntries(std::vector<CaseEntry> entries);
    [[nodiscard]] const std::vector<CaseEntry>& entries() const { return m_entries; }
    [[nodiscard]] const CaseEntry& entry(int row) const { return m_entries.at(std::size_t(row)); }
    // The signed-in member, whose wants show the compact delete mark.
    void setViewer(std::optional<QString> viewer);
    [[nodiscard]] bool ownWant(int row) const;
    [[nodiscard]] QImage cover(int row) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    void coverReady(const QString& url);

    KnifeThumbnails& m_thumbnails;
    std::vector<CaseEntry> m_entries;
    std::optional<QString> m_viewer;
};

// Paints one listing or want tile (glass card, radius 16).
class CaseTileDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kRadius = 16;
    // The compact delete mark of an own want's tile, in the tile's coordinates.
    [[nodiscard]] static QRect deleteMark(const QRect& tile);
    // The view count's line (its tooltip's place).
    [[nodiscard]] static QRect viewsLine(const QRect& tile);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

inline const QString kCaseViewsTooltip =
    QStringLiteral("Unique signed-in viewers; your own visits are excluded");

} // namespace dadav
