// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Labels on and off, and permanent deletes, for many pieces at once: in chunks of 100 ids, under
// the outbox's exclusive lock of the owner's account, so that no other collection write of the
// account runs in between, and with the signed-in account checked again before every chunk.

#include "core/offline/offline_cache_store.h"
#include "core/state/provider.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace dadav {

class BackendClient;
class VaultOutboxStore;

inline constexpr int kSelectionChunkSize = 100;
inline const QString kSelectionLabelGone = QStringLiteral("This label no longer exists.");
inline const QString kSelectionChanged =
    QStringLiteral("The selected pieces changed. Refresh the collection.");
inline const QString kSelectionPendingEdits =
    QStringLiteral("Sync pending edits for the selected pieces before deleting them.");
// "Only <total> pieces were confirmed deleted. Refresh before trying again."
[[nodiscard]] QString selectionPartialDeleteText(std::int64_t total);

class CollectionSelectionRepository final {
public:
    CollectionSelectionRepository(std::shared_ptr<BackendClient> backend,
                                  std::shared_ptr<OfflineCacheStore> cache,
                                  std::shared_ptr<VaultOutboxStore> outbox);

    // Puts the label on (add) or takes it off every piece. VaultReviewAccountException when `owner`
    // is not signed in (also before a later chunk); StateError with the sentences above. Chunks
    // done before a failure stay done.
    QCoro::Task<void> labels(QString owner, QStringList itemIds, QString labelId, bool add);
    // The number of rows deleted. Refused (StateError) while the outbox holds a change of any of
    // the pieces; StateError when a chunk deleted fewer rows than it asked for.
    QCoro::Task<std::int64_t> deletePermanently(QString owner, QStringList itemIds);

private:
    void checkOwner(const QString& owner) const;
    QCoro::Task<void> markStale(QString owner);

    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<OfflineCacheStore> m_cache;
    std::shared_ptr<VaultOutboxStore> m_outbox;
};

extern const Provider<std::shared_ptr<CollectionSelectionRepository>> collectionSelectionRepositoryProvider;

} // namespace dadav
