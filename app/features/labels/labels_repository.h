// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/offline/offline_cache_store.h"
#include "data/knife.h"
#include "data/knife_label.h"
#include "features/vault/vault_errors.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <vector>

namespace dadav {

class BackendClient;

// The one place where the member's labels (`labels`) and their links to items (`knife_labels`) are
// read and written. Reads go through the member's snapshot cache so that labels show offline; writes
// go straight to the backend and then mark the snapshots they touch stale. Names are taken as given:
// the screens trim them and test for clashes first.
class LabelsRepository final {
public:
    static inline const QString kCatalogKey = QStringLiteral("vault:labels:catalog");
    static inline const QString kKnifeKeyPrefix = QStringLiteral("vault:labels:knife:");
    // The snapshot of one item's labels: rows of `knife_labels` with their label embedded.
    [[nodiscard]] static QString knifeLabelsCacheKey(const QString& knifeId) {
        return kKnifeKeyPrefix + knifeId;
    }

    LabelsRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<OfflineCacheStore> cache);

    // The member's labels in the backend's order (name descending); empty when signed out.
    QCoro::Task<std::vector<KnifeLabel>> catalog(bool forceRefresh = false);
    // One item's labels by lower-cased name; empty when signed out.
    QCoro::Task<std::vector<KnifeLabel>> forKnife(QString knifeId, bool forceRefresh = false);
    // Writes every item's labels, as the collection list embeds them, into its per-item snapshot;
    // nothing while Offline access is off.
    QCoro::Task<void> seedFromVault(std::vector<Knife> items);

    // The new label, or the member's existing label of that name whatever its letter case.
    QCoro::Task<KnifeLabel> create(QString name, QString color);
    // Throws LabelNameTaken when another label has that name.
    QCoro::Task<KnifeLabel> update(QString labelId, QString color, QString name);
    // The number of the member's labels deleted: 0 or 1.
    QCoro::Task<int> deleteLabel(QString labelId);
    // Links the label to the item; a link that is already there stays the one link.
    QCoro::Task<void> assign(QString knifeId, QString labelId);
    // Takes the label off the item.
    QCoro::Task<void> remove(QString knifeId, QString labelId);

private:
    QCoro::Task<void> invalidateKnifeLabels(QString member, QString knifeId);
    QCoro::Task<void> invalidateAllLabels(QString member);

    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<OfflineCacheStore> m_cache;
};

} // namespace dadav
