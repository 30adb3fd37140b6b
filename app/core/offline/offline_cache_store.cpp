// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/offline_cache_store.h"

#include "core/async/all_of.h"
#include "core/io/atomic_file.h"
#include "core/json/json_padded.h"
#include "core/offline/offline_log.h"
#include "core/offline/offline_paths.h"
#include "core/prefs/preferences.h"

#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <utility>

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

// The bytes of an entry file; a file-system error reads as none.
std::optional<QByteArray> readEntryBytes(const fs::path& file) {
    try {
        return readWholeFile(file);
    } catch (const FileSystemError& error) {
        qCDebug(lcOffline) << "offline cache read:" << error.what();
        return std::nullopt;
    }
}

// The entry in `file` when it is a whole entry of `key`; a corrupt, foreign or mismatching file is
// deleted so that the next read fetches afresh. A file-system error reads as none. Worker side.
std::optional<OfflineCacheEntry> readEntryFile(const fs::path& file, const std::string& key) {
    std::optional<QByteArray> bytes = readEntryBytes(file);
    if (!bytes)
        return std::nullopt;
    try {
        Json parsed = parseJson(*bytes);
        bytes.reset();
        if (parsed.is_object()) {
            const Json* version = json::member(parsed, "version");
            const Json* storedKey = json::member(parsed, "key");
            const Json* fetchedAt = json::member(parsed, "fetched_at");
            if (version && version->is_number() && *version == kEntryVersion && storedKey &&
                storedKey->is_string() && storedKey->get_ref<const std::string&>() == key && fetchedAt &&
                fetchedAt->is_string()) {
                if (const auto at = Timestamp::tryParse(fetchedAt->get<std::string>())) {
                    const auto data = parsed.find("data");
                    return OfflineCacheEntry{data != parsed.end() ? std::move(*data) : Json(), *at};
                }
            }
        }
    } catch (const JsonFormatError&) {
    }
    removeQuietly(file);
    return std::nullopt;
}

// The envelope of an entry of `key` exactly as entryText writes it (the four members once each, nothing
// after), with its fetched time and its data's text; none for anything else. Worker side.
struct EntryText {
    Timestamp fetchedAt;
    std::string_view data;
};

namespace sj = simdjson::ondemand;
static_assert(kJsonTextPadding >= simdjson::SIMDJSON_PADDING);

// A file worker thread's buffer for whole entry files and its parser for their envelopes, kept from
// one list read to the next: the file is read once, straight into memory with a parser's padding
// after it, and parsed there (the data's reader too, through PaddedJsonText) instead of being copied
// into fresh pages on every read. A read that starts while another on the same thread holds them makes
// its own.
class EntryReading {
public:
    EntryReading() {
        thread_local State kept;
        if (kept.busy) {
            m_owned = std::make_unique<State>();
            m_state = m_owned.get();
        } else {
            kept.busy = true;
            m_state = &kept;
        }
    }
    ~EntryReading() {
        if (!m_owned)
            m_state->busy = false;
    }
    EntryReading(const EntryReading&) = delete;
    EntryReading& operator=(const EntryReading&) = delete;

    // The whole file, with kJsonTextPadding readable bytes after it; none when it is missing or cannot
    // be read (logged).
    std::optional<simdjson::padded_string_view> read(const fs::path& file) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT && errno != ENOTDIR)
                qCDebug(lcOffline) << "offline cache read: could not open an entry:" << std::strerror(errno);
            return std::nullopt;
        }
        struct stat info {};
        // One byte more than the file's size, so that a file grown since is read to its end too.
        reserve(::fstat(fd, &info) == 0 && info.st_size > 0 ? std::size_t(info.st_size) + 1 : 4096, 0);
        std::size_t size = 0;
        for (;;) {
            if (size == room())
                reserve(2 * size, size);
            const ssize_t n = ::read(fd, m_state->bytes.get() + size, room() - size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                const int error = errno;
                ::close(fd);
                qCDebug(lcOffline) << "offline cache read: could not read an entry:" << std::strerror(error);
                return std::nullopt;
            }
            if (n == 0)
                break;
            size += std::size_t(n);
        }
        ::close(fd);
        return simdjson::padded_string_view(m_state->bytes.get(), size, m_state->capacity);
    }

    [[nodiscard]] sj::parser& parser() { return m_state->parser; }

private:
    struct State {
        sj::parser parser;
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
        bool busy = false;
    };

    // What a read may fill: the padding stays after it.
    [[nodiscard]] std::size_t room() const { return m_state->capacity - kJsonTextPadding; }

    // Room for `wanted` bytes, keeping the first `kept`.
    void reserve(std::size_t wanted, std::size_t kept) {
        if (m_state->capacity >= wanted + kJsonTextPadding)
            return;
        auto grown = std::make_unique_for_overwrite<char[]>(wanted + kJsonTextPadding);
        if (kept > 0)
            std::memcpy(grown.get(), m_state->bytes.get(), kept);
        m_state->bytes = std::move(grown);
        m_state->capacity = wanted + kJsonTextPadding;
    }

    std::unique_ptr<State> m_owned;
    State* m_state = nullptr;
};

std::optional<EntryText> entryTextOf(const simdjson::padded_string_view& text, sj::parser& parser,
                                     const std::string& key) {
    sj::document doc;
    sj::object object;
    if (parser.iterate(text).get(doc) || doc.get_object().get(object))
        return std::nullopt;
    std::optional<Timestamp> at;
    std::optional<std::string_view> data;
    bool version = false;
    bool keyMatches = false;
    for (auto field : object) {
        std::string_view name;
        sj::value value;
        if (field.unescaped_key().get(name) || field.value().get(value))
            return std::nullopt;
        if (name == "version" && !version) {
            std::uint64_t number = 0;
            if (value.get_uint64().get(number) || number != std::uint64_t(kEntryVersion))
                return std::nullopt;
            version = true;
        } else if (name == "key" && !keyMatches) {
            std::string_view stored;
            if (value.get_string().get(stored) || stored != key)
                return std::nullopt;
            keyMatches = true;
        } else if (name == "fetched_at" && !at) {
            std::string_view stored;
            if (value.get_string().get(stored))
                return std::nullopt;
            at = Timestamp::tryParse(std::string(stored));
            if (!at)
                return std::nullopt;
        } else if (name == "data" && !data && version && keyMatches && at) {
            sj::json_type type;
            if (value.type().get(type))
                return std::nullopt;
            std::string_view raw;
            if (type == sj::json_type::array) {
                sj::array array;
                if (value.get_array().get(array) || array.raw_json().get(raw))
                    return std::nullopt;
            } else if (type == sj::json_type::object) {
                sj::object inner;
                if (value.get_object().get(inner) || inner.raw_json().get(raw))
                    return std::nullopt;
            } else {
                raw = value.raw_json_token();
            }
            data = raw;
        } else {
            return std::nullopt;
        }
        if (data)
            break;
    }
    if (!version || !keyMatches || !at || !data)
        return std::nullopt;
    // The data comes last: after it only the closing brace and white space.
    const char* end = text.data() + text.size();
    const char* rest = data->data() + data->size();
    const auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    while (rest != end && space(*rest))
        ++rest;
    if (rest == end || *rest != '}')
        return std::nullopt;
    for (++rest; rest != end; ++rest) {
        if (!space(*rest))
            return std::nullopt;
    }
    return EntryText{*at, *data};
}

// readEntryFile with the data's text handed to `read` instead of a document of the whole file. An
// envelope out of the ordinary, or data that `read` refuses, goes the way of readEntryFile, so that a
// corrupt file is deleted and the refusal of a sound one is rethrown. Worker side.
std::optional<OfflineCacheRead> readEntryFileWith(const fs::path& file, const std::string& key,
                                                  const OfflineCacheStore::DataReader& read) {
    std::exception_ptr refused;
    {
        EntryReading reading;
        const std::optional<simdjson::padded_string_view> text = reading.read(file);
        if (!text)
            return std::nullopt;
        if (const std::optional<EntryText> entry = entryTextOf(*text, reading.parser(), key)) {
            const PaddedJsonText padded(std::string_view(text->data(), text->capacity()));
            try {
                return OfflineCacheRead{read(entry->data), entry->fetchedAt};
            } catch (const JsonFormatError&) {
                refused = std::current_exception();
            }
        }
    }
    std::optional<OfflineCacheEntry> entry = readEntryFile(file, key);
    if (!entry)
        return std::nullopt;
    if (refused)
        std::rethrow_exception(refused);
    const std::string text = dumpJsonText(entry->data);
    Json().swap(entry->data);
    return OfflineCacheRead{read(text), entry->fetchedAt};
}

// A flushed temporary file waiting for its rename, and whether it changes the stored data.
struct StagedEntry {
    fs::path temporary;
    bool changed = false;
};

void createMemberFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        throw FileSystemError("Could not create folder (" + ec.message() + ")", folder);
}

// Writes the entry text to its temporary file, flushed, after comparing the data with the present
// entry. Worker side. Throws FileSystemError (the temporary file removed).
StagedEntry stageEntry(const fs::path& folder, const fs::path& target, fs::path temporary,
                       const std::string& key, const QByteArray& text, const Json& data) {
    const auto present = readEntryFile(target, key);
    const bool changed = !present || dumpJsonText(present->data) != dumpJsonText(data);
    createMemberFolder(folder);
    try {
        writeFlushed(temporary, text);
    } catch (...) {
        removeQuietly(temporary);
        throw;
    }
    return StagedEntry{std::move(temporary), changed};
}

// Renames a staged file over its entry, or drops it. Worker side. Throws FileSystemError (the
// temporary file removed).
void commitStaged(const fs::path& temporary, const fs::path& target, bool rename) {
    try {
        if (rename)
            renameOver(temporary, target);
    } catch (...) {
        removeQuietly(temporary);
        throw;
    }
    removeQuietly(temporary);
}

// What identifies one version of a file: a rename puts a new inode in place, a rewrite moves the time.
struct FileStamp {
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

std::optional<FileStamp> stampOf(const fs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileStamp{std::uint64_t(info.st_ino), std::int64_t(info.st_size),
                     std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// Flushes every file of a batch to disk at once: one sync of the file system that holds `folder`
// (a flush per file costs a journal commit each), or each file by itself where that is refused.
void flushBatch(const fs::path& folder, const std::vector<fs::path>& files) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        const bool synced = ::syncfs(dir) == 0;
        ::close(dir);
        if (synced)
            return;
    }
    for (const auto& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 || ::fsync(fd) != 0) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            throw FileSystemError(std::string("Could not flush file (") + std::strerror(error) + ")", file);
        }
        ::close(fd);
    }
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

namespace {

std::optional<Timestamp> updatedAtOf(const Json& row) {
    const auto found = row.find("updated_at");
    if (found == row.end() || !found->is_string())
        return std::nullopt;
    return Timestamp::tryParse(found->get<std::string>());
}

} // namespace

bool snapshotRowIsNewer(const Json& listRow, const std::optional<OfflineCacheEntry>& existing,
                        Timestamp listFetchedAt) {
    if (!existing || !existing->data.is_object())
        return true;
    const auto listUpdated = listRow.is_object() ? updatedAtOf(listRow) : std::nullopt;
    const auto existingUpdated = updatedAtOf(existing->data);
    if (!listUpdated || !existingUpdated)
        return existing->fetchedAt < listFetchedAt;
    return *listUpdated > *existingUpdated;
}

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
    , m_clock(clock) {
    // Room for a large collection's keys from the start: growing the table later moves every node of
    // it at once, on the UI thread, in the middle of a refresh.
    m_keyEpochs.reserve(kKeyEpochsReserved);
}

QString OfflineCacheStore::writeKey(const QString& member, const QString& key) {
    return member + QChar(u'\0') + key;
}

std::int64_t OfflineCacheStore::keyEpoch(const QString& writeKey) const {
    const auto it = m_keyEpochs.find(writeKey);
    return it == m_keyEpochs.end() ? 0 : it->second;
}

std::int64_t OfflineCacheStore::raiseKeyEpoch(const QString& writeKey) {
    // From one counter, so that "raised since" is one comparison for a whole batch.
    return m_keyEpochs[writeKey] = ++m_epochCounter;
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

std::int64_t OfflineCacheStore::temporaryMicros() {
    // The time names the file; two writes in one microsecond (or under a clock that stands still)
    // still get names of their own, so that one never truncates or removes the other's file.
    m_lastTemporaryMicros = std::max(m_clock.nowUtc().micros(), m_lastTemporaryMicros + 1);
    return m_lastTemporaryMicros;
}

fs::path OfflineCacheStore::temporaryFileFor(const fs::path& entry) {
    return fs::path(entry.string() + "." + std::to_string(temporaryMicros()) + ".tmp");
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

QCoro::Task<std::optional<OfflineCacheEntry>> OfflineCacheStore::readUnlocked(QString member, QString key) {
    auto read = m_workers.run(member, [file = entryFile(member, key), key = key.toStdString()] {
        return readEntryFile(file, key);
    });
    co_return co_await std::move(read);
}

QCoro::Task<std::optional<OfflineCacheEntry>> OfflineCacheStore::readJson(QString member, QString key) {
    return m_access.run(writeKey(member, key),
                        [this, member, key]() -> QCoro::Task<std::optional<OfflineCacheEntry>> {
                            co_return co_await readUnlocked(member, key);
                        });
}

QCoro::Task<bool> OfflineCacheStore::writeUnlocked(QString member, QString key, const Json& data,
                                                   Expected expected, bool allowWhenDisabled,
                                                   bool notifyChange, std::optional<SnapshotGuard> guard) {
    if (!writeAllowed(member, key, expected, allowWhenDisabled, guard))
        co_return false;
    const Timestamp now = m_clock.nowUtc();
    const fs::path target = entryFile(member, key);
    // `data` belongs to the suspended caller, which the job alone reads until it ends.
    auto stage = m_workers.run(member, [&data, folder = memberFolder(member), target,
                                        temporary = temporaryFileFor(target), key, now] {
        return stageEntry(folder, target, temporary, key.toStdString(), entryText(key, now, data), data);
    });
    const StagedEntry staged = co_await std::move(stage);
    // Anything that moved while the bytes went to disk (a clear, a newer write) wins.
    const bool rename = writeAllowed(member, key, expected, allowWhenDisabled, guard);
    auto commit = m_workers.run(
        member, [temporary = staged.temporary, target, rename] { commitStaged(temporary, target, rename); });
    co_await std::move(commit);
    if (!rename)
        co_return false;
    if (staged.changed && notifyChange)
        notify();
    co_return staged.changed;
}

QCoro::Task<bool> OfflineCacheStore::writeRef(QString member, QString key, const Json& data,
                                              OfflineWriteOptions options) {
    const QString wk = writeKey(member, key);
    const Expected expected{options.expectedEpoch ? *options.expectedEpoch : raiseKeyEpoch(wk),
                            options.expectedUserEpoch ? *options.expectedUserEpoch : userEpoch(member)};
    return m_access.run(wk, [this, member, key, &data, expected, options]() -> QCoro::Task<bool> {
        co_return co_await writeUnlocked(member, key, data, expected, options.allowWhenDisabled,
                                         options.notify, options.guard);
    });
}

QCoro::Task<bool> OfflineCacheStore::writeJson(QString member, QString key, Json data,
                                               OfflineWriteOptions options) {
    auto write = writeRef(member, key, data, std::move(options));
    co_return co_await std::move(write);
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
            const auto present = co_await readUnlocked(member, key);
            std::optional<bool> decided;
            if (shouldReplace)
                decided = shouldReplace(present);
            const bool replace = decided ? *decided : (!present || present->fetchedAt < olderThan);
            if (!replace)
                co_return false;
            co_return co_await writeUnlocked(member, key, data, captured, false, false, guard);
        });
}

QCoro::Task<Json> OfflineCacheStore::fetchAndStore(QString member, QString key, Fetch fetch,
                                                   bool forceRefresh, std::int64_t capturedUserEpoch,
                                                   std::optional<SnapshotGuard> guard) {
    const std::int64_t epoch = raiseKeyEpoch(writeKey(member, key));
    Json value = co_await fetch();
    // Arguments of a co_await stay simple values: GCC 12 mishandles temporaries there.
    OfflineWriteOptions options{
        .expectedEpoch = epoch, .expectedUserEpoch = capturedUserEpoch, .notify = false, .guard = guard};
    try {
        auto write = writeRef(member, key, value, std::move(options));
        (void)co_await std::move(write);
    } catch (const FileSystemError& error) {
        if (forceRefresh)
            throw;
        qCDebug(lcOffline) << "offline cache write:" << error.what();
    }
    co_return value;
}

QCoro::Task<Json> OfflineCacheStore::getOrFetchJson(QString key, QString member, Fetch fetch,
                                                    bool forceRefresh, std::optional<SnapshotGuard> guard) {
    const std::int64_t capturedUserEpoch = userEpoch(member);
    if (!offlineAccessEnabled(member))
        co_return co_await fetch();
    auto entry = co_await readJson(member, key);
    if (forceRefresh || !entry) {
        auto fetching = fetchAndStore(member, key, std::move(fetch), forceRefresh, capturedUserEpoch, guard);
        co_return co_await std::move(fetching);
    }
    if (m_clock.nowUtc() - entry->fetchedAt >= kFreshFor)
        startRefresh(member, key, std::move(fetch), std::move(guard));
    co_return std::move(entry->data);
}

QCoro::Task<std::optional<OfflineCacheRead>> OfflineCacheStore::readWith(QString member, QString key,
                                                                         DataReader read) {
    return m_access.run(
        writeKey(member, key),
        [this, member, key, read = std::move(read)]() -> QCoro::Task<std::optional<OfflineCacheRead>> {
            auto reading = m_workers.run(member, [file = entryFile(member, key), key = key.toStdString(),
                                                  &read] { return readEntryFileWith(file, key, read); });
            co_return co_await std::move(reading);
        });
}

QCoro::Task<std::variant<std::any, Json>> OfflineCacheStore::getOrFetchWith(QString key, QString member,
                                                                            Fetch fetch, bool forceRefresh,
                                                                            DataReader read) {
    const std::int64_t capturedUserEpoch = userEpoch(member);
    if (!offlineAccessEnabled(member))
        co_return co_await fetch();
    std::optional<OfflineCacheRead> entry;
    if (!forceRefresh) {
        auto reading = readWith(member, key, std::move(read));
        entry = co_await std::move(reading);
    }
    if (!entry) {
        auto fetching =
            fetchAndStore(member, key, std::move(fetch), forceRefresh, capturedUserEpoch, std::nullopt);
        co_return co_await std::move(fetching);
    }
    if (m_clock.nowUtc() - entry->fetchedAt >= kFreshFor)
        startRefresh(member, key, std::move(fetch), std::nullopt);
    co_return std::move(entry->value);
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
    // Nothing that owns the store waits for a refresh, so the store may be gone when the fetch ends.
    const std::weak_ptr<bool> alive = m_alive;
    try {
        if (!currentUser(member))
            co_return;
        Json value = co_await fetch();
        if (alive.expired() || !currentUser(member))
            co_return;
        if (!epochsHold()) {
            notify();
            co_return;
        }
        OfflineWriteOptions options{.expectedEpoch = captured.keyEpoch,
                                    .expectedUserEpoch = captured.userEpoch,
                                    .notify = true,
                                    .guard = guard};
        auto write = writeRef(member, key, value, std::move(options));
        (void)co_await std::move(write);
        if (!epochsHold())
            notify();
    } catch (const std::exception& error) {
        qCDebug(lcOffline) << "offline cache refresh:" << error.what();
    } catch (...) {
    }
}

// --- batches of seeded entries -----------------------------------------------------------------

// Per member, on the worker only: the rows a seed last passed by, so that an entry whose file and row
// are as they were then is not read again.
struct OfflineCacheStore::SeedMemo {
    struct Item {
        FileStamp stamp;
        std::size_t rowHash = 0;
        std::int64_t listMicros = 0;
    };
    std::unordered_map<std::string, Item> items;
};

namespace {

struct SeedWrite {
    QString key;
    fs::path target;
    fs::path temporary;
    bool changed = false;
};

// Renames the staged files of a batch whose rename is allowed, one by one, removing the others, then
// syncs the folder once: only then is any write of the batch done. Answers how many changed data.
// Worker side. Throws FileSystemError at the first failed rename (every temporary file removed).
int commitBatch(const fs::path& folder, const std::vector<SeedWrite>& writes,
                const std::vector<char>& renames) {
    int changed = 0;
    std::optional<FileSystemError> failure;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const SeedWrite& write = writes[i];
        if (renames[i] && !failure) {
            if (::rename(write.temporary.c_str(), write.target.c_str()) == 0) {
                changed += write.changed ? 1 : 0;
                continue;
            }
            failure.emplace(std::string("Could not replace file (") + std::strerror(errno) + ")",
                            write.target);
        }
        removeQuietly(write.temporary);
    }
    syncFolder(folder);
    if (failure)
        throw *failure;
    return changed;
}

} // namespace

QCoro::Task<int> OfflineCacheStore::seedEntriesFromList(QString member, QString listKey, OfflineSeedRule rule,
                                                        std::optional<SnapshotGuard> guard) {
    if (!snapshotWriteAllowed(guard, member) || !offlineAccessEnabled(member) || !currentUser(member))
        co_return 0;
    const std::int64_t startEpoch = m_epochCounter;
    const std::int64_t startUserEpoch = userEpoch(member);
    auto& memo = m_seedMemos[member];
    if (!memo)
        memo = std::make_shared<SeedMemo>();
    const Timestamp now = m_clock.nowUtc();
    const std::string stamp = "." + std::to_string(temporaryMicros()) + ".tmp";

    // Read the list, decide every row and stage its file, all on the worker, in the list's chain.
    auto stageAll = [this, member, listKey, rule = std::move(rule), memo, now,
                     stamp]() -> QCoro::Task<std::vector<SeedWrite>> {
        auto job =
            m_workers.run(member, [&rule, memo, now, stamp, folder = memberFolder(member),
                                   listFile = entryFile(member, listKey), listKey = listKey.toStdString()] {
                std::vector<SeedWrite> writes;
                const auto list = readEntryFile(listFile, listKey);
                if (!list || !list->data.is_array() || list->fetchedAt == Timestamp::unixEpoch())
                    return writes;
                const Timestamp listAt = list->fetchedAt;
                try {
                    for (const Json& row : list->data) {
                        const std::optional<QString> key = rule.keyOf ? rule.keyOf(row) : std::nullopt;
                        if (!key)
                            continue;
                        const std::string name = encodeOfflineName(*key) + ".json";
                        const fs::path target = folder / name;
                        const std::size_t rowHash = std::hash<Json>{}(row);
                        const auto before = stampOf(target);
                        const auto known = memo->items.find(name);
                        if (before && known != memo->items.end() && known->second.stamp == *before &&
                            known->second.rowHash == rowHash && known->second.listMicros == listAt.micros())
                            continue;
                        const std::string keyText = key->toStdString();
                        const auto present = readEntryFile(target, keyText);
                        const std::optional<bool> decided =
                            rule.shouldReplace ? rule.shouldReplace(row, present, listAt) : std::nullopt;
                        if (!(decided ? *decided : (!present || present->fetchedAt < listAt))) {
                            if (const auto after = stampOf(target))
                                memo->items[name] = {*after, rowHash, listAt.micros()};
                            continue;
                        }
                        memo->items.erase(name);
                        const bool changed = !present || dumpJsonText(present->data) != dumpJsonText(row);
                        if (writes.empty())
                            createMemberFolder(folder);
                        fs::path temporary = fs::path(target.string() + stamp);
                        writeUnflushed(temporary, entryText(*key, now, row));
                        writes.push_back(SeedWrite{*key, target, std::move(temporary), changed});
                    }
                    std::vector<fs::path> staged;
                    staged.reserve(writes.size());
                    for (const auto& write : writes)
                        staged.push_back(write.temporary);
                    if (!staged.empty())
                        flushBatch(folder, staged);
                } catch (...) {
                    for (const auto& write : writes)
                        removeQuietly(write.temporary);
                    throw;
                }
                return writes;
            });
        co_return co_await std::move(job);
    };
    auto staging = m_access.run(writeKey(member, listKey), std::move(stageAll));
    std::vector<SeedWrite> writes = co_await std::move(staging);
    if (writes.empty())
        co_return 0;

    // An entry whose epoch moved since the batch began, or a member whose data moved, keeps what it has.
    const bool memberHolds = userEpoch(member) == startUserEpoch && snapshotWriteAllowed(guard, member) &&
                             offlineAccessEnabled(member) && currentUser(member);
    std::vector<char> renames;
    renames.reserve(writes.size());
    for (const auto& write : writes)
        renames.push_back(memberHolds && keyEpoch(writeKey(member, write.key)) <= startEpoch ? 1 : 0);
    auto commit = m_workers.run(member, [&writes, &renames, folder = memberFolder(member)] {
        // The batch's names and paths were made on the worker: freed there as well.
        const std::vector<SeedWrite> committed = std::exchange(writes, {});
        return commitBatch(folder, committed, renames);
    });
    co_return co_await std::move(commit);
}

QCoro::Task<void> OfflineCacheStore::writeEntries(QString member, std::vector<OfflineBatchEntry> entries,
                                                  std::optional<SnapshotGuard> guard) {
    if (entries.size() <= kEntriesPerBatch) {
        co_await writeBatch(std::move(member), std::move(entries), std::move(guard));
        co_return;
    }
    // A large batch in parts, each started in a turn of the event loop of its own so that no part's
    // share of work on this thread holds the window long; the parts' file work runs one after another
    // on the worker, and the call ends when all of them have.
    std::vector<QCoro::Task<void>> parts;
    for (std::size_t start = 0; start < entries.size(); start += kEntriesPerBatch) {
        if (start != 0)
            co_await yieldToEventLoop();
        const std::size_t end = std::min(entries.size(), start + kEntriesPerBatch);
        std::vector<OfflineBatchEntry> part(std::make_move_iterator(entries.begin() + std::ptrdiff_t(start)),
                                            std::make_move_iterator(entries.begin() + std::ptrdiff_t(end)));
        parts.push_back(writeBatch(member, std::move(part), guard));
    }
    co_await allOf(std::move(parts));
}

QCoro::Task<void> OfflineCacheStore::writeBatch(QString member, std::vector<OfflineBatchEntry> entries,
                                                std::optional<SnapshotGuard> guard) {
    if (entries.empty() || !snapshotWriteAllowed(guard, member) || !offlineAccessEnabled(member) ||
        !currentUser(member))
        co_return;
    const std::int64_t startUserEpoch = userEpoch(member);
    // Each key's epoch raised now, as writeJson raises it when called: a later write of the key wins.
    std::vector<std::int64_t> epochs;
    epochs.reserve(entries.size());
    std::unordered_map<QString, std::size_t> lastOf;
    lastOf.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        epochs.push_back(raiseKeyEpoch(writeKey(member, entries[i].key)));
        lastOf[entries[i].key] = i;
    }
    const fs::path folder = memberFolder(member);
    const std::string suffix = "." + std::to_string(temporaryMicros()) + ".tmp";
    const Timestamp now = m_clock.nowUtc();
    // The worker names, writes and frees the entries; the UI thread keeps only keys and epochs.
    std::vector<SeedWrite> writes;
    std::vector<std::int64_t> writeEpochs;
    std::vector<std::size_t> sources;
    writes.reserve(lastOf.size());
    writeEpochs.reserve(lastOf.size());
    sources.reserve(lastOf.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (lastOf[entries[i].key] != i)
            continue;
        writes.push_back(SeedWrite{entries[i].key, fs::path(), fs::path(), true});
        writeEpochs.push_back(epochs[i]);
        sources.push_back(i);
    }
    std::unordered_map<QString, std::size_t>().swap(lastOf);
    auto stage = m_workers.run(
        member, [&writes, &sources, folder, now, suffix, entries = std::move(entries)]() mutable {
            try {
                createMemberFolder(folder);
                for (std::size_t w = 0; w < writes.size(); ++w) {
                    SeedWrite& write = writes[w];
                    write.target = folder / (encodeOfflineName(write.key) + ".json");
                    write.temporary = fs::path(write.target.string() + suffix);
                    Json& data = entries[sources[w]].data;
                    writeUnflushed(write.temporary, entryText(write.key, now, data));
                    Json().swap(data);
                }
                std::vector<fs::path> staged;
                staged.reserve(writes.size());
                for (const auto& write : writes)
                    staged.push_back(write.temporary);
                flushBatch(folder, staged);
            } catch (...) {
                for (const auto& write : writes) {
                    if (!write.temporary.empty())
                        removeQuietly(write.temporary);
                }
                throw;
            }
            std::vector<OfflineBatchEntry>().swap(entries);
        });
    co_await std::move(stage);

    const bool memberHolds = userEpoch(member) == startUserEpoch && snapshotWriteAllowed(guard, member) &&
                             offlineAccessEnabled(member) && currentUser(member);
    std::vector<char> renames;
    renames.reserve(writes.size());
    for (std::size_t i = 0; i < writes.size(); ++i)
        renames.push_back(memberHolds && keyEpoch(writeKey(member, writes[i].key)) == writeEpochs[i] ? 1 : 0);
    auto commit = m_workers.run(member, [&writes, &renames, folder] {
        const std::vector<SeedWrite> committed = std::exchange(writes, {});
        (void)commitBatch(folder, committed, renames);
    });
    co_await std::move(commit);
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

QCoro::Task<void> OfflineCacheStore::markStaleEntry(QString member, QString key, bool notifyChange) {
    const QString wk = writeKey(member, key);
    const Expected expected{raiseKeyEpoch(wk), userEpoch(member)};
    if (!offlineAccessEnabled(member) || !currentUser(member))
        co_return;
    if (notifyChange)
        notify();
    const fs::path target = entryFile(member, key);
    const fs::path temporary = temporaryFileFor(target);
    auto stage = m_workers.run(member, [target, temporary, key] {
        auto entry = readEntryFile(target, key.toStdString());
        if (!entry)
            return false;
        try {
            writeFlushed(temporary, entryText(key, Timestamp::unixEpoch(), entry->data));
            return true;
        } catch (const FileSystemError& error) {
            qCDebug(lcOffline) << "offline cache mark:" << error.what();
            removeQuietly(temporary);
            return false;
        }
    });
    if (!co_await std::move(stage))
        co_return;
    const bool rename = keyEpoch(wk) == expected.keyEpoch && userEpoch(member) == expected.userEpoch &&
                        offlineAccessEnabled(member) && currentUser(member);
    auto commit = m_workers.run(member, [temporary, target, rename] {
        try {
            commitStaged(temporary, target, rename);
            return rename;
        } catch (const FileSystemError& error) {
            qCDebug(lcOffline) << "offline cache mark:" << error.what();
            return false;
        }
    });
    const bool renamed = co_await std::move(commit);
    if (renamed && notifyChange)
        notify();
}

QCoro::Task<void> OfflineCacheStore::markStale(QString member, QString key, bool notify) {
    return runMutation(member, [this, member, key, notify]() -> QCoro::Task<void> {
        co_await markStaleEntry(member, key, notify);
    });
}

QCoro::Task<void> OfflineCacheStore::markStaleTogether(QString member, QStringList keys) {
    std::vector<QCoro::Task<void>> marks;
    marks.reserve(static_cast<std::size_t>(keys.size()));
    for (const QString& key : keys)
        marks.push_back(markStale(member, key));
    co_await allOf(std::move(marks));
}

// Marks every key as its own mutation would (each raises the member's mutation epoch and its key
// epoch, with no notification), the files rewritten as one batch: one flush, one folder sync.
QCoro::Task<void> OfflineCacheStore::markStaleBatch(QString member, std::vector<QString> keys) {
    struct Mark {
        QString key;
        Expected expected;
        fs::path target;
        fs::path temporary;
    };
    std::vector<Mark> marks;
    marks.reserve(keys.size());
    for (const QString& key : keys) {
        ++m_userMutationEpochs[member];
        marks.push_back(Mark{key, Expected{raiseKeyEpoch(writeKey(member, key)), userEpoch(member)},
                             entryFile(member, key), fs::path()});
    }
    if (marks.empty() || !offlineAccessEnabled(member) || !currentUser(member))
        co_return;
    const std::string suffix = "." + std::to_string(temporaryMicros()) + ".tmp";
    for (auto& mark : marks)
        mark.temporary = fs::path(mark.target.string() + suffix);
    auto stage = m_workers.run(member, [&marks, folder = memberFolder(member)] {
        std::vector<char> staged(marks.size(), 0);
        std::vector<fs::path> written;
        try {
            for (std::size_t i = 0; i < marks.size(); ++i) {
                const auto entry = readEntryFile(marks[i].target, marks[i].key.toStdString());
                if (!entry)
                    continue;
                writeUnflushed(marks[i].temporary,
                               entryText(marks[i].key, Timestamp::unixEpoch(), entry->data));
                staged[i] = 1;
                written.push_back(marks[i].temporary);
            }
            if (!written.empty())
                flushBatch(folder, written);
        } catch (const FileSystemError& error) {
            qCDebug(lcOffline) << "offline cache mark:" << error.what();
            for (const auto& file : written)
                removeQuietly(file);
            std::fill(staged.begin(), staged.end(), 0);
        }
        return staged;
    });
    const std::vector<char> staged = co_await std::move(stage);
    const bool memberHolds = offlineAccessEnabled(member) && currentUser(member);
    std::vector<char> renames(marks.size(), 0);
    bool any = false;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        renames[i] = staged[i] && memberHolds &&
                     keyEpoch(writeKey(member, marks[i].key)) == marks[i].expected.keyEpoch &&
                     userEpoch(member) == marks[i].expected.userEpoch;
        any = any || staged[i];
    }
    if (!any)
        co_return;
    auto commit = m_workers.run(member, [&marks, &staged, &renames, folder = memberFolder(member)] {
        for (std::size_t i = 0; i < marks.size(); ++i) {
            if (!staged[i])
                continue;
            if (!renames[i] || ::rename(marks[i].temporary.c_str(), marks[i].target.c_str()) != 0)
                removeQuietly(marks[i].temporary);
        }
        syncFolder(folder);
    });
    co_await std::move(commit);
}

QCoro::Task<void> OfflineCacheStore::markPrefixStale(QString member, QString prefix) {
    return runMutation(member, [this, member, prefix]() -> QCoro::Task<void> {
        if (!offlineAccessEnabled(member) || !currentUser(member))
            co_return;
        notify();
        auto scan = m_workers.run(member, [folder = memberFolder(member), wanted = prefix.toStdString()] {
            std::vector<QString> keys;
            std::error_code ec;
            if (!fs::is_directory(folder, ec))
                return keys;
            for (const auto& file : listEntryFiles(folder)) {
                try {
                    const auto decoded = decodeListedFile(file);
                    if (!decoded) {
                        removeQuietly(file);
                        continue;
                    }
                    const Json* key = decoded->is_object() ? json::member(*decoded, "key") : nullptr;
                    if (key && key->is_string() && key->get_ref<const std::string&>().starts_with(wanted))
                        keys.push_back(QString::fromStdString(key->get<std::string>()));
                } catch (const FileSystemError&) {
                }
            }
            return keys;
        });
        const std::vector<QString> keys = co_await std::move(scan);
        auto marking = markStaleBatch(member, keys);
        co_await std::move(marking);
        if (!keys.empty())
            notify();
    });
}

QCoro::Task<void> OfflineCacheStore::invalidate(QString member, QString key, bool allowWhenDisabled) {
    return runMutation(member, [this, member, key, allowWhenDisabled]() -> QCoro::Task<void> {
        raiseKeyEpoch(writeKey(member, key));
        if ((!allowWhenDisabled && !offlineAccessEnabled(member)) || !currentUser(member))
            co_return;
        notify();
        auto remove = m_workers.run(member, [file = entryFile(member, key)] {
            std::error_code ec;
            return fs::exists(fs::symlink_status(file, ec)) && fs::remove(file, ec);
        });
        if (co_await std::move(remove))
            notify();
    });
}

QCoro::Task<void> OfflineCacheStore::retainKeys(QString member, QSet<QString> keys,
                                                std::optional<SnapshotGuard> guard) {
    if (!snapshotWriteAllowed(guard, member))
        co_return;
    struct Listed {
        fs::path file;
        std::optional<QString> key;
    };
    // Decoded and checked against the kept keys on the worker, which hands back only the files to
    // delete (few in a refresh of a large collection); the epochs are raised here.
    auto scan = m_workers.run(member, [folder = memberFolder(member), keys = std::move(keys)]() mutable {
        std::vector<Listed> listed;
        // The kept keys are freed here too, not where the job's state ends (the UI thread).
        const QSet<QString> kept = std::exchange(keys, {});
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            return listed;
        for (const auto& file : listEntryFiles(folder)) {
            try {
                const auto decoded = decodeListedFile(file);
                const Json* key = decoded && decoded->is_object() ? json::member(*decoded, "key") : nullptr;
                std::optional<QString> named;
                if (key && key->is_string())
                    named = QString::fromStdString(key->get<std::string>());
                if (named && kept.contains(*named))
                    continue;
                listed.push_back(Listed{file, std::move(named)});
            } catch (const FileSystemError&) {
            }
        }
        return listed;
    });
    const std::vector<Listed> listed = co_await std::move(scan);
    std::vector<fs::path> doomed;
    for (const auto& item : listed) {
        if (!snapshotWriteAllowed(guard, member))
            break;
        if (item.key)
            raiseKeyEpoch(writeKey(member, *item.key));
        doomed.push_back(item.file);
    }
    if (doomed.empty())
        co_return;
    auto remove = m_workers.run(member, [doomed = std::move(doomed)] {
        for (const auto& file : doomed)
            removeQuietly(file);
    });
    co_await std::move(remove);
}

QCoro::Task<void> OfflineCacheStore::clearUser(QString member, bool keepOutbox) {
    return runMutation(member, [this, member, keepOutbox]() -> QCoro::Task<void> {
        ++m_userEpochs[member];
        m_seedMemos.erase(member);
        notify();
        auto clear = m_workers.run(member, [folder = memberFolder(member), keepOutbox] {
            std::error_code ec;
            if (!fs::exists(fs::symlink_status(folder, ec)))
                return false;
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
            return true;
        });
        if (co_await std::move(clear))
            notify();
    });
}

QCoro::Task<std::int64_t> OfflineCacheStore::userSizeBytes(QString member) {
    auto measure = m_workers.run(member, [folder = memberFolder(member)] {
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            return std::int64_t(0);
        std::int64_t total = 0;
        fs::recursive_directory_iterator it(folder, ec);
        if (ec)
            return std::int64_t(0);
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
        return total;
    });
    co_return co_await std::move(measure);
}

} // namespace dadav
