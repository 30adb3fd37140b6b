// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/private_media_fetch.h"

#include "core/api/api_client.h"
#include "core/http/http_errors.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace dadav {

// Fetches one member-only picture and folds a bad argument, an oversized answer, a wrong type or
// owner and an unusable 304 into one 404 refusal. Arguments are checked before anything is sent;
// then the query and headers are built, and the answer yields either the caller's cached bytes
// (304) or its own body (200). The owner and validator callbacks run only after an answer has
// passed its checks, so a refused one reports nothing.
ApiException imageUnavailable() {
    return ApiException(404, QStringLiteral("image_unavailable"), QStringLiteral("Image unavailable"));
}

QCoro::Task<QByteArray> fetchPrivateMediaBytes(ApiClient& client, QString path, QString bucket,
                                               CancelToken cancel, PrivateMediaFetchOptions options) {
    if (!isMemberMediaBucket(bucket) || !validPrivateMediaPath(path))
        throw imageUnavailable();

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("path"), path);
    // The default bucket is left out of the query, so a plain request carries the path alone.
    if (bucket != kPrivateMediaBucket)
        query.addQueryItem(QStringLiteral("bucket"), bucket);
    if (!options.context.isEmpty())
        query.addQueryItem(QStringLiteral("context"), options.context);
    if (options.width)
        query.addQueryItem(QStringLiteral("w"), QString::number(mediaWidthPixels(*options.width)));
    HttpRequest request = ApiClient::request("GET", QStringLiteral("/api/media"));
    request.url.setQuery(query);
    request.headers.set("Accept", "image/*");
    if (options.revalidate) {
        request.headers.set("X-DADAV-Media-Cache", "revalidate-v1");
        // Without a cached tag the request still asks for revalidation but is unconditional, so a
        // full answer can bring the first tag.
        if (options.cached && options.cached->validator)
            request.headers.set("If-None-Match", options.cached->validator->toUtf8());
    }
    request.cancel = std::move(cancel);
    // The client stops at this limit with HttpAnswerTooLargeException, which becomes a refusal
    // below.
    request.maxAnswerBytes = kMaxPrivateMediaBytes;

    HttpResponse response;
    try {
        response = co_await client.http().send(std::move(request));
    } catch (const HttpAnswerTooLargeException&) {
        throw imageUnavailable();
    } catch (const ApiException& e) {
        // A 304 the response rule did not let through (nothing was revalidated) is a refusal too.
        if (e.status() == 304)
            throw imageUnavailable();
        // Other API errors keep their own status for the caller.
        throw;
    }
    const QString owner = QString::fromUtf8(response.headers.value("x-dadav-media-owner"));
    const QString etag = QString::fromUtf8(response.headers.value("etag"));

    if (response.status == 304) {
        // A 304 has no body of its own, so the cached bytes stand in only if their tag was sent
        // and the answer repeats exactly that tag. The owner is compared only when the caller
        // named one.
        const bool matches = options.revalidate && options.cached && options.cached->validator &&
                             etag == *options.cached->validator &&
                             (!options.ownerId || owner == *options.ownerId);
        if (!matches)
            throw imageUnavailable();
        if (options.onOwner)
            options.onOwner(owner);
        if (options.onValidator)
            options.onValidator(etag);
        co_return options.cached->bytes;
    }
    if (response.status != 200 || response.body.isEmpty() || response.body.size() > kMaxPrivateMediaBytes ||
        !response.headers.value("content-type").startsWith("image/"))
        throw imageUnavailable();
    if (options.ownerId && owner != *options.ownerId)
        throw imageUnavailable();
    if (options.onOwner)
        options.onOwner(owner);
    static const QRegularExpression validTag(QStringLiteral("^\"dadav-media-v1-[0-9a-f]{64}\"$"));
    // A tag of any other form, such as "weak-tag", is reported as no validator; the picture itself
    // is still returned.
    if (options.onValidator)
        options.onValidator(options.revalidate && validTag.match(etag).hasMatch() ? std::optional(etag)
                                                                                  : std::nullopt);
    co_return response.body;
}

} // namespace dadav
