// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/offline_cache_store.h"

#include "core/async/all_of.h"
#include "core/io/atomic_file.h"
#include "core/offline/offline_log.h"
#include "core/offline/offline_paths.h"
#include "core/prefs/preferences.h"

#include <system_error>

namespace dadav {

namespace fs = std::filesystem;

namespace {

constexpr int kEntryVersion = 1;

QByteArray entryText(const QString& key, Timestamp fetchedAt, const Json& data) {
    Json file = Json::object();
    file["version"] = kEntryVersion;
    file["key"] = key.toStdString();
    file["fetched_at"] = fetchedAt.toIso();
    file["data"] = data;
    return dumpJson(file);
}

// Decoded JSON of a listed file, or nullopt when it is not JSON (the caller deletes it). A
// file-system error is passed on so the caller can skip the file.
std::optional<Json> decodeListedFile(const fs::path& file) {
    const auto bytes = readWholeFile(file);
    if (!bytes)
        throw FileSystemError("File vanished while listing", file);
    try {
        return parseJson(*bytes);
    } catch (const JsonFormatError&) {
        return std::nullopt;
    }
}

// The plain ".json" files directly in `folder`. A listing error ends the list quietly.
std::vector<fs::path> listEntryFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return files;
        std::error_code statError;
        const auto status = it->symlink_status(statError);
        if (statError || !fs::is_regular_file(status) || it->path().extension() != ".json")
            continue;
        files.push_back(it->path());
    }
    return files;
}

} // namespace

QString offlineAccessPreferenceKeyFor(const QString& member) {
    return QStringLiteral("offline_access_enabled_v1:") + member;
}

std::function<bool(const QString&)> offlineAccessCheckFrom(const Preferences& preferences) {
    return [&preferences](const QString& member) {
        return preferences.getBool(offlineAccessPreferenceKeyFor(member)).value_or(false);
    };
}

OfflineCacheStore::OfflineCacheStore(fs::path applicationSupport, OfflineCacheHooks hooks, Clock& clock)
    : m_applicationSupport(std::move(applicationSupport))
    , m_hooks(std::move(hooks))
    , m_clock(clock) {}

QString OfflineCacheStore::writeKey(const QString& member, const QString& key) {
    return member + QChar(u'\0') + key;
}

std::int64_t OfflineCacheStore::keyEpoch(const QString& writeKey) const {
    const auto it = m_keyEpochs.find(writeKey);
    return it == m_keyEpochs.end() ? 0 : it->second;
}

std::int64_t OfflineCacheStore::raiseKeyEpoch(const QString& writeKey) {
    return ++m_keyEpochs[writeKey];
}

std::int64_t OfflineCacheStore::userEpoch(const QString& member) const {
    const auto it = m_userEpochs.find(member);
    return it == m_userEpochs.end() ? 0 : it->second;
}

std::int64_t OfflineCacheStore::userMutationEpoch(const QString& member) const {
    const auto it = m_userMutationEpochs.find(member);
    return it == m_userMutationEpochs.end() ? 0 : it->second;
}

bool OfflineCacheStore::offlineAccessEnabled(const QString& member) const {
    return m_hooks.isOfflineAccessEnabled && m_hooks.isOfflineAccessEnabled(member);
}

bool OfflineCacheStore::currentUser(const QString& member) const {
    return m_hooks.isCurrentUser && m_hooks.isCurrentUser(member);
}

void OfflineCacheStore::notify() const {
    if (m_hooks.notifyChanged)
        m_hooks.notifyChanged();
}

void OfflineCacheStore::notifyDataChanged() {
    notify();
}

fs::path OfflineCacheStore::memberFolder(const QString& member) const {
    return offlineMemberFolder(m_applicationSupport, member);
}

fs::path OfflineCacheStore::entryFile(const QString& member, const QString& key) const {
    return memberFolder(member) / (encodeOfflineName(key) + ".json");
}

fs::path OfflineCacheStore::temporaryFileFor(const fs::path& entry) const {
    return fs::path(entry.string() + "." + std::to_string(m_clock.nowUtc().micros()) + ".tmp");
}

bool OfflineCacheStore::isRefreshing(const QString& member, const QString& key) const {
    return m_refreshes.isRunning(writeKey(member, key));
}

bool OfflineCacheStore::snapshotWriteAllowed(const std::optional<SnapshotGuard>& guard,
                                             const QString& member) const {
    return !guard || guard->member != member || userMutationEpoch(member) == guard->epoch;
}

bool OfflineCacheStore::writeAllowed(const QString& member, const QString& key, const Expected& expected,
                                     bool allowWhenDisabled,
                                     const std::optional<SnapshotGuard>& guard) const {
    const auto epochsHold = [&] {
        return keyEpoch(writeKey(member, key)) == expected.keyEpoch &&
               userEpoch(member) == expected.userEpoch;
    };
    return snapshotWriteAllowed(guard, member) && epochsHold() &&
           (allowWhenDisabled || offlineAccessEnabled(member)) && currentUser(member) &&
           epochsHold(); // the hooks above may have moved an epoch
}

// --- reads and writes -------------------------------------------------------------------------

std::optional<OfflineCacheEntry> OfflineCacheStore::readUnlocked(const QString& member, const QString& key) {
    const fs::path file = entryFile(member, key);
    std::optional<QByteArray> bytes;
    try {
        bytes = readWholeFile(file);
    } catch (const FileSystemError& error) {
        qCDebug(lcOffline) << "offline cache read:" << error.what();
        return std::nullopt;
    }
    if (!bytes)
        return std::nullopt;
    try {
        const Json parsed = parseJson(*bytes);
        if (parsed.is_object()) {
            const Json* version = json::member(parsed, "version");
            const Json* storedKey = json::member(parsed, "key");
            const Json* fetchedAt = json::member(parsed, "fetched_at");
            if (version && version->is_number() && *version == kEntryVersion && storedKey &&
                storedKey->is_string() && storedKey->get<std::string>() == key.toStdString() && fetchedAt &&
                fetchedAt->is_string()) {
                if (const auto at = Timestamp::tryParse(fetchedAt->get<std::string>())) {
                    const Json* data = json::member(parsed, "data");
                    return OfflineCacheEntry{data ? *data : Json(), *at};
                }
            }
        }
    } catch (const JsonFormatError&) {
    }
    // Corrupt, foreign or mismatching: a miss, and gone so the next read fetches afresh.
    removeQuietly(file);
    return std::nullopt;
}

QCoro::Task<std::optional<OfflineCacheEntry>> OfflineCacheStore::readJson(QString member, QString key) {
    return m_access.run(writeKey(member, key),
                        [this, member, key]() -> QCoro::Task<std::optional<OfflineCacheEntry>> {
                            co_return readUnlocked(member, key);
                        });
}

bool OfflineCacheStore::writeUnlocked(const QString& member, const QString& key, const Json& data,
                                      const Expected& expected, bool allowWhenDisabled, bool notifyChange,
                                      const std::optional<SnapshotGuard>& guard) {
    if (!writeAllowed(member, key, expected, allowWhenDisabled, guard))
        return false;
    const QByteArray text = entryText(key, m_clock.nowUtc(), data);
    const auto present = readUnlocked(member, key);
    const bool changed = !present || dumpJsonText(present->data) != dumpJsonText(data);

    const fs::path folder = memberFolder(member);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        throw FileSystemError("Could not create folder (" + ec.message() + ")", folder);
    const fs::path target = entryFile(member, key);
    const fs::path temporary = temporaryFileFor(target);
    bool renamed = false;
    try {
        writeFlushed(temporary, text);
        // Anything that moved while the bytes went to disk (a clear, a newer write) wins.
        if (writeAllowed(member, key, expected, allowWhenDisabled, guard)) {
            renameOver(temporary, target);
            renamed = true;
        }
    } catch (...) {
        removeQuietly(temporary);
        throw;
    }
    removeQuietly(temporary);
    if (!renamed)
        return false;
    if (changed && notifyChange)
        notify();
    return changed;
}

QCoro::Task<bool> OfflineCacheStore::writeJson(QString member, QString key, Json data,
                                               OfflineWriteOptions options) {
    const QString wk = writeKey(member, key);
    const Expected expected{options.expectedEpoch ? *options.expectedEpoch : raiseKeyEpoch(wk),
                            options.expectedUserEpoch ? *options.expectedUserEpoch : userEpoch(member)};
    return m_access.run(wk,
                        [this, member, key, data = std::move(data), expected,
                         options = std::move(options)]() -> QCoro::Task<bool> {
                            co_return writeUnlocked(member, key, data, expected, options.allowWhenDisabled,
                                                    options.notify, options.guard);
                        });
}

QCoro::Task<bool> OfflineCacheStore::writeJsonIfOlderThan(
    QString member, QString key, Json data, Timestamp olderThan,
    std::function<std::optional<bool>(const std::optional<OfflineCacheEntry>&)> shouldReplace,
    std::optional<SnapshotGuard> guard) {
    const QString wk = writeKey(member, key);
    const Expected captured{keyEpoch(wk), userEpoch(member)};
    return m_access.run(
        wk,
        [this, member, key, data = std::move(data), olderThan, captured,
         shouldReplace = std::move(shouldReplace), guard = std::move(guard)]() -> QCoro::Task<bool> {
            if (keyEpoch(writeKey(member, key)) != captured.keyEpoch ||
                userEpoch(member) != captured.userEpoch)
                co_return false;
            const auto present = readUnlocked(member, key);
            std::optional<bool> decided;
            if (shouldReplace)
                decided = shouldReplace(present);
            const bool replace = decided ? *decided : (!present || present->fetchedAt < olderThan);
            if (!replace)
                co_return false;
            co_return writeUnlocked(member, key, data, captured, false, false, guard);
        });
}

QCoro::Task<Json> OfflineCacheStore::getOrFetchJson(QString key, QString member, Fetch fetch,
                                                    bool forceRefresh, std::optional<SnapshotGuard> guard) {
    const std::int64_t capturedUserEpoch = userEpoch(member);
    if (!offlineAccessEnabled(member))
        co_return co_await fetch();
    const auto entry = co_await readJson(member, key);
    if (forceRefresh || !entry) {
        const std::int64_t epoch = raiseKeyEpoch(writeKey(member, key));
        Json value = co_await fetch();
        // Arguments of a co_await stay simple values: GCC 12 mishandles temporaries there.
        OfflineWriteOptions options{
            .expectedEpoch = epoch, .expectedUserEpoch = capturedUserEpoch, .notify = false, .guard = guard};
        try {
            auto write = writeJson(member, key, value, std::move(options));
            (void)co_await std::move(write);
        } catch (const FileSystemError& error) {
            if (forceRefresh)
                throw;
            qCDebug(lcOffline) << "offline cache write:" << error.what();
        }
        co_return value;
    }
    if (m_clock.nowUtc() - entry->fetchedAt >= kFreshFor)
        startRefresh(member, key, std::move(fetch), std::move(guard));
    co_return entry->data;
}

void OfflineCacheStore::startRefresh(QString member, QString key, Fetch fetch,
                                     std::optional<SnapshotGuard> guard) {
    const QString wk = writeKey(member, key);
    const Expected captured{keyEpoch(wk), userEpoch(member)};
    (void)m_refreshes.run(wk,
                          [&] { return refresh(member, key, std::move(fetch), captured, std::move(guard)); });
}

QCoro::Task<void> OfflineCacheStore::refresh(QString member, QString key, Fetch fetch, Expected captured,
                                             std::optional<SnapshotGuard> guard) {
    const auto epochsHold = [&] {
        return keyEpoch(writeKey(member, key)) == captured.keyEpoch &&
               userEpoch(member) == captured.userEpoch;
    };
    try {
        if (!currentUser(member))
            co_return;
        Json value = co_await fetch();
        if (!currentUser(member))
            co_return;
        if (!epochsHold()) {
            notify();
            co_return;
        }
        OfflineWriteOptions options{.expectedEpoch = captured.keyEpoch,
                                    .expectedUserEpoch = captured.userEpoch,
                                    .notify = true,
                                    .guard = guard};
        auto write = writeJson(member, key, std::move(value), std::move(options));
        (void)co_await std::move(write);
        if (!epochsHold())
            notify();
    } catch (const std::exception& error) {
        qCDebug(lcOffline) << "offline cache refresh:" << error.what();
    } catch (...) {
    }
}

// --- mutations --------------------------------------------------------------------------------

template <typename Body>
QCoro::Task<void> OfflineCacheStore::runMutation(QString member, Body body) {
    ++m_userMutationEpochs[member];
    Completer<void> done;
    m_runningMutations[member].push_back(done.future());
    const auto finish = [this, &member, &done] {
        auto it = m_runningMutations.find(member);
        if (it != m_runningMutations.end()) {
            std::erase(it->second, done.future());
            if (it->second.empty())
                m_runningMutations.erase(it);
        }
        done.complete();
    };
    try {
        if constexpr (std::is_void_v<decltype(body())>)
            body();
        else
            co_await body();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

QCoro::Task<void> OfflineCacheStore::waitForPendingMutations(QString member) {
    for (;;) {
        const auto it = m_runningMutations.find(member);
        if (it == m_runningMutations.end() || it->second.empty())
            co_return;
        auto running = awaitAllSettled(it->second);
        co_await std::move(running);
    }
}

void OfflineCacheStore::markStaleNow(const QString& member, const QString& key, bool notifyChange) {
    const QString wk = writeKey(member, key);
    const Expected expected{raiseKeyEpoch(wk), userEpoch(member)};
    if (!offlineAccessEnabled(member) || !currentUser(member))
        return;
    if (notifyChange)
        notify();
    const auto entry = readUnlocked(member, key);
    if (!entry)
        return;
    const fs::path target = entryFile(member, key);
    const fs::path temporary = temporaryFileFor(target);
    try {
        writeFlushed(temporary, entryText(key, Timestamp::unixEpoch(), entry->data));
        if (keyEpoch(wk) == expected.keyEpoch && userEpoch(member) == expected.userEpoch &&
            offlineAccessEnabled(member) && currentUser(member)) {
            renameOver(temporary, target);
            if (notifyChange)
                notify();
        }
    } catch (const FileSystemError& error) {
        qCDebug(lcOffline) << "offline cache mark:" << error.what();
    }
    removeQuietly(temporary);
}

QCoro::Task<void> OfflineCacheStore::markStale(QString member, QString key, bool notify) {
    return runMutation(member, [this, member, key, notify] { markStaleNow(member, key, notify); });
}

QCoro::Task<void> OfflineCacheStore::markStaleTogether(QString member, QStringList keys) {
    std::vector<QCoro::Task<void>> marks;
    marks.reserve(static_cast<std::size_t>(keys.size()));
    for (const QString& key : keys)
        marks.push_back(markStale(member, key));
    co_await allOf(std::move(marks));
}

QCoro::Task<void> OfflineCacheStore::markPrefixStale(QString member, QString prefix) {
    return runMutation(member, [this, member, prefix]() -> QCoro::Task<void> {
        if (!offlineAccessEnabled(member) || !currentUser(member))
            co_return;
        notify();
        const fs::path folder = memberFolder(member);
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            co_return;
        const std::string wanted = prefix.toStdString();
        std::vector<QString> keys;
        for (const auto& file : listEntryFiles(folder)) {
            try {
                const auto decoded = decodeListedFile(file);
                if (!decoded) {
                    removeQuietly(file);
                    continue;
                }
                const Json* key = decoded->is_object() ? json::member(*decoded, "key") : nullptr;
                if (key && key->is_string() && key->get<std::string>().starts_with(wanted))
                    keys.push_back(QString::fromStdString(key->get<std::string>()));
            } catch (const FileSystemError&) {
            }
        }
        for (const auto& key : keys) {
            auto mark = runMutation(member, [this, member, key] { markStaleNow(member, key, false); });
            co_await std::move(mark);
        }
        if (!keys.empty())
            notify();
    });
}

QCoro::Task<void> OfflineCacheStore::invalidate(QString member, QString key, bool allowWhenDisabled) {
    return runMutation(member, [this, member, key, allowWhenDisabled] {
        raiseKeyEpoch(writeKey(member, key));
        if ((!allowWhenDisabled && !offlineAccessEnabled(member)) || !currentUser(member))
            return;
        notify();
        const fs::path file = entryFile(member, key);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(file, ec)) && fs::remove(file, ec))
            notify();
    });
}

QCoro::Task<void> OfflineCacheStore::retainKeys(QString member, QSet<QString> keys,
                                                std::optional<SnapshotGuard> guard) {
    if (!snapshotWriteAllowed(guard, member))
        co_return;
    const fs::path folder = memberFolder(member);
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        co_return;
    for (const auto& file : listEntryFiles(folder)) {
        if (!snapshotWriteAllowed(guard, member))
            co_return;
        try {
            const auto decoded = decodeListedFile(file);
            const Json* key = decoded && decoded->is_object() ? json::member(*decoded, "key") : nullptr;
            if (key && key->is_string()) {
                const QString stored = QString::fromStdString(key->get<std::string>());
                if (keys.contains(stored))
                    continue;
                raiseKeyEpoch(writeKey(member, stored));
            }
            removeQuietly(file);
        } catch (const FileSystemError&) {
        }
    }
}

QCoro::Task<void> OfflineCacheStore::clearUser(QString member, bool keepOutbox) {
    return runMutation(member, [this, member, keepOutbox] {
        ++m_userEpochs[member];
        notify();
        const fs::path folder = memberFolder(member);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(folder, ec)))
            return;
        try {
            if (keepOutbox && fs::is_directory(fs::symlink_status(folder))) {
                for (const auto& entry : fs::directory_iterator(folder)) {
                    if (entry.path().filename() != kOfflineOutboxFolder)
                        fs::remove_all(entry.path());
                }
            } else {
                fs::remove_all(folder);
            }
        } catch (const fs::filesystem_error& error) {
            throw FileSystemError(
                std::string("Could not clear offline data (") + error.code().message() + ")", folder);
        }
        notify();
    });
}

QCoro::Task<std::int64_t> OfflineCacheStore::userSizeBytes(QString member) {
    const fs::path folder = memberFolder(member);
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        co_return 0;
    std::int64_t total = 0;
    fs::recursive_directory_iterator it(folder, ec);
    if (ec)
        co_return 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::error_code fileError;
        if (!it->is_regular_file(fileError) || it->is_symlink(fileError))
            continue;
        const auto size = it->file_size(fileError);
        if (!fileError)
            total += std::int64_t(size);
    }
    co_return total;
}

} // namespace dadav
