// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/messages/thread_picture_bytes.h"

#include "core/api/api_providers.h"
#include "core/errors/errors.h"
#include "core/http/cancel_token.h"
#include "core/http/image_download.h"
#include "core/media/media_providers.h"
#include "core/media/member_media.h"
#include "core/media/private_media_fetch.h"
#include "core/state/provider_container.h"
#include "features/messages/conversation_view.h"

namespace dadav {

// Loads picture bytes for conversations after deciding whether the address may be fetched at all.
// A thread picture goes through the private media API, is downloaded directly, or is refused; an
// avatar has a single check and then a direct download. The container is used only before the
// await, not after it.
QCoro::Task<QByteArray> threadPictureBytes(ProviderContainer& container, QString url, QString context,
                                           MediaWidth width) {
    const QUrl project = container.read(memberMediaProjectProvider);
    switch (threadPictureRoute(url, project)) {
    case ThreadPictureRoute::MemberMedia: {
        // The route came from the same url and project, and the unchecked dereferences below rely
        // on the two agreeing.
        const std::optional<MemberMediaReference> reference = parseMemberMediaReference(url, project);
        // Held in the coroutine's frame across the await, because the fetch receives only a
        // reference to the client.
        const auto api = container.read(apiClientProvider);
        PrivateMediaFetchOptions options{.context = std::move(context), .width = width};
        auto fetching = fetchPrivateMediaBytes(*api, reference->path, reference->bucket, CancelToken(),
                                               std::move(options));
        co_return co_await std::move(fetching);
    }
    case ThreadPictureRoute::Direct: {
        const auto client = container.read(imageHttpClientProvider);
        // Strict parsing makes a malformed address invalid instead of repairing it into one that
        // was not checked.
        auto downloading = downloadImageBytes(*client, QUrl(url, QUrl::StrictMode), CancelToken());
        co_return co_await std::move(downloading);
    }
    case ThreadPictureRoute::Refused:
        break;
    }
    throw FormatError("That picture is not shown in conversations.");
}

QCoro::Task<QByteArray> avatarPictureBytes(ProviderContainer& container, QString url, QString gravatarBase) {
    if (!isAvatarSafeUrl(url, container.read(memberMediaProjectProvider), gravatarBase))
        throw FormatError("That avatar is not shown.");
    const auto client = container.read(imageHttpClientProvider);
    auto downloading = downloadImageBytes(*client, QUrl(url, QUrl::StrictMode), CancelToken());
    co_return co_await std::move(downloading);
}

} // namespace dadav
