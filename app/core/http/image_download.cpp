// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/http/image_download.h"

namespace dadav {

QCoro::Task<QByteArray> downloadImageBytes(HttpClient& client, QUrl url, CancelToken cancel) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        throw ImageDownloadRefused("Only http and https pictures are loaded");
    HttpRequest request = HttpRequest::get(std::move(url));
    request.headers.set("Accept", "image/*");
    request.cancel = std::move(cancel);
    const HttpResponse response = co_await client.send(std::move(request));
    if (response.body.isEmpty())
        throw ImageDownloadRefused("The picture is empty");
    if (response.body.size() > kMaxImageDownloadBytes)
        throw ImageDownloadRefused("The picture is too large");
    co_return response.body;
}

} // namespace dadav
