// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/storage_bucket.h"

#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/http/http_client.h"

namespace dadav {

namespace {

QString encodeSegment(const QString& segment) {
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

QString encodePath(const QString& path) {
    const QStringList segments = path.split(u'/');
    QStringList encoded;
    for (const auto& segment : segments) {
        if (segment.isEmpty() || segment == u"." || segment == u"..")
            throw StorageException(QStringLiteral("Invalid object path."), 400,
                                   QStringLiteral("invalid_path"));
        encoded << encodeSegment(segment);
    }
    return encoded.join(u'/');
}

QUrl relativeUrl(const QString& encodedPath, const StorageQuery& query = {}) {
    QUrl url;
    url.setPath(encodedPath, QUrl::TolerantMode);
    if (!query.isEmpty()) {
        QStringList pairs;
        for (const auto& [name, value] : query)
            pairs << encodeSegment(name) + u'=' + encodeSegment(value);
        url.setQuery(pairs.join(u'&'), QUrl::StrictMode);
    }
    return url;
}

// The information answer of either form the service has used: top-level size and content_type, or
// both inside "metadata" (size, mimetype).
StorageObjectInfo objectInfoFrom(const Json& answer, int status) {
    if (!answer.is_object() || !answer.value("name", Json()).is_string())
        throw StorageException(QStringLiteral("The object information could not be read."), status,
                               QStringLiteral("bad_answer"));
    StorageObjectInfo info{.name = toQString(answer["name"].get<std::string>())};
    const Json metadata = answer.value("metadata", Json::object());
    const auto number = [](const Json& value) -> std::optional<qint64> {
        if (value.is_number_integer())
            return value.get<qint64>();
        return std::nullopt;
    };
    const auto text = [](const Json& value) -> std::optional<QString> {
        if (value.is_string())
            return toQString(value.get<std::string>());
        return std::nullopt;
    };
    info.size = number(answer.value("size", Json()));
    if (!info.size && metadata.is_object())
        info.size = number(metadata.value("size", Json()));
    info.contentType = text(answer.value("content_type", Json()));
    if (!info.contentType)
        info.contentType = text(answer.value("contentType", Json()));
    if (!info.contentType && metadata.is_object())
        info.contentType = text(metadata.value("mimetype", Json()));
    return info;
}

QCoro::Task<HttpResponse> sendStorage(BackendClient* client, HttpRequest request) {
    request.acceptStatus = [](int) { return true; };
    HttpResponse response = co_await client->sendAuthorized(std::move(request));
    if (!response.isSuccess())
        throw storageErrorFromResponse(response.status, response.body);
    co_return response;
}

} // namespace

QString StorageBucket::objectPath(const QString& infix, const QString& path) const {
    if (m_bucket.isEmpty() || m_bucket.contains(u'/'))
        throw StorageException(QStringLiteral("Invalid bucket."), 400, QStringLiteral("invalid_bucket"));
    return QStringLiteral("/storage/v1/object") + infix + u'/' + encodeSegment(m_bucket) + u'/' +
           encodePath(path);
}

QCoro::Task<QString> StorageBucket::upload(QString path, QByteArray data, UploadOptions options) const {
    HttpRequest request;
    request.method = "POST";
    request.url = relativeUrl(objectPath({}, path));
    request.headers.set("cache-control", "max-age=" + options.cacheControl.toUtf8());
    request.headers.set("x-upsert", options.upsert ? "true" : "false");
    request.body = RawBody{std::move(data), options.contentType};
    const HttpResponse response = co_await sendStorage(m_client, std::move(request));
    const Json answer = response.json();
    if (answer.is_object() && answer.contains("Key") && answer["Key"].is_string())
        co_return toQString(answer["Key"].get<std::string>());
    co_return m_bucket + u'/' + path;
}

QCoro::Task<QByteArray> StorageBucket::download(QString path) const {
    co_return co_await download(std::move(path), StorageQuery{});
}

QCoro::Task<QByteArray> StorageBucket::download(QString path, StorageQuery query) const {
    HttpRequest request;
    request.url = relativeUrl(objectPath({}, path), query);
    const HttpResponse response = co_await sendStorage(m_client, std::move(request));
    co_return response.body;
}

QCoro::Task<StorageObjectInfo> StorageBucket::info(QString path, StorageQuery query) const {
    HttpRequest request;
    request.url = relativeUrl(objectPath(QStringLiteral("/info"), path), query);
    const HttpResponse response = co_await sendStorage(m_client, std::move(request));
    co_return objectInfoFrom(response.json(), response.status);
}

QCoro::Task<Json> StorageBucket::remove(QStringList paths) const {
    Json prefixes = Json::array();
    for (const auto& path : paths) {
        (void)encodePath(path); // refuses a bad path before anything is sent
        prefixes.push_back(path.toStdString());
    }
    HttpRequest request;
    request.method = "DELETE";
    request.url = relativeUrl(QStringLiteral("/storage/v1/object/") + encodeSegment(m_bucket));
    request.body = Json{{"prefixes", prefixes}};
    const HttpResponse response = co_await sendStorage(m_client, std::move(request));
    co_return response.json();
}

QCoro::Task<Json> StorageBucket::list(QString prefix, ListOptions options) const {
    HttpRequest request;
    request.method = "POST";
    request.url = relativeUrl(QStringLiteral("/storage/v1/object/list/") + encodeSegment(m_bucket));
    request.body =
        Json{{"prefix", prefix.toStdString()},
             {"limit", options.limit},
             {"offset", options.offset},
             {"sortBy",
              {{"column", options.sortColumn.toStdString()}, {"order", options.ascending ? "asc" : "desc"}}},
             {"search", options.search.toStdString()}};
    const HttpResponse response = co_await sendStorage(m_client, std::move(request));
    co_return response.json();
}

QUrl StorageBucket::publicUrl(const QString& path) const {
    QUrl url = m_client->config().url;
    url.setPath(QStringLiteral("/storage/v1/object/public/") + encodeSegment(m_bucket) + u'/' +
                    encodePath(path),
                QUrl::TolerantMode);
    return url;
}

QCoro::Task<QUrl> StorageBucket::createSignedUrl(QString path, std::chrono::seconds expiresIn) const {
    HttpRequest request;
    request.method = "POST";
    request.url = relativeUrl(objectPath(QStringLiteral("/sign"), path));
    request.body = Json{{"expiresIn", expiresIn.count()}};
    const HttpResponse response = co_await sendStorage(m_client, std::move(request));
    const Json answer = response.json();
    const auto signedPath = answer.is_object() ? json::textOrNull(answer, "signedURL") : std::nullopt;
    // The answer is relative to the storage endpoint ("/object/sign/<bucket>/<path>?token=...").
    if (!signedPath || !signedPath->startsWith(u'/'))
        throw StorageException(QStringLiteral("The signed address could not be read."), response.status,
                               QStringLiteral("bad_answer"));
    QUrl base = m_client->config().url;
    const QUrl relative = QUrl::fromEncoded(signedPath->toUtf8());
    base.setPath(QStringLiteral("/storage/v1") + relative.path(QUrl::FullyEncoded), QUrl::TolerantMode);
    base.setQuery(relative.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    co_return base;
}

} // namespace dadav
