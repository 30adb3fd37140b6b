// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/member_avatars.h"

#include "core/backend/session_providers.h"
#include "core/config/app_config.h"
#include "core/errors/errors.h"
#include "core/media/media_providers.h"
#include "core/media/member_media.h"
#include "core/state/provider_container.h"
#include "features/messages/thread_picture_bytes.h"

#include <QUrl>

namespace dadav {

// Decides which avatar addresses may be fetched, and repeats that check inside the fetch so that a
// caller cannot skip it. The Gravatar address used for the check is read from the configuration
// once, at the first call.
bool memberAvatarMayFetch(ProviderContainer& container, const std::optional<QString>& url) {
    static const QString gravatar = AppConfig::current().gravatarUrl;
    return isAvatarSafeUrl(url, readOr(container, memberMediaProjectProvider, QUrl()), gravatar);
}

// `url` is taken by value and survives suspension; `container` is a reference and must outlive the
// task.
QCoro::Task<QByteArray> fetchMemberAvatar(ProviderContainer& container, QString url) {
    if (!memberAvatarMayFetch(container, url))
        throw ArgumentError("This avatar address is not fetched.");
    co_return co_await avatarPictureBytes(container, std::move(url), AppConfig::current().gravatarUrl);
}

// Watches rather than reads, so dependents follow a change of account.
const Provider<std::optional<QString>>
    socialViewerIdProvider([](Ref& ref) { return ref.watch(currentUserIdProvider); },
                           {.name = "socialViewerIdProvider"});

} // namespace dadav
