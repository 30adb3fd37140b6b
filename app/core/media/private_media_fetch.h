// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/http/cancel_token.h"
#include "core/media/member_media.h"
#include "core/media/private_media_cache.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace dadav {

class ApiClient;
class ApiException;

// Answers above this size are refused.
inline constexpr qsizetype kMaxPrivateMediaBytes = 10 * 1024 * 1024;

// The one refusal of a member-only picture, local or remote, so that views show one broken state.
[[nodiscard]] ApiException imageUnavailable();

struct PrivateMediaFetchOptions {
    // The copy to revalidate against (its entity tag goes out as If-None-Match).
    std::optional<PrivateMediaCacheEntry> cached;
    QString context;
    std::function<void(const QString& owner)> onOwner;
    std::function<void(const std::optional<QString>& validator)> onValidator;
    // The answer must name this member as the picture's owner.
    std::optional<QString> ownerId;
    bool revalidate = false;
    std::optional<MediaWidth> width;
};

// The bytes of one member-only picture through "/api/media". Refusals are `imageUnavailable()`;
// failures of the exchange itself arrive as the HTTP client's exceptions.
[[nodiscard]] QCoro::Task<QByteArray> fetchPrivateMediaBytes(ApiClient& client, QString path, QString bucket,
                                                             CancelToken cancel,
                                                             PrivateMediaFetchOptions options = {});

} // namespace dadav
