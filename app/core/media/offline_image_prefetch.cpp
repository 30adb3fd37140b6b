// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/offline_image_prefetch.h"

#include "core/async/all_of.h"
#include "core/async/timeout.h"
#include "core/http/cancel_token.h"
#include "core/http/http_errors.h"
#include "core/io/atomic_file.h"
#include "core/media/member_media.h"
#include "core/media/private_media_fetch.h"
#include "core/offline/offline_images.h"
#include "core/offline/offline_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <typeinfo>

namespace dadav {

namespace {

using namespace std::chrono_literals;

constexpr int kWorkers = 4;
constexpr auto kAttemptLimit = 60s;
constexpr auto kBudget = 900s;

// What the four workers share.
struct PrefetchPass {
    OfflineImagePrefetchSetup setup;
    QStringList list;
    int next = 0;
    int handled = 0;
    bool budgetSpent = false;
    OfflineImagePrefetchResult result;

    [[nodiscard]] bool current() const { return setup.images->isActive() && setup.isCurrent(); }
};

const char* errorTypeName(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return typeid(e).name();
    } catch (...) {
        return "unknown";
    }
}

[[noreturn]] void cacheDisabled() {
    throw FileSystemError("Offline image cache is disabled", {});
}

bool shouldRetry(const PrefetchPass& pass, bool member, const std::exception_ptr& error) {
    if (pass.budgetSpent || !pass.current())
        return false;
    if (member)
        return privatePhotoTransportFailure(error);
    try {
        std::rethrow_exception(error);
    } catch (const HttpStatusException& e) {
        return e.status() == 408 || e.status() == 429 || e.status() >= 500;
    } catch (...) {
        return true;
    }
}

// One attempt at one address; answers the address's key in the store.
QCoro::Task<QString> download(std::shared_ptr<PrefetchPass> pass, QString url,
                              std::optional<MemberMediaReference> reference, QString key,
                              CancelToken cancel) {
    OfflineImageCacheManager& images = *pass->setup.images;
    if (!pass->current())
        cacheDisabled();
    if (pass->budgetSpent)
        throw TimeoutError();
    if (!reference) {
        if (isMemberMediaUrl(url))
            throw FileSystemError("Invalid member photo reference", {});
        const QUrl address(url);
        auto fetching = images.getSingleFile(address, cancel);
        (void)co_await std::move(fetching);
        co_return url;
    }
    if (!pass->setup.api)
        throw FileSystemError("Private photo owner is unavailable", {});
    std::optional<QByteArray> existing;
    if (images.retirementSerial(key) == 0) {
        try {
            existing = co_await images.lookup(key);
        } catch (...) {
            existing.reset();
        }
        if (existing && existing->isEmpty())
            existing.reset();
    }
    PrivateMediaFetchOptions options{.ownerId = pass->setup.userId};
    if (!existing) {
        const std::int64_t serial = images.retirementSerial(key);
        const QByteArray bytes = co_await fetchPrivateMediaBytes(*pass->setup.api, reference->path,
                                                                 reference->bucket, cancel, options);
        if (!pass->current())
            cacheDisabled();
        co_await images.put(key, bytes, QStringLiteral("webp"));
        if (!pass->current())
            cacheDisabled();
        images.unretireIfUnchanged(key, serial);
        co_return key;
    }
    // A copy is stored: a thumbnail only proves that the member may still see the photo.
    options.width = MediaWidth::Thumb;
    (void)co_await fetchPrivateMediaBytes(*pass->setup.api, reference->path, reference->bucket, cancel,
                                          options);
    if (!pass->current())
        cacheDisabled();
    co_return key;
}

QCoro::Task<QString> attempt(std::shared_ptr<PrefetchPass> pass, QString url,
                             std::optional<MemberMediaReference> reference, QString key) {
    CancelToken cancel;
    try {
        auto downloading = download(pass, url, reference, key, cancel);
        auto limited = withTimeout(*pass->setup.clock, std::move(downloading), kAttemptLimit);
        co_return co_await std::move(limited);
    } catch (const TimeoutError&) {
        cancel.cancel(QStringLiteral("Offline photo deadline"));
        throw;
    }
}

QCoro::Task<QString> withRetries(std::shared_ptr<PrefetchPass> pass, QString url,
                                 std::optional<MemberMediaReference> reference, QString key) {
    const bool member = reference.has_value();
    for (int round = 1;; ++round) {
        std::exception_ptr error;
        try {
            co_return co_await attempt(pass, url, reference, key);
        } catch (...) {
            error = std::current_exception();
        }
        if (round == 3 || !shouldRetry(*pass, member, error))
            std::rethrow_exception(error);
        co_await delay(*pass->setup.clock, round == 1 ? 300ms : 900ms);
        if (!shouldRetry(*pass, member, error))
            std::rethrow_exception(error);
    }
}

QCoro::Task<void> handleFailure(std::shared_ptr<PrefetchPass> pass, QString url,
                                std::optional<MemberMediaReference> reference, QString key,
                                std::exception_ptr error) {
    if (!pass->current()) {
        ++pass->result.failed;
        co_return;
    }
    if (!reference && isMemberMediaUrl(url)) {
        ++pass->result.failed;
        co_return;
    }
    if (reference && !privatePhotoTransportFailure(error)) {
        // The member lost access: the old copy goes.
        co_await pass->setup.images->removePrivateOfflinePhoto(key);
        ++pass->result.failed;
        co_return;
    }
    bool copy = false;
    try {
        const auto stored = co_await pass->setup.images->lookup(key);
        copy = stored.has_value();
    } catch (...) {
        pass->result.cacheInspectionFailed = true;
        qCDebug(lcOffline).noquote() << "Could not inspect the offline photo cache after a failed download: "
                                     << errorTypeName(std::current_exception());
    }
    if (copy && pass->current()) {
        pass->result.cachedFiles[url] = key;
        co_return;
    }
    ++pass->result.failed;
    const QString host = QUrl(url).host();
    qCDebug(lcOffline).noquote() << "Offline photo unavailable after retries"
                                 << (host.isEmpty() ? QString() : QStringLiteral(" (") + host + u')') << ": "
                                 << errorTypeName(error);
}

QCoro::Task<void> worker(std::shared_ptr<PrefetchPass> pass) {
    while (pass->next < pass->list.size()) {
        const QString url = pass->list[pass->next++];
        const auto reference = parseMemberMediaReference(url, pass->setup.project);
        const QString key = offlinePhotoKey(url, pass->setup.userId, pass->setup.project);
        std::exception_ptr error;
        try {
            const QString stored = co_await withRetries(pass, url, reference, key);
            if (!pass->current())
                cacheDisabled();
            pass->result.cachedFiles[url] = stored;
        } catch (...) {
            error = std::current_exception();
        }
        std::exception_ptr handlingFailed;
        if (error) {
            try {
                co_await handleFailure(pass, url, reference, key, error);
            } catch (...) {
                handlingFailed = std::current_exception();
            }
        }
        ++pass->handled;
        if (pass->setup.onProgress)
            pass->setup.onProgress(pass->handled, static_cast<int>(pass->list.size()));
        if (handlingFailed)
            std::rethrow_exception(handlingFailed);
    }
}

QCoro::Task<void> budgetTimer(std::weak_ptr<PrefetchPass> weak, Clock* clock, SharedFuture<void> passEnded) {
    auto sleeping = clock->sleepUnless(kBudget, std::move(passEnded));
    if (!co_await std::move(sleeping))
        co_return;
    if (const auto pass = weak.lock())
        pass->budgetSpent = true;
}

bool isIndexFileName(const QString& name) {
    return name == u"index.json" || name == u"index.db" || name.startsWith(QStringLiteral("index.db-"));
}

// The manifest's entries (address to file name or none); empty when missing or unreadable. The
// earlier form, a list of addresses, has no file names.
std::map<QString, std::optional<QString>> readRetainedManifest(const QString& path) {
    std::map<QString, std::optional<QString>> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    Json data;
    try {
        data = parseJson(file.readAll().toStdString());
    } catch (...) {
        return entries;
    }
    if (data.is_array()) {
        for (const Json& url : data) {
            if (url.is_string())
                entries.emplace(QString::fromStdString(url.get<std::string>()), std::nullopt);
        }
    } else if (data.is_object() && data.contains("entries") && data["entries"].is_object()) {
        for (const auto& [url, name] : data["entries"].items()) {
            entries.emplace(QString::fromStdString(url),
                            name.is_string() ? std::optional(QString::fromStdString(name.get<std::string>()))
                                             : std::nullopt);
        }
    }
    return entries;
}

// A file name of ours: its last path segment only, so that a manifest entry never reaches outside.
std::optional<QString> plainFileName(const std::optional<QString>& name) {
    if (!name || name->isEmpty() || name->contains(u'/') || name->contains(u'\\') || *name == u"." ||
        *name == u"..")
        return std::nullopt;
    return name;
}

} // namespace

QStringList normalizedOfflineImageUrls(const std::vector<std::optional<QString>>& urls) {
    QStringList out;
    QSet<QString> seen;
    for (const auto& text : urls) {
        if (!text)
            continue;
        const QString trimmed = text->trimmed();
        const QUrl url(trimmed, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty())
            continue;
        if (!seen.contains(trimmed)) {
            seen.insert(trimmed);
            out.append(trimmed);
        }
    }
    return out;
}

QCoro::Task<OfflineImagePrefetchResult> prefetchOfflineImages(std::vector<std::optional<QString>> urls,
                                                              OfflineImagePrefetchSetup setup) {
    auto pass = std::make_shared<PrefetchPass>();
    pass->setup = std::move(setup);
    pass->list = normalizedOfflineImageUrls(urls);
    // The budget's timer is called off when the workers end; should they fail, its late end finds
    // the pass gone and does nothing.
    Completer<void> passEnded;
    (void)budgetTimer(pass, pass->setup.clock, passEnded.future());
    std::vector<QCoro::Task<void>> workers;
    for (int i = 0; i < kWorkers; ++i)
        workers.push_back(worker(pass));
    co_await allOf(std::move(workers));
    passEnded.complete();
    pass->result.total = static_cast<int>(pass->list.size());
    co_return pass->result;
}

QCoro::Task<void> retainOfflineImageUrls(OfflineImageCacheManager& images,
                                         std::vector<std::optional<QString>> urls,
                                         std::map<QString, QString> cachedFiles, QString userId,
                                         QUrl project) {
    const auto folderPath = images.folder();
    if (!images.isActive() || !folderPath)
        co_return;
    const QDir folder(QString::fromStdString(folderPath->string()));
    const QStringList kept = normalizedOfflineImageUrls(urls);
    std::vector<std::optional<QString>>().swap(urls);
    const QSet<QString> keep(kept.begin(), kept.end());
    const QString manifestPath = folder.filePath(kRetainedUrlsManifest);
    // The file work runs on the store's file worker, in order with its own jobs.
    auto reading = images.runOnFileWorker([manifestPath] { return readRetainedManifest(manifestPath); });
    const std::map<QString, std::optional<QString>> previous = co_await std::move(reading);

    std::map<QString, QString> fileOfKey;
    try {
        auto listing = images.objects();
        const std::vector<OfflineImageObject> objects = co_await std::move(listing);
        for (const OfflineImageObject& object : objects)
            fileOfKey[object.key] = object.file;
    } catch (...) {
        fileOfKey.clear();
    }
    const auto fileFor = [&](const QString& key) -> std::optional<QString> {
        const auto it = fileOfKey.find(key);
        return it == fileOfKey.end() ? std::nullopt : plainFileName(it->second);
    };

    std::map<QString, std::optional<QString>> failedRemovals;
    for (const auto& [address, recorded] : previous) {
        if (keep.contains(address))
            continue;
        const QString key = offlinePhotoKey(address, userId, project);
        std::optional<QString> name = fileFor(key);
        if (!name)
            name = plainFileName(recorded);
        auto removing = images.runOnFileWorker([folder, name] {
            return !name || !QFile::exists(folder.filePath(*name)) || QFile::remove(folder.filePath(*name));
        });
        bool removed = co_await std::move(removing);
        try {
            co_await images.remove(key);
        } catch (...) {
            removed = false;
        }
        if (!removed)
            failedRemovals[address] = name;
    }
    if (!images.isActive())
        co_return;

    std::map<QString, std::optional<QString>> next;
    for (const QString& address : kept) {
        std::optional<QString> name;
        if (const auto it = cachedFiles.find(address); it != cachedFiles.end())
            name = fileFor(it->second);
        if (!name)
            name = fileFor(offlinePhotoKey(address, userId, project));
        if (!name) {
            if (const auto it = previous.find(address); it != previous.end())
                name = plainFileName(it->second);
        }
        next[address] = name;
    }
    QSet<QString> keepNames;
    for (const auto* entries : {&next, &failedRemovals}) {
        for (const auto& [address, name] : *entries) {
            if (name)
                keepNames.insert(*name);
        }
    }
    Json entries = Json::object();
    for (const auto* list : {&next, &failedRemovals}) {
        for (const auto& [address, name] : *list)
            entries[address.toStdString()] = name ? Json(name->toStdString()) : Json();
    }
    const Json manifest{{"version", 2}, {"entries", std::move(entries)}};
    const QString temporary = manifestPath + u'.' +
                              QString::number(QDateTime::currentMSecsSinceEpoch() * 1000) +
                              QStringLiteral(".tmp");
    // Swept and written on the worker; renamed there only if the store is still on just before.
    auto sweeping = images.runOnFileWorker([folder, keepNames = std::move(keepNames), temporary,
                                            bytes = QByteArray::fromStdString(manifest.dump())] {
        (void)folder.mkpath(QStringLiteral("."));
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (name != kRetainedUrlsManifest && !isIndexFileName(name) && !keepNames.contains(name))
                (void)QFile::remove(folder.filePath(name));
        }
        QFile out(temporary);
        const bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                             out.write(bytes) == bytes.size() && out.flush();
        out.close();
        if (!written)
            (void)QFile::remove(temporary);
        return written;
    });
    const bool written = co_await std::move(sweeping);
    if (!written || !images.isActive()) {
        auto dropping = images.runOnFileWorker([temporary] { (void)QFile::remove(temporary); });
        co_await std::move(dropping);
        if (!written)
            throw FileSystemError("Could not write the offline photo manifest", folderPath->string());
        co_return;
    }
    // Renamed over the old manifest in one step, so that a reader finds one or the other whole.
    auto renaming = images.runOnFileWorker([temporary, manifestPath] {
        std::error_code renameError;
        std::filesystem::rename(temporary.toStdString(), manifestPath.toStdString(), renameError);
        if (renameError)
            (void)QFile::remove(temporary);
        return !renameError;
    });
    if (!co_await std::move(renaming))
        throw FileSystemError("Could not write the offline photo manifest", folderPath->string());
}

} // namespace dadav
