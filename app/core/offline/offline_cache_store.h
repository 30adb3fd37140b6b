// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/async/serial_queue.h"
#include "core/async/single_flight.h"
#include "core/json/json.h"
#include "core/offline/offline_file_worker.h"
#include "core/time/timestamp.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <any>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace dadav {

class Preferences;

struct OfflineCacheEntry {
    Json data;
    Timestamp fetchedAt;
};

// A stored entry read by a data reader (`OfflineCacheStore::readWith`): what the reader made of its data.
struct OfflineCacheRead {
    std::any value;
    Timestamp fetchedAt;
};

// Names the member and the user mutation epoch a guarded job started at (from `userMutationEpoch`
// just before). The job hands it to every write it makes; once any mutation of that member starts,
// the rest of the job's writes are dropped.
struct SnapshotGuard {
    QString member;
    std::int64_t epoch = 0;
};

struct OfflineCacheHooks {
    // True while the signed-in member's id equals the given id.
    std::function<bool(const QString& member)> isCurrentUser;
    // The member's Offline access setting.
    std::function<bool(const QString& member)> isOfflineAccessEnabled;
    // Raises the revision counter that watching screens rebuild on.
    std::function<void()> notifyChanged;
};

struct OfflineWriteOptions {
    bool allowWhenDisabled = false;
    std::optional<std::int64_t> expectedEpoch;
    std::optional<std::int64_t> expectedUserEpoch;
    bool notify = true;
    std::optional<SnapshotGuard> guard;
};

// How a list snapshot seeds one entry per row (`OfflineCacheStore::seedEntriesFromList`). Both
// functions run on the file worker: they use nothing but their arguments.
struct OfflineSeedRule {
    // The key of the entry that a row seeds, or none to pass the row by.
    std::function<std::optional<QString>(const Json& row)> keyOf;
    // Whether the row replaces the present entry (none, or no function: only a missing entry or one
    // fetched before the list is replaced).
    std::function<std::optional<bool>(const Json& row, const std::optional<OfflineCacheEntry>& present,
                                      Timestamp listFetchedAt)>
        shouldReplace;
};

// Whether a list's row may replace the entry of that one row: a missing entry, or one that is not a
// row, is replaced; otherwise the later "updated_at" wins, equal times keeping the entry, and where
// either has none (or one that does not parse), the entry is replaced when it was fetched before
// the list.
[[nodiscard]] bool snapshotRowIsNewer(const Json& listRow, const std::optional<OfflineCacheEntry>& existing,
                                      Timestamp listFetchedAt);

// One entry of a batch write (`OfflineCacheStore::writeEntries`).
struct OfflineBatchEntry {
    QString key;
    Json data;
};

// "offline_access_enabled_v1:" + member.
[[nodiscard]] QString offlineAccessPreferenceKeyFor(const QString& member);
// The Offline access check over the preferences store: the boolean under that key, absent meaning off.
[[nodiscard]] std::function<bool(const QString&)> offlineAccessCheckFrom(const Preferences& preferences);

// Per-member copies on disk of the JSON snapshots the repositories fetch. Reads are
// stale-while-revalidate; every write is guarded by epochs so that data fetched for one member, or
// before a newer write, mark or clear, never lands on disk afterwards.
//
// The store's state (epochs, chains, hooks) lives on the one event loop; the file reads, parses and
// writes run on one serial file worker per member (OfflineFileWorkers), so that the UI thread only
// receives finished values. The store must outlive the operations and background refreshes it
// starts; the app keeps one for its whole life.
class OfflineCacheStore final {
public:
    using Fetch = std::function<QCoro::Task<Json>()>;
    // Makes a value of an entry's data, given as text, on the file worker: it uses nothing but its
    // argument, whose text lasts only for the call.
    using DataReader = std::function<std::any(std::string_view data)>;
    static constexpr std::chrono::microseconds kFreshFor = std::chrono::seconds(60);

    OfflineCacheStore(std::filesystem::path applicationSupport, OfflineCacheHooks hooks,
                      Clock& clock = Clock::system());

    // The cached data at once (refreshed in the background when 60 seconds old or older), or the
    // fetched value on a miss or with `forceRefresh`. With Offline access off: fetch, nothing stored.
    QCoro::Task<Json> getOrFetchJson(QString key, QString member, Fetch fetch, bool forceRefresh = false,
                                     std::optional<SnapshotGuard> guard = std::nullopt);
    QCoro::Task<std::optional<OfflineCacheEntry>> readJson(QString member, QString key);
    // readJson for list-sized entries: `read` makes its value straight from the data's text on the
    // member's file worker, so that no document of the whole entry is built and the UI thread only
    // receives the value. A corrupt entry reads as none and is deleted, as with readJson; what `read`
    // throws for a sound entry is rethrown.
    QCoro::Task<std::optional<OfflineCacheRead>> readWith(QString member, QString key, DataReader read);
    // getOrFetchJson whose stored entry is read by `read`: the value it made, or the fetched data (on a
    // miss, with `forceRefresh`, with Offline access off).
    QCoro::Task<std::variant<std::any, Json>> getOrFetchWith(QString key, QString member, Fetch fetch,
                                                             bool forceRefresh, DataReader read);
    // Whether the stored data changed. Throws FileSystemError when the file cannot be written.
    QCoro::Task<bool> writeJson(QString member, QString key, Json data, OfflineWriteOptions options = {});
    // Seeds an entry unless a newer one is there; `shouldReplace` may decide for the present entry.
    QCoro::Task<bool> writeJsonIfOlderThan(
        QString member, QString key, Json data, Timestamp olderThan,
        std::function<std::optional<bool>(const std::optional<OfflineCacheEntry>&)> shouldReplace = {},
        std::optional<SnapshotGuard> guard = std::nullopt);
    // Seeds one entry per row of the list stored under `listKey`, each as `writeJsonIfOlderThan` would
    // with the list's fetched_at, in one batch: the list read once, an entry whose file and row are as
    // a previous seed left them not read again, every file written to its temporary name, the batch
    // flushed once, renamed, and the folder synced once before the call ends. A list that is not an
    // array, or is marked stale, seeds nothing. An entry whose epoch moves meanwhile keeps what it has.
    // Returns how many entries changed. Throws FileSystemError (no temporary file left behind).
    QCoro::Task<int> seedEntriesFromList(QString member, QString listKey, OfflineSeedRule rule,
                                         std::optional<SnapshotGuard> guard = std::nullopt);
    // Writes every entry as writeJson would without change notification, in batches of up to 2000:
    // each file to its temporary name, the batch flushed once, renamed, and the folder synced once
    // before the call ends. A key written, marked or removed again after its batch began keeps that
    // later change; of a key given twice the last entry counts. Throws FileSystemError (no temporary
    // file left behind).
    QCoro::Task<void> writeEntries(QString member, std::vector<OfflineBatchEntry> entries,
                                   std::optional<SnapshotGuard> guard = std::nullopt);
    QCoro::Task<void> markStale(QString member, QString key, bool notify = true);
    // Marks every key stale side by side (each with change notification); ends when all are done.
    QCoro::Task<void> markStaleTogether(QString member, QStringList keys);
    QCoro::Task<void> markPrefixStale(QString member, QString prefix);
    QCoro::Task<void> invalidate(QString member, QString key, bool allowWhenDisabled = false);
    QCoro::Task<void> retainKeys(QString member, QSet<QString> keys,
                                 std::optional<SnapshotGuard> guard = std::nullopt);
    // Deletes the member folder, or everything in it but the outbox folder. Throws FileSystemError.
    QCoro::Task<void> clearUser(QString member, bool keepOutbox);
    [[nodiscard]] std::int64_t userMutationEpoch(const QString& member) const;
    QCoro::Task<void> waitForPendingMutations(QString member);
    void notifyDataChanged();
    QCoro::Task<std::int64_t> userSizeBytes(QString member);

    // Runs `job(guard)`; the job passes the guard to its writes.
    template <typename Job>
    auto runSnapshotGuarded(const QString& member, std::int64_t epoch, Job job) {
        return job(SnapshotGuard{member, epoch});
    }

    // The member's Offline access check, as every write of the store applies it.
    [[nodiscard]] bool offlineAccessEnabled(const QString& member) const;
    [[nodiscard]] bool isRefreshing(const QString& member, const QString& key) const;
    [[nodiscard]] std::filesystem::path entryFile(const QString& member, const QString& key) const;
    [[nodiscard]] std::filesystem::path memberFolder(const QString& member) const;

private:
    struct Expected {
        std::int64_t keyEpoch;
        std::int64_t userEpoch;
    };

    [[nodiscard]] static QString writeKey(const QString& member, const QString& key);
    [[nodiscard]] std::int64_t keyEpoch(const QString& writeKey) const;
    std::int64_t raiseKeyEpoch(const QString& writeKey);
    [[nodiscard]] std::int64_t userEpoch(const QString& member) const;
    [[nodiscard]] bool snapshotWriteAllowed(const std::optional<SnapshotGuard>& guard,
                                            const QString& member) const;
    [[nodiscard]] bool writeAllowed(const QString& member, const QString& key, const Expected& expected,
                                    bool allowWhenDisabled, const std::optional<SnapshotGuard>& guard) const;
    [[nodiscard]] bool currentUser(const QString& member) const;
    void notify() const;
    [[nodiscard]] std::int64_t temporaryMicros();
    [[nodiscard]] std::filesystem::path temporaryFileFor(const std::filesystem::path& entry);

    struct SeedMemo;

    QCoro::Task<std::optional<OfflineCacheEntry>> readUnlocked(QString member, QString key);
    // `data` must stay untouched until the write ends: the file worker reads it meanwhile.
    QCoro::Task<bool> writeUnlocked(QString member, QString key, const Json& data, Expected expected,
                                    bool allowWhenDisabled, bool notifyChange,
                                    std::optional<SnapshotGuard> guard);
    QCoro::Task<bool> writeRef(QString member, QString key, const Json& data, OfflineWriteOptions options);
    QCoro::Task<Json> fetchAndStore(QString member, QString key, Fetch fetch, bool forceRefresh,
                                    std::int64_t capturedUserEpoch, std::optional<SnapshotGuard> guard);
    void startRefresh(QString member, QString key, Fetch fetch, std::optional<SnapshotGuard> guard);
    QCoro::Task<void> refresh(QString member, QString key, Fetch fetch, Expected captured,
                              std::optional<SnapshotGuard> guard);

    template <typename Body>
    QCoro::Task<void> runMutation(QString member, Body body);
    static constexpr std::size_t kEntriesPerBatch = 2000;
    QCoro::Task<void> writeBatch(QString member, std::vector<OfflineBatchEntry> entries,
                                 std::optional<SnapshotGuard> guard);
    QCoro::Task<void> markStaleEntry(QString member, QString key, bool notifyChange);
    QCoro::Task<void> markStaleBatch(QString member, std::vector<QString> keys);

    std::filesystem::path m_applicationSupport;
    OfflineCacheHooks m_hooks;
    Clock& m_clock;

    SerialQueue<QString> m_access;
    SingleFlight<QString, void> m_refreshes;
    // Not noexcept on purpose: the map then keeps each node's hash code, so that growing a table of
    // tens of thousands of keys in the middle of a batch does not hash every key again.
    struct KeyHash {
        std::size_t operator()(const QString& key) const { return qHash(key); }
    };
    static constexpr std::size_t kKeyEpochsReserved = std::size_t(1) << 17;
    std::unordered_map<QString, std::int64_t, KeyHash> m_keyEpochs;
    std::map<QString, std::int64_t> m_userEpochs;
    std::map<QString, std::int64_t> m_userMutationEpochs;
    std::map<QString, std::vector<SharedFuture<void>>> m_runningMutations;
    std::int64_t m_epochCounter = 0;
    std::int64_t m_lastTemporaryMicros = 0;
    std::map<QString, std::shared_ptr<SeedMemo>> m_seedMemos;
    // Expires with the store, for work that outlives it (a background refresh's fetch).
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Last, so that it goes first: no job outlives the state it was handed.
    OfflineFileWorkers m_workers;
};

} // namespace dadav
