// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/market/market_images.h"

#include "core/http/image_download.h"
#include "core/media/media_providers.h"
#include "core/state/provider_container.h"

#include <QUrl>

namespace dadav {

// Downloads one picture, parsing its address strictly so that a malformed one becomes an invalid
// `QUrl` instead of being quietly corrected.
QCoro::Task<QByteArray> dropImageBytes(ProviderContainer& container, QString url) {
    const auto client = container.read(imageHttpClientProvider);
    co_return co_await downloadImageBytes(*client, QUrl(url, QUrl::StrictMode));
}

} // namespace dadav
