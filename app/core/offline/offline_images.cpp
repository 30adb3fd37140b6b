// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/offline_images.h"

#include "core/http/image_download.h"
#include "core/io/atomic_file.h"
#include "core/json/json.h"
#include "core/offline/offline_log.h"
#include "core/platform/backend_reachability.h"

#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <system_error>

namespace dadav {

namespace fs = std::filesystem;

bool privatePhotoTransportFailure(const std::exception_ptr& error) {
    return isNoAnswer(error);
}

namespace {

const char* const kIndexFile = "index.json";
const QString kDeviceWorker = QStringLiteral("offline-images"); // as runOnFileWorker names it
constexpr int kIndexVersion = 1;

// Only names this store made itself are ever opened: 32 hex digits and a short extension.
bool ownImageFileName(const QString& name) {
    static const QRegularExpression rule(QStringLiteral("^[0-9a-f]{32}\\.[a-z0-9]{1,5}$"));
    return rule.match(name).hasMatch();
}

QString newImageFileName(const QString& extension) {
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9]{1,5}$"));
    const QString ext = plain.match(extension).hasMatch() ? extension : QStringLiteral("img");
    return QUuid::createUuid().toString(QUuid::Id128) + u'.' + ext;
}

// The extension of a downloaded picture by its first bytes.
QString pictureExtension(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (bytes.startsWith("\x89PNG"))
        return QStringLiteral("png");
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    if (bytes.startsWith("GIF8"))
        return QStringLiteral("gif");
    return QStringLiteral("img");
}

[[noreturn]] void failDisabled(const fs::path& folder) {
    throw FileSystemError("Offline image cache is disabled", folder);
}

} // namespace

// The index and the files, on the worker only.
struct OfflineImageCacheManager::Index {
    fs::path folder;
    bool opened = false;
    std::map<QString, OfflineImageObject> objects;

    fs::path indexFile() const { return folder / kIndexFile; }
    fs::path fileOf(const OfflineImageObject& object) const { return folder / object.file.toStdString(); }

    // Creates the folder, moves an earlier version's index database in, and reads "index.json" (an
    // unreadable index starts empty; entries naming files that are not ours are dropped).
    void open() {
        if (opened) {
            std::error_code ec;
            if (fs::is_directory(folder, ec))
                return;
            opened = false;
            objects.clear();
        }
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            throw FileSystemError("Could not create folder (" + ec.message() + ")", folder);
        migrateLegacyDatabase();
        objects.clear();
        try {
            if (const auto bytes = readWholeFile(indexFile())) {
                const Json index = parseJson(*bytes);
                const Json* list = index.is_object() ? json::member(index, "objects") : nullptr;
                for (const Json& item : list && list->is_array() ? *list : Json::array()) {
                    OfflineImageObject object;
                    try {
                        object.key = json::text(item, "key");
                        object.file = json::text(item, "file");
                        object.length = json::whole(item, "length");
                        object.storedMicros = json::whole(item, "stored_at");
                        object.touchedMicros = json::whole(item, "touched_at");
                    } catch (const std::exception&) {
                        continue;
                    }
                    if (ownImageFileName(object.file))
                        objects[object.key] = object;
                }
            }
        } catch (const JsonFormatError& error) {
            qCDebug(lcOffline) << "offline images index:" << error.what();
            objects.clear();
        }
        opened = true;
    }

    void migrateLegacyDatabase() {
        const fs::path legacy = folder.parent_path() / (std::string(kOfflineImagesFolder) + ".db");
        const fs::path moved = folder / "index.db";
        std::error_code ec;
        if (!fs::exists(moved, ec) && fs::exists(legacy, ec)) {
            fs::rename(legacy, moved, ec);
            for (const char* companion : {"-journal", "-shm", "-wal"}) {
                const fs::path from(legacy.string() + companion);
                if (!ec && fs::exists(from, ec))
                    fs::rename(from, fs::path(moved.string() + companion), ec);
            }
        }
        if (fs::exists(moved, ec)) {
            for (const char* suffix : {"", "-journal", "-shm", "-wal"})
                fs::remove(fs::path(legacy.string() + suffix), ec);
        }
    }

    void save() const {
        Json list = Json::array();
        for (const auto& [key, object] : objects) {
            list.push_back(Json{{"key", object.key.toStdString()},
                                {"file", object.file.toStdString()},
                                {"length", object.length},
                                {"stored_at", object.storedMicros},
                                {"touched_at", object.touchedMicros}});
        }
        writeFileAtomically(indexFile(),
                            dumpJson(Json{{"version", kIndexVersion}, {"objects", std::move(list)}}),
                            {.refuseSymlink = true});
    }

    void drop(const QString& key) {
        const auto it = objects.find(key);
        if (it == objects.end())
            return;
        removeQuietly(fileOf(it->second));
        objects.erase(it);
    }

    // Pictures stored longer ago than the stale period go, then the least recently used beyond the cap.
    void trim(std::int64_t nowMicros, const OfflineImageLimits& limits) {
        const std::int64_t oldest =
            nowMicros - std::chrono::duration_cast<std::chrono::microseconds>(limits.stalePeriod).count();
        std::vector<QString> old;
        for (const auto& [key, object] : objects) {
            if (object.storedMicros < oldest)
                old.push_back(key);
        }
        for (const auto& key : old)
            drop(key);
        if (objects.size() <= limits.maxObjects)
            return;
        std::vector<const OfflineImageObject*> byUse;
        for (const auto& [key, object] : objects)
            byUse.push_back(&object);
        std::sort(byUse.begin(), byUse.end(),
                  [](const auto* a, const auto* b) { return a->touchedMicros < b->touchedMicros; });
        std::vector<QString> over;
        for (std::size_t i = 0; i < byUse.size() - limits.maxObjects; ++i)
            over.push_back(byUse[i]->key);
        for (const auto& key : over)
            drop(key);
    }

    // The bytes under `key` while valid, at most `cap` long; none otherwise.
    std::optional<QByteArray> read(const QString& key, std::int64_t nowMicros,
                                   const OfflineImageLimits& limits, std::int64_t cap) {
        open();
        const auto it = objects.find(key);
        if (it == objects.end())
            return std::nullopt;
        const fs::path file = fileOf(it->second);
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        const std::int64_t stale =
            std::chrono::duration_cast<std::chrono::microseconds>(limits.stalePeriod).count();
        if (ec || it->second.storedMicros < nowMicros - stale) {
            drop(key);
            return std::nullopt;
        }
        if (cap > 0 && std::int64_t(size) > cap)
            return std::nullopt;
        auto bytes = readWholeFile(file);
        if (!bytes || bytes->isEmpty() || (cap > 0 && bytes->size() > cap))
            return std::nullopt;
        it->second.touchedMicros = nowMicros;
        return bytes;
    }
};

OfflineImageCacheManager::OfflineImageCacheManager(std::optional<fs::path> applicationSupport, Clock& clock,
                                                   OfflineImageLimits limits)
    : m_folder(applicationSupport ? std::optional<fs::path>(*applicationSupport / kOfflineImagesFolder)
                                  : std::nullopt)
    , m_clock(clock)
    , m_limits(limits)
    , m_http(std::make_unique<HttpClient>())
    , m_index(std::make_shared<Index>()) {
    if (m_folder)
        m_index->folder = *m_folder;
}

OfflineImageCacheManager::~OfflineImageCacheManager() = default;

QCoro::Task<void> OfflineImageCacheManager::prepare() {
    if (!m_folder)
        co_return;
    auto open = m_workers.run(kDeviceWorker, [index = m_index] {
        try {
            index->open();
        } catch (const std::exception& error) {
            // The next use opens it afresh.
            qCDebug(lcOffline) << "offline images prepare:" << error.what();
        }
    });
    co_await std::move(open);
}

QCoro::Task<std::optional<QByteArray>> OfflineImageCacheManager::lookup(QString key) {
    if (!m_active)
        co_return std::nullopt;
    auto read =
        m_workers.run(kDeviceWorker, [index = m_index, key, now = m_clock.nowUtc().micros(),
                                      limits = m_limits] { return index->read(key, now, limits, 0); });
    std::optional<QByteArray> bytes = co_await std::move(read);
    // Switched off meanwhile: nothing is served from a store that is going away.
    co_return m_active ? std::move(bytes) : std::nullopt;
}

QCoro::Task<void> OfflineImageCacheManager::put(QString key, QByteArray bytes, QString extension) {
    if (!m_active || !m_folder)
        failDisabled(m_folder.value_or(fs::path()));
    auto store = m_workers.run(kDeviceWorker, [index = m_index, key, bytes = std::move(bytes), extension,
                                               now = m_clock.nowUtc().micros(), limits = m_limits] {
        index->open();
        OfflineImageObject object{key, newImageFileName(extension), bytes.size(), now, now};
        writeFileAtomically(index->fileOf(object), bytes, {.refuseSymlink = true, .createParents = false});
        index->drop(key);
        index->objects[key] = object;
        index->trim(now, limits);
        index->save();
    });
    co_await std::move(store);
}

QCoro::Task<void> OfflineImageCacheManager::remove(QString key) {
    if (!m_folder)
        co_return;
    auto drop = m_workers.run(kDeviceWorker, [index = m_index, key] {
        index->open();
        if (index->objects.count(key) == 0)
            return;
        index->drop(key);
        index->save();
    });
    co_await std::move(drop);
}

QCoro::Task<std::vector<OfflineImageObject>> OfflineImageCacheManager::objects() {
    if (!m_folder || !m_active)
        co_return std::vector<OfflineImageObject>{};
    auto list = m_workers.run(kDeviceWorker, [index = m_index] {
        index->open();
        std::vector<OfflineImageObject> out;
        for (const auto& [key, object] : index->objects)
            out.push_back(object);
        return out;
    });
    co_return co_await std::move(list);
}

QCoro::Task<QByteArray> OfflineImageCacheManager::getSingleFile(QUrl url, CancelToken cancel) {
    const QString key = url.toString(QUrl::FullyEncoded);
    const bool web = url.scheme() == u"http" || url.scheme() == u"https";
    if (web && m_active) {
        auto stored = lookup(key);
        if (std::optional<QByteArray> bytes = co_await std::move(stored))
            co_return std::move(*bytes);
    }
    QByteArray bytes = co_await downloadImageBytes(*m_http, std::move(url), std::move(cancel));
    if (m_active) {
        try {
            auto keep = put(key, bytes, pictureExtension(bytes));
            co_await std::move(keep);
        } catch (const FileSystemError& error) {
            qCDebug(lcOffline) << "offline images store:" << error.what();
        }
    }
    co_return bytes;
}

QCoro::Task<std::optional<QByteArray>> OfflineImageCacheManager::readPrivateOfflinePhoto(QString key) {
    if (!m_active || privateOfflinePhotoRetired(key))
        co_return std::nullopt;
    auto read = m_workers.run(kDeviceWorker,
                              [index = m_index, key, now = m_clock.nowUtc().micros(), limits = m_limits] {
                                  return index->read(key, now, limits, kMaxOfflinePhotoBytes);
                              });
    std::optional<QByteArray> bytes = co_await std::move(read);
    co_return m_active && !privateOfflinePhotoRetired(key) ? std::move(bytes) : std::nullopt;
}

void OfflineImageCacheManager::retirePrivateOfflinePhoto(const QString& key) {
    m_retired[key] = ++m_retiredSerial;
}

bool OfflineImageCacheManager::privateOfflinePhotoRetired(const QString& key) const {
    return m_retired.count(key) != 0;
}

std::int64_t OfflineImageCacheManager::retirementSerial(const QString& key) const {
    const auto it = m_retired.find(key);
    return it == m_retired.end() ? 0 : it->second;
}

void OfflineImageCacheManager::unretireIfUnchanged(const QString& key, std::int64_t serial) {
    const auto it = m_retired.find(key);
    if (it != m_retired.end() && it->second == serial)
        m_retired.erase(it);
}

QCoro::Task<void> OfflineImageCacheManager::removePrivateOfflinePhoto(QString key) {
    if (!m_active)
        co_return;
    retirePrivateOfflinePhoto(key);
    auto drop = remove(key);
    co_await std::move(drop);
}

QCoro::Task<std::int64_t> OfflineImageCacheManager::sizeBytes() {
    if (!m_folder)
        co_return 0;
    auto measure = m_workers.run(kDeviceWorker, [folder = *m_folder] {
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            return std::int64_t(0);
        std::int64_t total = 0;
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code fileError;
            if (it->is_regular_file(fileError)) {
                const auto size = it->file_size(fileError);
                total += fileError ? 0 : std::int64_t(size);
            }
        }
        return total;
    });
    co_return co_await std::move(measure);
}

QCoro::Task<void> OfflineImageCacheManager::clear() {
    // Off first: no new file is created in the folder while it goes.
    m_active = false;
    if (!m_folder)
        co_return;
    auto wipe = m_workers.run(kDeviceWorker, [index = m_index, folder = *m_folder] {
        std::optional<FileSystemError> first;
        index->objects.clear();
        index->opened = false;
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (ec)
            first.emplace("Could not remove the offline images (" + ec.message() + ")", folder);
        for (const char* suffix : {".db", ".db-journal", ".db-shm", ".db-wal"}) {
            const fs::path legacy = folder.parent_path() / (std::string(kOfflineImagesFolder) + suffix);
            std::error_code legacyError;
            fs::remove(legacy, legacyError);
            if (legacyError && !first)
                first.emplace("Could not remove " + legacy.filename().string() + " (" +
                                  legacyError.message() + ")",
                              legacy);
        }
        if (first)
            throw *first;
    });
    co_await std::move(wipe);
}

} // namespace dadav
