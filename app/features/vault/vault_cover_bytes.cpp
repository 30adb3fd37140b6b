// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/vault_cover_bytes.h"

#include "core/http/image_download.h"
#include "core/media/media_providers.h"
#include "core/offline/offline_images.h"
#include "core/offline/offline_providers.h"
#include "core/state/provider_container.h"

#include <QUrl>

namespace dadav {

QCoro::Task<QByteArray> vaultCoverBytes(ProviderContainer& container, QString url) {
    QUrl address(url, QUrl::StrictMode);
    if (container.read(offlineAccessEnabledProvider)) {
        const auto store = container.read(offlineImageCacheManagerProvider);
        co_return co_await store->getSingleFile(std::move(address));
    }
    const auto client = container.read(imageHttpClientProvider);
    co_return co_await downloadImageBytes(*client, std::move(address));
}

} // namespace dadav
