// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/http/cancel_token.h"
#include "core/http/http_client.h"
#include "core/offline/offline_file_worker.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

namespace dadav {

// Whether a failed photo request failed for want of a connection: a time-out, or a socket error
// (no answer at all). A refusal with a status, a cancellation or a bad answer is not one, so that
// only a real lack of connection falls back to an offline copy. The rule of isNoAnswer.
[[nodiscard]] bool privatePhotoTransportFailure(const std::exception_ptr& error);

// "dadav_offline_vault_images_v1": the store's folder in the application-support directory.
inline constexpr const char* kOfflineImagesFolder = "dadav_offline_vault_images_v1";
// The largest stored member photo that is served (10 MiB).
inline constexpr std::int64_t kMaxOfflinePhotoBytes = 10 * 1024 * 1024;

struct OfflineImageLimits {
    std::chrono::seconds stalePeriod = std::chrono::hours(24 * 365);
    std::size_t maxObjects = 5000;
};

// One kept picture of the index: our own key, the file name we chose, and its times.
struct OfflineImageObject {
    QString key;
    QString file;
    std::int64_t length = 0;
    std::int64_t storedMicros = 0;
    std::int64_t touchedMicros = 0;
};

// The device's store of pictures kept for offline use, shared by every member: one folder with a
// JSON index ("index.json") of our own keys and the files we named, trimmed to 5000 objects and to
// pictures used within 365 days. It keeps files only while switched on (Offline access); switched
// off it refuses to create files ("Offline image cache is disabled"), answers no lookups and only
// downloads. Member photos are kept under keys that name their member (`offlinePhotoKey` of
// core/media), so that one member's copy is never served to another.
//
// The index and the files are read and written on one serial file worker; the switch and the
// retirements live on the UI thread.
class OfflineImageCacheManager final {
public:
    // A store in `applicationSupport`; without a folder the store keeps nothing (a download-only view).
    explicit OfflineImageCacheManager(std::optional<std::filesystem::path> applicationSupport = std::nullopt,
                                      Clock& clock = Clock::system(), OfflineImageLimits limits = {});
    ~OfflineImageCacheManager();
    OfflineImageCacheManager(const OfflineImageCacheManager&) = delete;
    OfflineImageCacheManager& operator=(const OfflineImageCacheManager&) = delete;

    // The store switch (Offline access of the signed-in member).
    void setActive(bool active) { m_active = active && m_folder.has_value(); }
    [[nodiscard]] bool isActive() const { return m_active; }
    [[nodiscard]] std::optional<std::filesystem::path> folder() const { return m_folder; }

    // The picture at `url` (http or https only, within the download cap): the stored file while it
    // is valid, else downloaded and, while switched on, stored under the address.
    [[nodiscard]] QCoro::Task<QByteArray> getSingleFile(QUrl url, CancelToken cancel = CancelToken());
    // The stored bytes under `key`, without a download; none while switched off or absent.
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> lookup(QString key);
    // Stores `bytes` under `key` in a file with the extension `extension` ("webp" for member photos).
    // Throws FileSystemError "Offline image cache is disabled" while switched off.
    QCoro::Task<void> put(QString key, QByteArray bytes, QString extension);
    QCoro::Task<void> remove(QString key);
    [[nodiscard]] QCoro::Task<std::vector<OfflineImageObject>> objects();
    // Opens the index and the folder ahead of use; never fails.
    QCoro::Task<void> prepare();

    // A member photo under its key (`offlinePhotoKey`): none while switched off, when retired, absent,
    // empty or over 10 MiB.
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> readPrivateOfflinePhoto(QString key);
    // Marks a member photo as not to be served until a new download of it lands.
    void retirePrivateOfflinePhoto(const QString& key);
    [[nodiscard]] bool privateOfflinePhotoRetired(const QString& key) const;
    // The serial of the key's retirement (0 when not retired), for a download that began before one.
    [[nodiscard]] std::int64_t retirementSerial(const QString& key) const;
    // A download of the photo landed: it may be served again unless retired anew since `serial`.
    void unretireIfUnchanged(const QString& key, std::int64_t serial);
    // Retires it and deletes its stored copy (while switched on).
    QCoro::Task<void> removePrivateOfflinePhoto(QString key);

    // Bytes of every file under the store folder; 0 without one.
    [[nodiscard]] QCoro::Task<std::int64_t> sizeBytes();
    // Switches off and removes the whole store and the legacy index files beside it. Every step is
    // tried; the first failure is thrown at the end.
    QCoro::Task<void> clear();

    [[nodiscard]] HttpClient& http() { return *m_http; }

    // Runs `job()` on the store's file worker, after the store's own jobs handed over before it, for
    // file work beside the index (the pruning of kept addresses) that must not hold the UI thread.
    template <typename Job>
    [[nodiscard]] auto runOnFileWorker(Job job) {
        return m_workers.run(QStringLiteral("offline-images"), std::move(job));
    }

    struct Index;

private:
    std::optional<std::filesystem::path> m_folder;
    Clock& m_clock;
    OfflineImageLimits m_limits;
    bool m_active = false;
    std::unique_ptr<HttpClient> m_http;
    std::map<QString, std::int64_t> m_retired;
    std::int64_t m_retiredSerial = 0;
    // Worker side only.
    std::shared_ptr<Index> m_index;
    // Last, so that it goes first: no job outlives the index it was handed.
    OfflineFileWorkers m_workers;
};

} // namespace dadav
