// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/storage_service.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace dadav::devstack {

namespace {

// Keeps storage objects as plain files under one root folder and answers the HTTP routes that
// upload, download, sign, list and delete them. An object is two files, its bytes under "objects"
// and a JSON record under "meta", and a download needs both. handle() takes a request apart into
// route, bucket and path, checks them and passes it on; canRead() and canWrite() decide by caller.
// The bucket map that loadBuckets() fills says which buckets exist and which are public, so it has
// to be loaded before requests are handled.
QString nowIso() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// The first segment is the owner's user id as far as canWrite() is concerned: "u1/pics/a.jpg"
// gives "u1". A path without a slash comes back whole.
QString firstSegment(const QString& path) {
    return path.section(u'/', 0, 0);
}

// What an upload boils down to, whether it came as a raw body or as a form. An empty
// `cacheControl` means that the form named none, and upload() then looks at the request header.
struct UploadBody {
    QByteArray data;
    QString contentType;
    QString cacheControl;
};

// The file part of a multipart/form-data body (the part with a file name, or with an empty name),
// with the "cacheControl" field when the client sent one.
std::optional<UploadBody> multipartFile(const QByteArray& contentType, const QByteArray& body) {
    const qsizetype at = contentType.indexOf("boundary=");
    if (at < 0) {
        return std::nullopt;
    }
    // 9 is the length of "boundary=". Whatever follows the next semicolon is another parameter,
    // and the quotes that may surround the value are not part of the boundary.
    QByteArray boundary = contentType.mid(at + 9).split(';').first().trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"')) {
        boundary = boundary.mid(1, boundary.size() - 2);
    }
    const QByteArray delimiter = "--" + boundary;
    std::optional<UploadBody> file;
    QString cacheControl;
    // At the top of each round `pos` stands on a delimiter. With the boundary "X" the delimiter is
    // "--X", and "--X--" closes the form.
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--") {
            break;
        }
        pos += 2; // CRLF after the delimiter
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        // The line break before a delimiter belongs to the delimiter, not to the content.
        // Searching for both together lets a file hold line breaks of its own and keeps the last
        // one out of the stored bytes.
        const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), headerEnd);
        // A part without a blank line after its headers, or without a delimiter behind it, ends
        // the reading; a file found earlier is still returned. This test has to come before either
        // position is used for cutting.
        if (headerEnd < 0 || next < 0) {
            break;
        }
        const QByteArray headers = body.mid(pos, headerEnd - pos);
        // The 4 bytes skipped are the blank line's "\r\n\r\n". With headerEnd 50 and next 60 the
        // content starts at 54 and is 6 bytes long.
        const QByteArray content = body.mid(headerEnd + 4, next - headerEnd - 4);
        QByteArray partType = "application/octet-stream";
        QByteArray disposition;
        for (const QByteArray& line : headers.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith("content-type:")) {
                // 13 is the length of "content-type:". The name is compared in lower case, but the
                // value is cut from the line as it was sent.
                partType = trimmed.mid(13).trimmed();
            } else if (trimmed.toLower().startsWith("content-disposition:")) {
                disposition = trimmed;
            }
        }
        if (disposition.contains("name=\"cacheControl\"")) {
            cacheControl = QString::fromUtf8(content.trimmed());
        } else if (disposition.contains("filename=") || disposition.contains("name=\"\"")) {
            // When a form holds several files, the last one wins.
            file = UploadBody{content, QString::fromLatin1(partType), QString()};
        }
        // Skips the line break so that `pos` is on the delimiter again, as the loop expects.
        pos = next + 2;
    }
    // Filled in after the loop because the field may come before or after the file in the form.
    if (file) {
        file->cacheControl = cacheControl;
    }
    return file;
}

// Builds the description used by the info, list and bulk delete answers. The caller chooses the
// name: list() passes the bare entry name, the others the full path. No access time is recorded,
// so `last_accessed_at` repeats the update time, and "max-age=" is put back in front of the stored
// value.
Json objectJson(const QString& name, const StoredObject& object) {
    return Json{{"name", name.toStdString()},
                {"id", object.id.toStdString()},
                {"updated_at", object.updatedAt.toStdString()},
                {"created_at", object.createdAt.toStdString()},
                {"last_accessed_at", object.updatedAt.toStdString()},
                {"metadata", Json{{"eTag", object.etag.toStdString()},
                                  {"size", object.size},
                                  {"mimetype", object.contentType.toStdString()},
                                  {"cacheControl",
                                   QString(QStringLiteral("max-age=") + object.cacheControl).toStdString()},
                                  {"lastModified", object.updatedAt.toStdString()},
                                  {"contentLength", object.size},
                                  {"httpStatusCode", 200}}}};
}

} // namespace

// The status appears twice: as the number of the HTTP reply and as a string in the body, so 404 is
// "404" there.
HttpReply storageError(int status, const char* code, const char* error, const QString& message) {
    return HttpReply::json(status, Json{{"statusCode", std::to_string(status)},
                                        {"code", code},
                                        {"error", error},
                                        {"message", message.toStdString()}});
}

StorageService::StorageService(const JwtSigner& signer, QString root)
    : m_signer(signer)
    , m_root(std::move(root)) {}

// Reads the buckets as the service role. On failure the message goes to `error`, which must not be
// null, and the map stays as it was. Rows are inserted over what the map holds, so a second call
// adds and updates buckets but drops none.
bool StorageService::loadBuckets(Database& db, QString* error) {
    Transaction tx(db, Caller::service());
    const DbResult result = tx.exec("select id, public from storage.buckets");
    if (!result.ok()) {
        *error = result.error->message;
        return false;
    }
    for (int r = 0; r < result.rows.size(); ++r) {
        // The database answers a boolean as the text "t" or "f"; a null counts as not public.
        m_publicBuckets.insert(QString::fromUtf8(result.value(r, 0).value_or(QByteArray())),
                               result.value(r, 1).value_or("f") == "t");
    }
    return true;
}

namespace {

// File names of the storage folder hold at most 255 bytes; room is left for the metadata suffix and
// the temporary name of a write.
constexpr qsizetype kMaxSegmentBytes = 200;
// A signed address is good for a year at most.
constexpr qint64 kMaxSignedSeconds = 365LL * 24 * 3600;

// Measures in UTF-8 bytes rather than characters, because file systems limit names by bytes: "é"
// counts as 2.
qsizetype longestSegment(const QString& path) {
    qsizetype longest = 0;
    for (const QString& segment : path.split(u'/')) {
        longest = std::max(longest, segment.toUtf8().size());
    }
    return longest;
}

// The lifetime a sign request asks for (60 seconds when it names none), or none when it is not a
// whole number of seconds from 1 up to a year.
std::optional<qint64> lifetimeOf(const std::optional<Json>& body) {
    if (!body || !body->is_object() || !body->contains("expiresIn")) {
        return 60;
    }
    const Json& value = (*body)["expiresIn"];
    // Refuses strings and fractions, and 60.0 as well, since JSON keeps it as a floating-point
    // number.
    if (!value.is_number_integer() && !value.is_number_unsigned()) {
        return std::nullopt;
    }
    // Large unsigned values are compared before the conversion below, so that it gets only numbers
    // that fit a signed 64-bit integer.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(kMaxSignedSeconds)) {
        return std::nullopt;
    }
    const qint64 seconds = value.get<qint64>();
    if (seconds <= 0 || seconds > kMaxSignedSeconds) {
        return std::nullopt;
    }
    return seconds;
}

// Shared by sign() and signMany() so that both refuse with the same words; the limit shown is
// 31536000 seconds.
HttpReply lifetimeRefusal() {
    return storageError(
        400, "InvalidRequest", "invalid_request",
        QStringLiteral("expiresIn must be a whole number of seconds from 1 to %1").arg(kMaxSignedSeconds));
}

} // namespace

// Decides which object names may become file names. Each segment needs at least one character from
// the ASCII set below, so "a//b", "/a" and "a/" are refused because of their empty segments, and
// "." and ".." are refused by name because the set allows dots. info() and bytes() ask this before
// they open a file.
bool StorageService::validPath(const QString& path) {
    if (path.isEmpty() || path.size() > 1024 || longestSegment(path) > kMaxSegmentBytes) {
        return false;
    }
    static const QRegularExpression segmentRule(QStringLiteral("^[A-Za-z0-9._~!$&'()+,;=@ -]+$"));
    const QStringList segments = path.split(u'/');
    return std::all_of(segments.begin(), segments.end(), [](const QString& segment) {
        return segment != u"." && segment != u".." && segmentRule.match(segment).hasMatch();
    });
}

// A public bucket is readable by everyone. In another bucket reading needs the same right as
// writing, so a member sees just the objects in their own folder.
bool StorageService::canRead(const Caller& caller, const QString& bucket, const QString& path) const {
    return m_publicBuckets.value(bucket, false) || canWrite(caller, bucket, path);
}

// An unknown bucket is refused even for the service role. Members may write where the first path
// segment equals their user id: "u1" may write "u1/a.jpg" but not "u2/a.jpg".
bool StorageService::canWrite(const Caller& caller, const QString& bucket, const QString& path) const {
    if (!m_publicBuckets.contains(bucket)) {
        return false;
    }
    return caller.role == "service_role" || (caller.isMember() && firstSegment(path) == caller.userId());
}

QString StorageService::filePath(const QString& bucket, const QString& path) const {
    return m_root + QStringLiteral("/objects/") + bucket + u'/' + path;
}

// Records live in a tree of their own, so list(), which walks "objects", does not meet them.
QString StorageService::metaPath(const QString& bucket, const QString& path) const {
    return m_root + QStringLiteral("/meta/") + bucket + u'/' + path + QStringLiteral(".json");
}

// Finding the record is how this class tells that an object exists. Building the QFile touches
// nothing on disk; the path is checked before the open, and the order of the two conditions keeps
// it so.
std::optional<StoredObject> StorageService::info(const QString& bucket, const QString& path) const {
    QFile file(metaPath(bucket, path));
    if (!validPath(path) || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    try {
        const Json meta = parseJson(file.readAll());
        auto text = [&](const char* key) { return QString::fromStdString(meta.value(key, std::string())); };
        return StoredObject{text("id"),
                            text("owner"),
                            text("content_type"),
                            text("cache_control"),
                            meta.value("size", qint64(0)),
                            text("created_at"),
                            text("updated_at"),
                            text("etag")};
    } catch (const std::exception&) {
        // A record that cannot be parsed, or holds a value of the wrong type, counts as no object
        // at all.
        return std::nullopt;
    }
}

std::optional<QByteArray> StorageService::bytes(const QString& bucket, const QString& path) const {
    QFile file(filePath(bucket, path));
    if (!validPath(path) || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

// Writes the bytes, then the record, creating folders as needed. It checks neither the caller nor
// the path, so callers do that first. False means that a folder or one of the two files could not
// be written.
bool StorageService::put(const QString& bucket, const QString& path, const QByteArray& data,
                         const QString& contentType, const QString& cacheControl, const QString& owner) {
    // Read before anything is written, because a replaced object keeps its id and creation time,
    // while owner, type, size, update time and etag are taken anew.
    const std::optional<StoredObject> previous = info(bucket, path);
    const QString target = filePath(bucket, path);
    const QString meta = metaPath(bucket, path);
    if (!QDir().mkpath(QFileInfo(target).path()) || !QDir().mkpath(QFileInfo(meta).path())) {
        return false;
    }
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size()) {
        return false;
    }
    // Closing flushes the bytes, so for a new object the record that makes it visible comes after
    // its content.
    out.close();
    const QString now = nowIso();
    const Json record{
        {"id", previous ? previous->id.toStdString()
                        : QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
        {"owner", owner.toStdString()},
        {"content_type", contentType.toStdString()},
        {"cache_control", cacheControl.toStdString()},
        {"size", data.size()},
        {"created_at", previous ? previous->createdAt.toStdString() : now.toStdString()},
        {"updated_at", now.toStdString()},
        {"etag", QByteArray('"' + QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex() + '"')
                     .toStdString()}};
    QFile metaFile(meta);
    return metaFile.open(QIODevice::WriteOnly | QIODevice::Truncate) && metaFile.write(dumpJson(record)) > 0;
}

// Takes the path behind the service's prefix apart. "object/sign/covers/u1/a.jpg" gives the route
// "sign", the bucket "covers" and the path "u1/a.jpg"; "object/covers/u1/a.jpg" gives an empty
// route. The checks run from bucket to path to rights, and the order of the branches matters,
// since several of them return without looking at the caller.
HttpReply StorageService::handle(const HttpRequest& request, const QString& subPath, const Caller& caller) {
    QStringList parts = subPath.split(u'/');
    // "render/image/<route>/..." serves the stored bytes unchanged: no transforms here.
    if (parts.size() > 2 && parts[0] == u"render" && parts[1] == u"image") {
        // "render/image/public/covers/a.jpg" becomes "object/public/covers/a.jpg" and goes through
        // the same checks as a plain download.
        parts = QStringList{QStringLiteral("object")} + parts.mid(2);
    }
    if (parts.size() < 2 || parts[0] != u"object") {
        return storageError(404, "NotFound", "not_found", QStringLiteral("Route not found"));
    }
    parts.removeFirst();
    QString route;
    // These words are taken as routes before a bucket is looked for, so a bucket with one of these
    // names cannot be reached by the short form without a route.
    if (parts.first() == u"public" || parts.first() == u"authenticated" || parts.first() == u"sign" ||
        parts.first() == u"list" || parts.first() == u"info") {
        route = parts.takeFirst();
    }
    if (parts.isEmpty()) {
        return storageError(400, "InvalidRequest", "invalid_request", QStringLiteral("A bucket is required"));
    }
    const QString bucket = parts.takeFirst();
    const QString path = parts.join(u'/');
    // Bucket names become folder names on disk, so nothing goes on with a name that is not in the
    // map.
    if (!m_publicBuckets.contains(bucket)) {
        return storageError(404, "NoSuchBucket", "Bucket not found", QStringLiteral("Bucket not found"));
    }
    // The three calls on a whole bucket come before the path check, because their path may be
    // empty and validPath() refuses an empty one. They take their paths from the JSON body and
    // check each of them there.
    if (route == u"list" && request.method == "POST") {
        return list(request, bucket, caller);
    }
    if (route == u"sign" && path.isEmpty() && request.method == "POST") {
        return signMany(request, bucket, caller);
    }
    if (route.isEmpty() && path.isEmpty() && request.method == "DELETE") {
        return removeMany(request, bucket, caller);
    }
    // validPath() would refuse this too, but asking first allows a message that gives the limit
    // and the length found.
    if (const auto longest = longestSegment(path); longest > kMaxSegmentBytes) {
        return storageError(400, "InvalidKey", "Invalid key",
                            QStringLiteral("The object name is too long: each part of its path may hold at "
                                           "most %1 bytes, one holds %2")
                                .arg(kMaxSegmentBytes)
                                .arg(longest));
    }
    if (!validPath(path)) {
        return storageError(400, "InvalidKey", "Invalid key", QStringLiteral("Invalid key: ") + path);
    }
    if (route == u"sign") {
        // POST creates a signed address and depends on the caller's rights. Other methods use one:
        // there the token alone decides and the caller is not asked.
        if (request.method == "POST") {
            return sign(request, bucket, path, caller);
        }
        const std::optional<Json> claims =
            m_signer.verify(request.queryValue(QStringLiteral("token")).value_or(QString()).toUtf8());
        // The token is tied to one object. Its `url` claim has to equal "bucket/path" exactly as
        // signedUrl() wrote it, so a token for "covers/u1/a.jpg" does not open "covers/u1/b.jpg".
        if (!claims || claims->value("url", std::string()) != QString(bucket + u'/' + path).toStdString()) {
            return storageError(400, "InvalidSignature", "InvalidSignature",
                                QStringLiteral("invalid signature"));
        }
        return download(bucket, path);
    }
    if (route == u"public") {
        if (!m_publicBuckets.value(bucket)) {
            return storageError(400, "InvalidRequest", "Bucket not public",
                                QStringLiteral("The bucket is not public"));
        }
        return download(bucket, path);
    }
    // Serves the plain and "authenticated" routes as well as "info". The right to read is checked
    // here because download() and info() do not ask for the caller.
    if (request.method == "GET" || request.method == "HEAD") {
        if (!canRead(caller, bucket, path)) {
            // As with row-level security, another member's object is simply not there.
            return storageError(404, "NoSuchKey", "not_found", QStringLiteral("Object not found"));
        }
        if (route == u"info") {
            const auto object = info(bucket, path);
            if (!object)
                return storageError(404, "NoSuchKey", "not_found", QStringLiteral("Object not found"));
            // The information route names size and type at the top as well, as the service does.
            Json answer = objectJson(path, *object);
            answer["size"] = object->size;
            answer["content_type"] = object->contentType.toStdString();
            return HttpReply::json(200, answer);
        }
        return download(bucket, path);
    }
    if (route.isEmpty() && (request.method == "POST" || request.method == "PUT")) {
        // PUT replaces an existing object; POST does so only when the "x-upsert" header says
        // "true", in any letter case.
        const bool upsert = request.method == "PUT" || request.header("x-upsert").toLower() == "true";
        return upload(request, bucket, path, caller, upsert);
    }
    if (route.isEmpty() && request.method == "DELETE") {
        // A missing right and a missing object give the same answer, so the reply does not tell
        // which it was.
        if (!canWrite(caller, bucket, path) || !info(bucket, path)) {
            return storageError(404, "NoSuchKey", "not_found", QStringLiteral("Object not found"));
        }
        // Both halves of the object go together, since info() looks at the record and bytes() at
        // the content.
        QFile::remove(filePath(bucket, path));
        QFile::remove(metaPath(bucket, path));
        return HttpReply::json(200, Json{{"message", "Successfully deleted"}});
    }
    return storageError(405, "InvalidRequest", "invalid_request", QStringLiteral("Method not allowed"));
}

HttpReply StorageService::upload(const HttpRequest& request, const QString& bucket, const QString& path,
                                 const Caller& caller, bool upsert) {
    // Asked before the check for an existing object, so a caller without the right gets 403
    // whether the name is taken or not.
    if (!canWrite(caller, bucket, path)) {
        return storageError(403, "AccessDenied", "Unauthorized",
                            QStringLiteral("new row violates row-level security policy"));
    }
    if (!upsert && info(bucket, path)) {
        return storageError(409, "ResourceAlreadyExists", "Duplicate",
                            QStringLiteral("The resource already exists"));
    }
    const QByteArray contentType = request.header("content-type");
    // Starts with the raw body and the request's own type; a form replaces both with those of its
    // file part.
    UploadBody body{request.body, QString::fromLatin1(contentType), QString()};
    if (contentType.startsWith("multipart/form-data")) {
        const std::optional<UploadBody> file = multipartFile(contentType, request.body);
        if (!file) {
            return storageError(400, "InvalidRequest", "invalid_request",
                                QStringLiteral("No file in the form"));
        }
        body = *file;
    }
    if (body.contentType.isEmpty()) {
        body.contentType = QStringLiteral("application/octet-stream");
    }
    QString cacheControl = body.cacheControl;
    if (cacheControl.isEmpty()) {
        cacheControl = QString::fromLatin1(request.header("cache-control"));
    }
    // Only the number is stored, as download() puts "max-age=" back: "max-age=600" is kept as
    // "600". The form's field goes before the request header, and 3600 seconds apply when both are
    // empty.
    cacheControl.remove(QStringLiteral("max-age="));
    if (cacheControl.isEmpty()) {
        cacheControl = QStringLiteral("3600");
    }
    if (!put(bucket, path, body.data, body.contentType, cacheControl, caller.userId())) {
        return storageError(500, "InternalError", "internal",
                            QStringLiteral("The object could not be stored"));
    }
    // The id is read back from the record because put() either kept the earlier one or made a new
    // one.
    return HttpReply::json(200, Json{{"Key", QString(bucket + u'/' + path).toStdString()},
                                     {"Id", info(bucket, path).value_or(StoredObject{}).id.toStdString()}});
}

// Does no check of rights; each branch of handle() that calls it has made its own. Without both
// the record and the bytes the answer is 404.
HttpReply StorageService::download(const QString& bucket, const QString& path) {
    const std::optional<StoredObject> object = info(bucket, path);
    const std::optional<QByteArray> data = bytes(bucket, path);
    if (!object || !data) {
        return storageError(404, "NoSuchKey", "not_found", QStringLiteral("Object not found"));
    }
    HttpReply reply;
    reply.body = *data;
    reply.with("Content-Type", object->contentType.toUtf8())
        .with("Cache-Control", "max-age=" + object->cacheControl.toUtf8())
        .with("ETag", object->etag.toUtf8());
    return reply;
}

// The address is relative and has the form that the "sign" branch of handle() takes apart again.
// The expiry is counted from now: 60 seconds asked at 1000 give an `exp` of 1060.
QString StorageService::signedUrl(const QString& bucket, const QString& path, qint64 expiresIn) const {
    const qint64 now = nowSeconds();
    const QByteArray token = m_signer.sign(
        Json{{"url", QString(bucket + u'/' + path).toStdString()}, {"iat", now}, {"exp", now + expiresIn}});
    return QStringLiteral("/object/sign/") + bucket + u'/' + path + QStringLiteral("?token=") +
           QString::fromLatin1(token);
}

HttpReply StorageService::sign(const HttpRequest& request, const QString& bucket, const QString& path,
                               const Caller& caller) {
    const std::optional<Json> body = request.jsonBody();
    // The lifetime is judged first, so a bad one gets 400 even when the object does not exist.
    const std::optional<qint64> expiresIn = lifetimeOf(body);
    if (!expiresIn) {
        return lifetimeRefusal();
    }
    // The right to read is enough for signing, so in a public bucket any caller can sign an
    // existing object.
    if (!canRead(caller, bucket, path) || !info(bucket, path)) {
        return storageError(404, "NoSuchKey", "not_found", QStringLiteral("Object not found"));
    }
    return HttpReply::json(200, Json{{"signedURL", signedUrl(bucket, path, *expiresIn).toStdString()}});
}

HttpReply StorageService::signMany(const HttpRequest& request, const QString& bucket, const Caller& caller) {
    const std::optional<Json> body = request.jsonBody();
    if (!body || !body->is_object() || !body->value("paths", Json()).is_array()) {
        return storageError(400, "InvalidRequest", "invalid_request", QStringLiteral("paths must be a list"));
    }
    const std::optional<qint64> expiresIn = lifetimeOf(body);
    if (!expiresIn) {
        return lifetimeRefusal();
    }
    Json out = Json::array();
    for (const Json& item : (*body)["paths"]) {
        // An entry that is not a string becomes an empty path, which validPath() refuses, so it
        // gets an error entry. The answer thus has one entry for each requested path, in the same
        // order, and a bad one does not fail the rest.
        const QString path = item.is_string() ? QString::fromStdString(item.get<std::string>()) : QString();
        const bool ok = validPath(path) && canRead(caller, bucket, path) && info(bucket, path).has_value();
        out.push_back(Json{
            {"error", ok ? Json(nullptr)
                         : Json("Either the object does not exist or you do not "
                                "have access to it")},
            {"path", path.toStdString()},
            {"signedURL", ok ? Json(signedUrl(bucket, path, *expiresIn).toStdString()) : Json(nullptr)}});
    }
    return HttpReply::json(200, out);
}

HttpReply StorageService::list(const HttpRequest& request, const QString& bucket, const Caller& caller) {
    const std::optional<Json> body = request.jsonBody();
    if (!body || !body->is_object()) {
        return storageError(400, "InvalidRequest", "invalid_request",
                            QStringLiteral("A JSON body is required"));
    }
    QString prefix = QString::fromStdString(body->value("prefix", std::string()));
    // "u1/pics/" and "u1/pics" list the same folder, and "/" becomes empty, which stands for the
    // bucket's top level.
    while (prefix.endsWith(u'/')) {
        prefix.chop(1);
    }
    if (!prefix.isEmpty() && !validPath(prefix)) {
        return storageError(400, "InvalidKey", "Invalid key", QStringLiteral("Invalid prefix"));
    }
    const qint64 limit = body->value("limit", qint64(100));
    const qint64 offset = body->value("offset", qint64(0));
    const QString search = QString::fromStdString(body->value("search", std::string()));
    const bool descending =
        body->value("sortBy", Json::object()).value("order", std::string("asc")) == "desc";
    // A folder that does not exist has no entries, so the answer is an empty list, not an error.
    QDir dir(m_root + QStringLiteral("/objects/") + bucket + (prefix.isEmpty() ? QString() : u'/' + prefix));
    QStringList names = dir.entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    // Only the direction of the sort is taken from the request; the entries are ordered by name.
    if (descending) {
        std::reverse(names.begin(), names.end());
    }
    Json out = Json::array();
    qint64 skipped = 0;
    for (const QString& name : names) {
        const QString full = prefix.isEmpty() ? name : prefix + u'/' + name;
        const bool folder = QFileInfo(dir.filePath(name)).isDir();
        // Only the member's own folder is listed, in public buckets too: an object there can be
        // read by its address, but the names of another member's files are not for listing.
        if (!canWrite(caller, bucket, folder ? full + QStringLiteral("/x") : full) ||
            (!search.isEmpty() && !name.contains(search, Qt::CaseInsensitive))) {
            continue;
        }
        // Counts only entries that passed the filter above, so pages do not shift because of
        // hidden names. With a, b, c, d left, offset 1 and limit 2 give b and c.
        if (skipped++ < offset) {
            continue;
        }
        if (static_cast<qint64>(out.size()) >= limit) {
            break;
        }
        if (folder) {
            // The null id is what tells a folder from an object in the answer.
            out.push_back(Json{{"name", name.toStdString()},
                               {"id", nullptr},
                               {"updated_at", nullptr},
                               {"created_at", nullptr},
                               {"last_accessed_at", nullptr},
                               {"metadata", nullptr}});
        } else if (const auto object = info(bucket, full)) {
            // A file without a readable record is left out of the list.
            out.push_back(objectJson(name, *object));
        }
    }
    return HttpReply::json(200, out);
}

// Despite the field's name, each entry of `prefixes` is the full path of one object; nothing below
// it is removed. Entries that are invalid, not the caller's or not there are passed over, and the
// answer names just the objects found and handled. A path given twice is listed once when its
// record is gone by the second time.
HttpReply StorageService::removeMany(const HttpRequest& request, const QString& bucket,
                                     const Caller& caller) {
    const std::optional<Json> body = request.jsonBody();
    if (!body || !body->is_object() || !body->value("prefixes", Json()).is_array()) {
        return storageError(400, "InvalidRequest", "invalid_request",
                            QStringLiteral("prefixes must be a list"));
    }
    Json removed = Json::array();
    for (const Json& item : (*body)["prefixes"]) {
        const QString path = item.is_string() ? QString::fromStdString(item.get<std::string>()) : QString();
        if (!validPath(path) || !canWrite(caller, bucket, path)) {
            continue;
        }
        // The record is read before the files are removed, because the answer still describes the
        // object.
        if (const auto object = info(bucket, path)) {
            QFile::remove(filePath(bucket, path));
            QFile::remove(metaPath(bucket, path));
            Json entry = objectJson(path, *object);
            entry["bucket_id"] = bucket.toStdString();
            entry["owner"] = object->owner.toStdString();
            removed.push_back(entry);
        }
    }
    return HttpReply::json(200, removed);
}

} // namespace dadav::devstack
