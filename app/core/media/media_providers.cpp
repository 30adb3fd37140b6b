// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/media_providers.h"

#include "core/api/api_exception.h"
#include "core/api/api_providers.h"
#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/backend/session_providers.h"
#include "core/http/http_errors.h"
#include "core/media/private_media_fetch.h"
#include "core/offline/offline_providers.h"

namespace dadav {

namespace {

bool dropsCachedCopies(int status) {
    return status == 401 || status == 403 || status == 404;
}

// The status of a refusal from "/api/media", whichever client layer raised it; none for anything else.
std::optional<int> refusalStatus(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.status();
    } catch (const HttpStatusException& e) {
        return e.status();
    } catch (...) {
    }
    return std::nullopt;
}

// A failed fetch waits this long at most for the offline copy's removal before it reports.
constexpr auto kRetireWaitOnFailure = std::chrono::seconds(2);

// The member's offline copy of one picture, which the server no longer lets the member keep.
struct OfflineCopy {
    std::shared_ptr<OfflineImageCacheManager> images;
    OfflineMediaRequest request; // the picture's public-form address and the member
    QString key;                 // its key in the offline store
    bool isMemberPhoto = false;
};

// Retires the copy: never served again, the view that reads it rebuilt, and its file deleted while the
// store keeps files. With `limit`, waits for the deletion at most that long.
QCoro::Task<void> retireOfflineCopy(Ref ref, OfflineCopy copy, std::optional<Clock::Duration> limit) {
    if (!copy.isMemberPhoto)
        co_return;
    copy.images->retirePrivateOfflinePhoto(copy.key);
    if (ref.isAlive())
        ref.invalidate(privateOfflineMediaBytesProvider(copy.request));
    if (!copy.images->isActive())
        co_return;
    const SharedFuture<void> removed = whenSettled(share(copy.images->removePrivateOfflinePhoto(copy.key)));
    if (limit)
        (void)co_await Clock::system().sleepUnless(*limit, removed);
    else
        co_await removed;
}

QCoro::Task<QByteArray> fetchForKey(Ref ref, PrivateMediaKey key) {
    const auto member = ref.watch(currentUserIdProvider);
    if (!key.userId || member != key.userId || !isMemberMediaBucket(key.bucket) ||
        !validPrivateMediaPath(key.path))
        throw imageUnavailable();
    const auto cache = ref.watch(privateMediaMemoryCacheProvider);
    const auto client = ref.watch(apiClientProvider);
    const auto backend = ref.watch(supabaseProvider);
    const QUrl project = ref.watch(memberMediaProjectProvider);
    OfflineCopy offline{.images = ref.watch(offlineImageCacheManagerProvider),
                        .request = {memberMediaUrl(key, project), *key.userId}};
    offline.key = offlinePhotoKey(offline.request.url, *key.userId, project);
    offline.isMemberPhoto = parseMemberMediaReference(offline.request.url, project).has_value();

    PrivateMediaFetchOptions options;
    options.cached = cache->get(key);
    options.context = key.context;
    options.width = key.width;
    options.revalidate = true;
    auto validator = std::make_shared<std::optional<QString>>();
    options.onValidator = [validator](const std::optional<QString>& tag) { *validator = tag; };
    auto ownedByMember = std::make_shared<bool>(true);
    options.onOwner = [ownedByMember, member = *key.userId](const QString& owner) {
        *ownedByMember = owner == member;
    };
    CancelToken cancel;
    ref.onDispose([cancel]() mutable { cancel.cancel(QStringLiteral("Image view closed")); });

    const auto stillForMember = [&] { return ref.isAlive() && signedInUserId(*backend) == key.userId; };
    std::exception_ptr failure;
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await fetchPrivateMediaBytes(*client, key.path, key.bucket, cancel, options);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const auto status = refusalStatus(failure);
        if (status && dropsCachedCopies(*status)) {
            cache->forget(key.bucket, key.path);
            co_await retireOfflineCopy(ref, offline, kRetireWaitOnFailure);
        }
        std::rethrow_exception(failure);
    }
    if (!stillForMember())
        throw imageUnavailable();
    // Shown, but another member's picture is never kept in this member's offline store.
    if (!*ownedByMember) {
        co_await retireOfflineCopy(ref, offline, std::nullopt);
        if (!stillForMember())
            throw imageUnavailable();
    }
    if (*validator)
        cache->put(key, *bytes, *validator);
    else
        cache->forget(key.bucket, key.path); // unvalidated bytes are never kept
    co_return std::move(*bytes);
}

QCoro::Task<std::optional<QByteArray>> readOfflineCopy(Ref ref, OfflineMediaRequest request) {
    const auto member = ref.watch(currentUserIdProvider);
    const bool enabled = ref.watch(offlineAccessEnabledProvider);
    if (member != request.userId || !enabled)
        co_return std::nullopt;
    const auto store = ref.watch(offlineImageCacheManagerProvider);
    const QString key = offlinePhotoKey(request.url, request.userId, ref.watch(memberMediaProjectProvider));
    auto read = store->readPrivateOfflinePhoto(key);
    co_return co_await std::move(read);
}

} // namespace

const Provider<QUrl>
    memberMediaProjectProvider([](Ref& ref) { return ref.watch(supabaseProvider)->config().url; },
                               {.name = "memberMediaProjectProvider"});

const Provider<std::shared_ptr<HttpClient>>
    imageHttpClientProvider([](Ref&) { return std::make_shared<HttpClient>(); },
                            {.name = "imageHttpClientProvider"});

const Provider<std::shared_ptr<PrivateMediaMemoryCache>> privateMediaMemoryCacheProvider(
    [](Ref& ref) {
        (void)ref.watch(currentUserIdProvider);
        auto cache = std::make_shared<PrivateMediaMemoryCache>();
        ref.onDispose([cache] { cache->clear(); });
        return cache;
    },
    {.name = "privateMediaMemoryCacheProvider"});

const FutureProviderFamily<QByteArray, PrivateMediaKey>
    privateMediaBytesProvider([](Ref& ref, const PrivateMediaKey& key) { return fetchForKey(ref, key); },
                              {.name = "privateMediaBytesProvider", .autoDispose = true});

size_t qHash(const OfflineMediaRequest& request, size_t seed) {
    return qHashMulti(seed, request.url, request.userId);
}

const FutureProviderFamily<std::optional<QByteArray>, OfflineMediaRequest> privateOfflineMediaBytesProvider(
    [](Ref& ref, const OfflineMediaRequest& request) { return readOfflineCopy(ref, request); },
    {.name = "privateOfflineMediaBytesProvider", .autoDispose = true});

std::optional<QByteArray> unvalidatedSessionCandidate(PrivateMediaMemoryCache& cache,
                                                      const PrivateMediaKey& key) {
    if (!key.userId)
        return std::nullopt;
    const auto entry = cache.get(key);
    if (!entry)
        return std::nullopt;
    return entry->bytes;
}

} // namespace dadav
