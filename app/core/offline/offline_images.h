// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/http/cancel_token.h"
#include "core/http/http_client.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <exception>
#include <memory>
#include <optional>

namespace dadav {

// Whether a failed photo request failed for want of a connection: a time-out, or a socket error
// (no answer at all). A refusal with a status, a cancellation or a bad answer is not one, so that
// only a real lack of connection falls back to an offline copy.
[[nodiscard]] bool privatePhotoTransportFailure(const std::exception_ptr& error);

// The device's store of pictures kept for offline use, shared by every member. The image views go
// through it for the pictures that may be kept offline.
//
// The store on disk is not built yet: this manager fetches every picture over the network and keeps
// no copy, so that the views already take the road they will take once it keeps files.
class OfflineImageCacheManager final {
public:
    OfflineImageCacheManager();
    ~OfflineImageCacheManager();
    OfflineImageCacheManager(const OfflineImageCacheManager&) = delete;
    OfflineImageCacheManager& operator=(const OfflineImageCacheManager&) = delete;

    // The picture at `url`: the stored file while it is valid, else downloaded (and, once the store
    // keeps files, stored under the address).
    [[nodiscard]] QCoro::Task<QByteArray> getSingleFile(QUrl url, CancelToken cancel = CancelToken());
    // The stored bytes of a member's photo, or none. Nothing is stored yet, so none.
    [[nodiscard]] std::optional<QByteArray> readPrivateOfflinePhoto(const QString& url,
                                                                    const QString& userId) const;

    [[nodiscard]] HttpClient& http() { return *m_http; }

private:
    std::unique_ptr<HttpClient> m_http;
};

} // namespace dadav
