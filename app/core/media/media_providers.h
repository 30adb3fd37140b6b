// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/http/http_client.h"
#include "core/media/member_media.h"
#include "core/media/private_media_cache.h"
#include "core/state/provider.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace dadav {

// The backend project's address, which member-only storage addresses are read against.
extern const Provider<QUrl> memberMediaProjectProvider;

// The HTTP client of plain pictures from addresses (any host; no credentials of ours go out).
extern const Provider<std::shared_ptr<HttpClient>> imageHttpClientProvider;

// One memory cache per signed-in member; a change of account starts an empty one.
extern const Provider<std::shared_ptr<PrivateMediaMemoryCache>> privateMediaMemoryCacheProvider;

// The bytes of one member-only picture through "/api/media", revalidated against the memory cache.
// Only validated bytes are kept; a 401, 403 or 404 drops every cached copy of the picture, in memory
// and offline. A picture the answer names another owner of is shown, but its offline copy is retired.
// Closing the last view that watches it cancels the request.
extern const FutureProviderFamily<QByteArray, PrivateMediaKey> privateMediaBytesProvider;

struct OfflineMediaRequest {
    QString url;
    QString userId;

    friend bool operator==(const OfflineMediaRequest&, const OfflineMediaRequest&) = default;
};
[[nodiscard]] size_t qHash(const OfflineMediaRequest& request, size_t seed = 0);

// A member-only picture from the offline store, while that member is signed in with Offline access
// on; none otherwise.
extern const FutureProviderFamily<std::optional<QByteArray>, OfflineMediaRequest>
    privateOfflineMediaBytesProvider;

// Bytes of the key fetched earlier in this run, which a view may show at once while they are
// revalidated: only for a signed-in member. Counts as a use of the cache entry.
[[nodiscard]] std::optional<QByteArray> unvalidatedSessionCandidate(PrivateMediaMemoryCache& cache,
                                                                    const PrivateMediaKey& key);

} // namespace dadav
