// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/http/image_download.h"

#include "core/http/http_errors.h"

namespace dadav {

QCoro::Task<QByteArray> downloadImageBytes(HttpClient& client, QUrl url, CancelToken cancel) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        throw ImageDownloadRefused("Only http and https pictures are loaded");
    HttpRequest request = HttpRequest::get(std::move(url));
    request.headers.set("Accept", "image/*");
    request.cancel = std::move(cancel);
    request.maxAnswerBytes = kMaxImageDownloadBytes;
    HttpResponse response;
    try {
        response = co_await client.send(std::move(request));
    } catch (const HttpAnswerTooLargeException&) {
        throw ImageDownloadRefused("The picture is too large");
    }
    if (response.body.isEmpty())
        throw ImageDownloadRefused("The picture is empty");
    co_return response.body;
}

} // namespace dadav
