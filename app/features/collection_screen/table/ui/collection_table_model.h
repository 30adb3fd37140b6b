// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The collection table's current page as an item model: the photo and "#" columns, then the
// controller's visible columns. The model holds no cell state of its own; it reads the controller on
// every call and tells the view when the controller changed.

#include "features/collection_screen/table/collection_table_controller.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

#include <optional>

namespace dadav {

class CollectionTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        // The row's item (KnifeRef).
        RecordRole = Qt::UserRole + 1,
        // The cell's stable key: "collection-cell-<id>-<key>", "collection-edit-<id>" for "#",
        // "collection-manage-<id>-<key>" for managed cells, "collection-photo-<id>" for the photo.
        KeyRole,
    };
    // The check-box column shows only in the vault's selection mode; -1 otherwise.
    [[nodiscard]] int checkColumn() const { return m_checks ? 0 : -1; }
    [[nodiscard]] int photoColumn() const { return m_checks ? 1 : 0; }
    [[nodiscard]] int numberColumn() const { return photoColumn() + 1; }
    [[nodiscard]] int firstDataColumn() const { return photoColumn() + 2; }

    explicit CollectionTableModel(CollectionTableController& controller, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setSubVaultNames(QHash<QString, QString> names) { m_subVaultNames = std::move(names); }
    void setPendingIds(QSet<QString> ids) { m_pendingIds = std::move(ids); }
    // The vault's selection (none outside selection mode); takes effect at the next refresh.
    void setSelection(const std::optional<QStringList>& ids);
    [[nodiscard]] bool selected(const QString& id) const { return m_selection && m_selection->contains(id); }
    [[nodiscard]] bool pending(const QString& id) const { return m_pendingIds.contains(id); }

    // The row of the page, or null.
    [[nodiscard]] KnifeRef rowItem(int row) const;
    // The data column, or none for the photo and "#" columns.
    [[nodiscard]] const CollectionField* column(int section) const;
    [[nodiscard]] std::optional<CellAddress> address(const QModelIndex& index) const;
    [[nodiscard]] QModelIndex indexOf(const CellAddress& cell) const;
    // The text a cell shows ("—" for an empty one).
    [[nodiscard]] QString displayText(const Knife& row, const CollectionField& column) const;

    // Re-reads the controller: the same page shape names every cell changed, another shape resets.
    void refresh();

private:
    [[nodiscard]] QString shownText(const Knife& row, const CollectionField& column) const;
    [[nodiscard]] QString tooltip(const Knife& row, const CollectionField& column,
                                  const QString& shown) const;

    CollectionTableController& m_controller;
    QHash<QString, QString> m_subVaultNames;
    QSet<QString> m_pendingIds;
    std::optional<QSet<QString>> m_selection;
    bool m_checks = false; // the shown shape has the check-box column
    QStringList m_pageIds;
    QStringList m_columnKeys;
};

} // namespace dadav
