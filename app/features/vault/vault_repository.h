// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/backend/postgrest_query.h"
#include "core/json/json.h"
#include "core/offline/offline_cache_store.h"
#include "core/offline/offline_refresh_gate.h"
#include "core/offline/vault_errors.h"
#include "core/offline/vault_mutation.h"
#include "core/offline/vault_outbox_store.h"
#include "core/offline/vault_write_routing.h"
#include "data/knife.h"
#include "features/vault/vault_records.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ApiClient;
class BackendClient;

// A vault step that needs a connection or cannot be kept on the device. The text is the whole
// sentence for the member; screens show it unchanged.
class VaultOfflineWriteException final : public VaultException {
public:
    explicit VaultOfflineWriteException(const QString& message);
};

// What the repository tells the rest of the app. Every hook may be empty.
struct VaultRepositoryHooks {
    // The device's online state at the moment of the call.
    std::function<bool()> isOnline;
    // A write was queued instead of sent.
    std::function<void()> raiseOfflineSaveNotice;
    // A flush kept one or more rejected writes.
    std::function<void()> raiseSyncRejectionNotice;
    // The first flush that met loan-blocked writes since the member's outbox was last empty.
    std::function<void()> raiseLoanBlockedNotice;
    // The result of a flush of the member who is still signed in.
    std::function<void(const VaultOutboxFlushResult&)> publishFlushResult;
};

struct VaultRepositoryServices {
    std::shared_ptr<BackendClient> backend;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<OfflineCacheStore> cache;
    std::shared_ptr<VaultOutboxStore> outbox;
    std::shared_ptr<OfflineRefreshGate> gate;
    VaultRepositoryHooks hooks;
    Clock* clock = nullptr; // the system clock when null
};

// The one road by which the member's collection items (rows of `knives`) are read and written,
// online or offline. Reads go through the member's snapshot cache; writes go to the backend when
// they can and otherwise wait in the member's outbox, with an optimistic row in the caches.
//
// All work runs on the UI event loop. Operations that may run inside a job of the refresh gate take
// that job's GateContext, so that their own gate jobs run inline instead of waiting behind it.
class VaultRepository final {
public:
    // Snapshot keys in the member's cache.
    static inline const QString kActiveListKey = QStringLiteral("vault:list:archived=0:sold=0");
    static inline const QString kSoldListKey = QStringLiteral("vault:list:archived=0:sold=1");
    static inline const QString kPortfolioSummaryKey = QStringLiteral("vault:portfolio-summary");
    // The full row plus its labels.
    static inline const QString kListSelect = QStringLiteral("*, knife_labels(labels(id,name,color))");
    static const QStringList kSaleColumns;

    explicit VaultRepository(VaultRepositoryServices services);
    VaultRepository(const VaultRepository&) = delete;
    VaultRepository& operator=(const VaultRepository&) = delete;

    [[nodiscard]] const VaultRepositoryServices& services() const { return m_services; }
    // The signed-in member's id; none when signed out.
    [[nodiscard]] std::optional<QString> memberId() const;

    // --- reads -------------------------------------------------------------------------------

    // The active collection; queued writes stand on top as optimistic rows.
    QCoro::Task<std::vector<Knife>> list(bool forceRefresh = false, GateContext context = {});
    QCoro::Task<std::vector<Knife>> listSold(bool forceRefresh = false);
    // Throws StateError "Sign in to view this item." when signed out.
    QCoro::Task<Knife> get(QString id, bool forceRefresh = false);
    // Storage paths of the item's gallery, hero first.
    QCoro::Task<std::vector<QString>> photos(QString id, bool forceRefresh = false);
    QCoro::Task<std::vector<KnifePhoto>> photoRows(QString id);
    QCoro::Task<std::optional<PortfolioSummary>> portfolioSummary(bool forceRefresh = false);
    // Reads the photo rows of many items (100 ids a query) into the per-item photo entries and
    // answers every storage path found, in order.
    QCoro::Task<std::vector<QString>> prefetchPhotoRowsForKnives(std::vector<QString> ids);
    QCoro::Task<std::optional<Json>> sharedKnife(QString token);
    // The item id behind a printed label code; none for a malformed code or when signed out.
    QCoro::Task<std::optional<QString>> idForLabelCode(QString code);
    // The item as the backend holds it for `ownerId`; throws VaultReviewAccountException unless
    // that owner is the signed-in member (before and after the read).
    QCoro::Task<std::optional<Knife>> findOwnedServerItem(QString id, QString ownerId);
    // Marks the three collection keys stale for the signed-in member.
    QCoro::Task<void> markCollectionStale();

    // --- writes ------------------------------------------------------------------------------

    // Answers the stored row, or the optimistic row when the write was queued.
    QCoro::Task<Knife> insert(Knife knife, GateContext context = {});
    // Answers the stored row, the optimistic row when queued, or none when queued for an item no
    // cache knows. With `ifUnchangedSince` the write applies only while the stored row still carries
    // exactly that "updated_at".
    QCoro::Task<std::optional<Knife>> update(QString id, Json changes,
                                             std::optional<QString> ifUnchangedSince = std::nullopt,
                                             GateContext context = {});
    QCoro::Task<std::optional<Knife>> toggleFavorite(Knife knife, GateContext context = {});
    // Keeps an editor save that met VaultEditConflictException as a queued update for review.
    QCoro::Task<void> saveConflictedEditForReview(QString id, Json changes,
                                                  std::optional<QString> expectedOwner,
                                                  std::optional<QString> serverVersion,
                                                  GateContext context = {});

    // --- sale, recycle bin, covers, sharing, valuation --------------------------------------

    // Rows moved to the recycle bin (1 when a queued insert was dropped instead).
    QCoro::Task<int> remove(QString id, GateContext context = {});
    // Recycle-bin rows, newest first: "id", "brand", "model", "category", "cover_image_url",
    // "current_value", "deleted_at".
    QCoro::Task<std::vector<Json>> trashed();
    QCoro::Task<int> restore(QString id);
    QCoro::Task<int> purge(QString id);
    // Public address of the stored image.
    QCoro::Task<QString> uploadCoverBytes(QString id, QByteArray bytes, QString contentType,
                                          QString extension);
    QCoro::Task<void> addPhoto(QString id, QByteArray bytes, QString contentType, QString extension,
                               int sortOrder);
    QCoro::Task<void> deletePhoto(QString photoId);
    QCoro::Task<QString> shareUrl(QString id);
    // Id of the new item.
    QCoro::Task<QString> addShared(QString token);
    // Id of the new wishlist item.
    QCoro::Task<QString> addSharedToWishlist(QString token, QString wishlistId);
    QCoro::Task<std::int64_t> unvaluedCount();
    // Never fails.
    QCoro::Task<void> startBackgroundValuing();

    // --- outbox replay -----------------------------------------------------------------------

    QCoro::Task<VaultOutboxFlushResult> flushOutbox(bool refreshList = true, GateContext context = {});

    // --- steps shared by the operations above (public for the review of saved edits and tests)

    [[nodiscard]] static QString knifeCacheKey(const QString& id) {
        return QStringLiteral("vault:knife:") + id;
    }
    [[nodiscard]] static QString photosCacheKey(const QString& id) {
        return QStringLiteral("vault:photos:") + id;
    }
    [[nodiscard]] static QString photoRowsCacheKey(const QString& id) {
        return QStringLiteral("vault:photo-rows:") + id;
    }
    // A random version-4 UUID from the system's cryptographic source, lower-case, 8-4-4-4-12.
    [[nodiscard]] static QString uuidV4();

    // The optimistic row of a queued write: none for an update with no known row.
    [[nodiscard]] static std::optional<Json> optimisticRow(VaultMutationOp op, const QString& id,
                                                           const Json& payload, const QString& member,
                                                           const std::optional<Json>& knownRow,
                                                           const QString& now);
    // The fetched rows with the queued writes' optimistic rows on top, most recent first.
    [[nodiscard]] static Json applyPendingRows(const Json& fetched, const std::vector<VaultMutation>& queued,
                                               const QString& member, const QString& now);
    // Whether a list row should replace the existing per-item entry.
    [[nodiscard]] static bool snapshotRowIsNewer(const Json& listRow,
                                                 const std::optional<OfflineCacheEntry>& existing,
                                                 Timestamp listFetchedAt);

    // Throws VaultReviewAccountException unless the signed-in member is `owner`.
    void requireOwner(const QString& owner) const;
    // The signed-in member's id; throws StateError when signed out.
    [[nodiscard]] QString requireMember() const;
    // The current time in UTC as ISO-8601 text.
    [[nodiscard]] QString nowText() const;

    // The object elements of the cached (or fetched) data under `key`, for `member` (the signed-in
    // member when not given).
    QCoro::Task<std::vector<Json>> cachedRows(QString key, OfflineCacheStore::Fetch fetch, bool forceRefresh,
                                              std::optional<QString> member = std::nullopt);
    QCoro::Task<void> seedKnifeRowsFromSnapshot(QString listKey, QString member);
    // The cached item entry, else the row of the cached active list, else none.
    QCoro::Task<std::optional<Json>> cachedKnifeRow(QString member, QString id);
    QCoro::Task<Json> fetchKnifeRow(QString id);
    // The active collection as the backend holds it: not archived, not sold, favourites first,
    // then the most recently changed.
    [[nodiscard]] PostgrestQuery activeListQuery() const;

    // Offline decision of a write: online, and no older queued write of this item left after a flush.
    QCoro::Task<bool> onlineWithDrainedOutbox(QString member, QString id, GateContext context = {});
    QCoro::Task<std::optional<Knife>> queueMutation(QString member, VaultMutationOp op, QString id,
                                                    Json payload, std::optional<QString> ifUnchangedSince,
                                                    GateContext context = {});
    // The guarded or unguarded row update; answers the updated row.
    QCoro::Task<Json> patchKnife(QString id, Json changes, std::optional<QString> ifUnchangedSince,
                                 std::optional<QString> expectedOwner = std::nullopt);
    QCoro::Task<Json> sendOutboxMutation(VaultMutation mutation);
    QCoro::Task<void> refreshListCache(QString member);

    QCoro::Task<void> markOwnerCollectionStale(QString member);
    QCoro::Task<void> markPhotoCachesStale(QString id);
    // Removes the optimistic item of a dropped queued insert from the caches.
    QCoro::Task<void> purgeOptimisticKnife(QString member, QString id);

    // Members whose loan-blocked notice is raised and whose outbox has not been empty since.
    [[nodiscard]] const QSet<QString>& loanNoticeMembers() const { return m_loanNoticeMembers; }

private:
    [[nodiscard]] bool online() const;
    [[nodiscard]] Clock& clock() const;

    VaultRepositoryServices m_services;
    QSet<QString> m_loanNoticeMembers;
};

} // namespace dadav
