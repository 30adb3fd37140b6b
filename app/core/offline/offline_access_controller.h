// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "core/time/timestamp.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace dadav {

class OfflineCacheStore;
class OfflineImageCacheManager;
class OfflineRefreshGate;
class Preferences;

// The member's Offline access setting with its progress and its latest message.
struct OfflineAccessState {
    bool loading = true;
    bool enabled = false;
    bool syncing = false;
    std::optional<Timestamp> lastSyncedAt; // end of the last completed refresh
    std::int64_t dataBytes = 0;
    std::int64_t imageBytes = 0;
    int completedImages = 0;
    int totalImages = 0;
    std::optional<QString> message;
    bool cleanupFailed = false;
    friend bool operator==(const OfflineAccessState&, const OfflineAccessState&) = default;
};

inline const QString kOfflineLastSyncPreferencePrefix = QStringLiteral("offline_access_last_sync_v1:");

class OfflineAccessController;

// One run of the full offline refresh, with the generation and attempt it was started for; the
// run reports its progress through the controller's state and retries through `startSync`.
using OfflineRefreshRun = std::function<QCoro::Task<void>(OfflineAccessController& controller,
                                                          std::int64_t generation, int attempt)>;

// Loads the signed-in member's Offline access setting, turns it on and off, starts refreshes,
// removes the offline data of a member who signed out or switched accounts (keeping that member's
// queued writes byte for byte) and retries a removal that failed. Every removal runs as a job of
// the offline refresh gate; overlapping loads and refreshes are told apart by generations.
class OfflineAccessController : public Notifier<OfflineAccessState> {
public:
    OfflineAccessState build(Ref& ref) override;

    // Starts a refresh unless one runs; the completion of the running or new one.
    SharedFuture<void> sync();
    QCoro::Task<void> setEnabled(bool value);
    QCoro::Task<void> retryCleanup();
    // A refresh after the device came back online, at most once per 30 seconds.
    QCoro::Task<void> syncAfterReconnect();

    // For the refresh run: a retry of `generation` (nothing once a newer `sync` began), the byte
    // counts of a member's snapshots and of the picture store, and a rebuild of cached reads.
    SharedFuture<void> startSync(int attempt, std::int64_t generation);
    QCoro::Task<std::pair<std::int64_t, std::int64_t>> sizes(std::optional<QString> member);
    void bumpCacheRevision();
    [[nodiscard]] std::optional<QString> signedInMember() const;

private:
    QCoro::Task<void> load(std::optional<QString> previous, bool previousGiven);
    QCoro::Task<void> autoRefreshOnLoad(QString member, std::int64_t generation);
    QCoro::Task<void> runSyncOperation(Completer<void> done, int attempt, std::int64_t generation);
    QCoro::Task<void> removeMemberData(QString member);
    QCoro::Task<void> clearPicturesOnly();

    std::shared_ptr<Preferences> m_preferences;
    std::shared_ptr<OfflineCacheStore> m_cache;
    std::shared_ptr<OfflineImageCacheManager> m_images;
    std::shared_ptr<OfflineRefreshGate> m_gate;
    OfflineRefreshRun m_run;
    std::function<std::optional<QString>()> m_member;
    std::function<QCoro::Task<bool>()> m_networkUp;
    std::function<void()> m_bump;
    Clock* m_clock = nullptr;

    std::optional<QString> m_loadedUserId;
    std::optional<QString> m_pendingCleanupUserId;
    std::int64_t m_loadGeneration = 0;
    std::int64_t m_syncGeneration = 0;
    std::optional<SharedFuture<void>> m_syncOperation;
    std::optional<Timestamp> m_lastReconnectSync;
};

extern const NotifierProvider<OfflineAccessController> offlineAccessControllerProvider;

// The full offline refresh that `sync` runs. A window binds it to app/session's run over every
// feature's part (`offlineRefreshRunOverride`); unbound, in a container without the features, it
// does nothing.
extern const Provider<OfflineRefreshRun> offlineRefreshRunProvider;

} // namespace dadav
