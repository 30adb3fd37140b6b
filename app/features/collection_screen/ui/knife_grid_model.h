// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/collection_screen/knife_card_content.h"
#include "features/collection_screen/vault_collection.h"

#include <QAbstractListModel>
#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QStringList>

#include <optional>
#include <vector>

namespace dadav {

class KnifeThumbnails;

// The visible items of the vault's grid, one row each, with what their cards paint.
class KnifeGridModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KnifeRole = Qt::UserRole + 1, // KnifeRef
        ContentRole,                  // KnifeCardContent
        PendingRole,                  // bool: the outbox holds a write of the item
        SelectionModeRole,            // bool
        SelectedRole,                 // bool
        CoverRole,                    // QImage: the cover, null while it loads or without one
        DoodleRole,                   // QImage: the drawing of an item without a cover
    };

    explicit KnifeGridModel(KnifeThumbnails& thumbnails, QObject* parent = nullptr);

    // The same records in the same order only refresh what changed; another list resets the model.
    void setItems(std::vector<KnifeRef> items, const QSet<QString>& pendingIds);
    // none: outside selection mode.
    void setSelection(const std::optional<QStringList>& selection);
    [[nodiscard]] const std::vector<KnifeRef>& items() const { return m_items; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    void coverReady(const QString& url);
    [[nodiscard]] const KnifeCardContent& content(int row) const;
    void changedAll(const QList<int>& roles);

    KnifeThumbnails& m_thumbnails;
    std::vector<KnifeRef> m_items;
    QSet<QString> m_pending;
    std::optional<QSet<QString>> m_selection;
    mutable std::vector<std::optional<KnifeCardContent>> m_contents;
    QMultiHash<QString, int> m_rowsOfCover;
};

} // namespace dadav

Q_DECLARE_METATYPE(dadav::KnifeCardContent)
Q_DECLARE_METATYPE(dadav::KnifeRef)
