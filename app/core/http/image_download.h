// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/http/cancel_token.h"
#include "core/http/http_client.h"

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

#include <cstdint>
#include <stdexcept>

namespace dadav {

// Pictures fetched from addresses are refused above this size (no photo of the app comes near it).
inline constexpr std::int64_t kMaxImageDownloadBytes = 20 * 1024 * 1024;

// A picture address that is not http or https, or an answer that is not a picture within the cap.
class ImageDownloadRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes of the picture at `url`, through `client`'s interceptors and time-outs. Throws
// ImageDownloadRefused before any request for another scheme and for an empty or oversized answer,
// and the client's HttpException family for the exchange itself.
[[nodiscard]] QCoro::Task<QByteArray> downloadImageBytes(HttpClient& client, QUrl url,
                                                         CancelToken cancel = CancelToken());

} // namespace dadav
