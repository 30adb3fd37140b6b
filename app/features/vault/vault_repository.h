// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/backend/postgrest_query.h"
#include "core/json/json.h"
#include "core/offline/offline_cache_store.h"
#include "core/offline/offline_refresh_gate.h"
#include "data/knife.h"
#include "features/vault/pending_vault_review.h"
#include "features/vault/vault_errors.h"
#include "features/vault/vault_mutation.h"
#include "features/vault/vault_outbox_replay.h"
#include "features/vault/vault_outbox_store.h"
#include "features/vault/vault_records.h"

#include <QByteArray>
#include <QCoroTask>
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
    // Snapshot keys in the member's cache (an item's own keys: vault_rows.h).
    static inline const QString kActiveListKey = QStringLiteral("vault:list:archived=0:sold=0");
    static inline const QString kSoldListKey = QStringLiteral("vault:list:archived=0:sold=1");
    static inline const QString kPortfolioSummaryKey = QStringLiteral("vault:portfolio-summary");
    // The backend tables of the member's items and of their gallery photos, and the select of the
    // lists: the full row plus its labels.
    static inline const QString kKnivesTable = QStringLiteral("knives");
    static inline const QString kPhotosTable = QStringLiteral("knife_photos");
    static inline const QString kListSelect = QStringLiteral("*, knife_labels(labels(id,name,color))");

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
    // A copy of an item read elsewhere (a shown list) with the member's queued writes of it laid over,
    // as the lists lay them: a queued edit shows its new values before it is sent.
    QCoro::Task<Knife> withQueuedWrites(Knife knife);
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
    // Writes each row of the stored list under `listKey` into the item's own entry unless that
    // entry is newer (vault_rows::snapshotRowIsNewer); nothing from a list marked stale. The list
    // reads do this themselves.
    QCoro::Task<void> seedKnifeRowsFromSnapshot(QString listKey, QString member);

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
    // Whether a write of item `id` by `member` goes to the backend now: the device is online and,
    // after a flush when the member has queued writes, no older queued write of the item is left
    // (a new write never overtakes one). Sends nothing while the queue is empty.
    QCoro::Task<bool> onlineWithDrainedOutbox(QString member, QString id, GateContext context = {});
    // The update of the item's row for `expectedOwner` (the signed-in member when none), straight to
    // the backend and never queued: the review of a saved edit writes so for the account that made
    // the edit. Throws VaultReviewAccountException unless that owner is signed in; with
    // `ifUnchangedSince` it applies only while the row carries that "updated_at" (else
    // VaultEditConflictException). Answers the updated row.
    QCoro::Task<Json> patchKnife(QString id, Json changes, std::optional<QString> ifUnchangedSince,
                                 std::optional<QString> expectedOwner = std::nullopt);

    // --- review of saved edits (pending_vault_review.cpp) -------------------------------------

    // The signed-in member's queued write of item `id` beside the item's server row.
    QCoro::Task<PendingVaultEditReview> reviewPendingEdit(QString id);
    // Applies the saved fields onto the reviewed server version, or keeps that version; either way
    // the write leaves the queue. Answers the item's server row after the action.
    QCoro::Task<Knife> resolvePendingEdit(PendingVaultEditReview review, bool keepServer);
    // Drops a saved write that has no editable server version.
    QCoro::Task<void> discardUnavailablePendingEdit(PendingVaultEditReview review);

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
    // What the replay keeps from one flush to the next.
    [[nodiscard]] const VaultOutboxReplay& replay() const { return m_replay; }

private:
    // The replay is the repository's own part: it sends and caches rows with the steps below.
    friend class VaultOutboxReplay;

    [[nodiscard]] bool online() const;
    [[nodiscard]] Clock& clock() const;
    // The current time in UTC as ISO-8601 text.
    [[nodiscard]] QString nowText() const;
    // Throws VaultReviewAccountException unless the signed-in member is `owner`.
    void requireOwner(const QString& owner) const;
    // The signed-in member's id; throws StateError when signed out.
    [[nodiscard]] QString requireMember() const;

    // The object elements of the cached (or fetched) data under `key`, for `member` (the signed-in
    // member when not given).
    QCoro::Task<std::vector<Json>> cachedRows(QString key, OfflineCacheStore::Fetch fetch, bool forceRefresh,
                                              std::optional<QString> member = std::nullopt);
    // The cached item entry, else the row of the cached active list, else none.
    QCoro::Task<std::optional<Json>> cachedKnifeRow(QString member, QString id);
    QCoro::Task<Json> fetchKnifeRow(QString id);
    // The active collection as the backend holds it: not archived, not sold, favourites first,
    // then the most recently changed.
    [[nodiscard]] PostgrestQuery activeListQuery() const;
    // The active list fetched, with the member's queued writes on top.
    QCoro::Task<Json> fetchActiveList(QString member, std::vector<VaultMutation> queued);

    QCoro::Task<std::optional<Knife>> queueMutation(QString member, VaultMutationOp op, QString id,
                                                    Json payload, std::optional<QString> ifUnchangedSince,
                                                    GateContext context = {});
    // After an online write: the stored row under the item's key and the collection marked stale.
    QCoro::Task<void> keepStoredRow(QString member, QString id, Json row);

    QCoro::Task<void> markOwnerCollectionStale(QString member);
    QCoro::Task<void> markPhotoCachesStale(QString id);
    // The review's result row under the item's key, whatever the Offline access setting, without a
    // notice; then the collection keys marked stale with one notice.
    QCoro::Task<void> writeReviewedRow(QString member, QString id, Json row);
    QCoro::Task<void> markReviewedCollectionStale(QString member);
    // Removes the optimistic item of a dropped queued insert from the caches.
    QCoro::Task<void> purgeOptimisticKnife(QString member, QString id);
    // Removes the per-item entries of an item that left the collection, and marks the lists stale.
    QCoro::Task<void> forgetItem(QString member, QString id);

    VaultRepositoryServices m_services;
    VaultOutboxReplay m_replay{*this};
};

} // namespace dadav
