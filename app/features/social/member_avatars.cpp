// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/member_avatars.h"

#include "core/backend/session_providers.h"
#include "core/config/app_config.h"
#include "core/errors/errors.h"
#include "core/http/image_download.h"
#include "core/media/media_providers.h"
#include "core/media/member_media.h"
#include "core/state/provider_container.h"

#include <QUrl>

namespace dadav {

bool memberAvatarMayFetch(ProviderContainer& container, const std::optional<QString>& url) {
    static const QString gravatar = AppConfig::current().gravatarUrl;
    return isAvatarSafeUrl(url, readOr(container, memberMediaProjectProvider, QUrl()), gravatar);
}

QCoro::Task<QByteArray> fetchMemberAvatar(ProviderContainer& container, QString url) {
    if (!memberAvatarMayFetch(container, url))
        throw ArgumentError("This avatar address is not fetched.");
    const std::shared_ptr<HttpClient> client = container.read(imageHttpClientProvider);
    QUrl address(url, QUrl::StrictMode);
    co_return co_await downloadImageBytes(*client, std::move(address));
}

const Provider<std::optional<QString>>
    socialViewerIdProvider([](Ref& ref) { return ref.watch(currentUserIdProvider); },
                           {.name = "socialViewerIdProvider"});

} // namespace dadav
