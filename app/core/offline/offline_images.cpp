// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/offline_images.h"

#include "core/async/timeout.h"
#include "core/http/http_errors.h"
#include "core/http/image_download.h"

namespace dadav {

bool privatePhotoTransportFailure(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const HttpTimeoutException&) {
        return true;
    } catch (const TimeoutError&) {
        return true;
    } catch (const HttpSocketException&) {
        return true;
    } catch (...) {
        return false;
    }
}

OfflineImageCacheManager::OfflineImageCacheManager()
    : m_http(std::make_unique<HttpClient>()) {}

OfflineImageCacheManager::~OfflineImageCacheManager() = default;

QCoro::Task<QByteArray> OfflineImageCacheManager::getSingleFile(QUrl url, CancelToken cancel) {
    co_return co_await downloadImageBytes(*m_http, std::move(url), std::move(cancel));
}

std::optional<QByteArray> OfflineImageCacheManager::readPrivateOfflinePhoto(const QString&,
                                                                            const QString&) const {
    return std::nullopt;
}

} // namespace dadav
