// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/database.h"
#include "devstack/http_exchange.h"
#include "devstack/jwt.h"

#include <QHash>
#include <QString>

#include <optional>

namespace dadav::devstack {

// One stored object's bookkeeping, kept beside the bytes.
struct StoredObject {
    QString id;
    QString owner;
    QString contentType;
    QString cacheControl;
    qint64 size = 0;
    QString createdAt;
    QString updatedAt;
    QString etag;
};

// "/storage/v1" over a local folder. Member buckets are owner-only: an object's first path segment is
// the member id, and only that member (or the service role) writes it, or reads it in a private bucket.
class StorageService final {
public:
    StorageService(const JwtSigner& signer, QString root);

    // Reads the bucket list from storage.buckets.
    [[nodiscard]] bool loadBuckets(Database& db, QString* error);

    [[nodiscard]] HttpReply handle(const HttpRequest& request, const QString& subPath, const Caller& caller);

    // Shared with the web API's media path and the demo seed.
    [[nodiscard]] static bool validPath(const QString& path);
    [[nodiscard]] bool bucketExists(const QString& bucket) const { return m_publicBuckets.contains(bucket); }
    [[nodiscard]] bool canRead(const Caller& caller, const QString& bucket, const QString& path) const;
    [[nodiscard]] bool canWrite(const Caller& caller, const QString& bucket, const QString& path) const;
    [[nodiscard]] std::optional<StoredObject> info(const QString& bucket, const QString& path) const;
    [[nodiscard]] std::optional<QByteArray> bytes(const QString& bucket, const QString& path) const;
    bool put(const QString& bucket, const QString& path, const QByteArray& data, const QString& contentType,
             const QString& cacheControl, const QString& owner);

private:
    HttpReply upload(const HttpRequest& request, const QString& bucket, const QString& path,
                     const Caller& caller, bool upsert);
    HttpReply download(const QString& bucket, const QString& path);
    HttpReply sign(const HttpRequest& request, const QString& bucket, const QString& path,
                   const Caller& caller);
    HttpReply signMany(const HttpRequest& request, const QString& bucket, const Caller& caller);
    HttpReply list(const HttpRequest& request, const QString& bucket, const Caller& caller);
    HttpReply removeMany(const HttpRequest& request, const QString& bucket, const Caller& caller);
    QString signedUrl(const QString& bucket, const QString& path, qint64 expiresIn) const;
    [[nodiscard]] QString filePath(const QString& bucket, const QString& path) const;
    [[nodiscard]] QString metaPath(const QString& bucket, const QString& path) const;

    const JwtSigner& m_signer;
    QString m_root;
    QHash<QString, bool> m_publicBuckets; // bucket id -> public
};

[[nodiscard]] HttpReply storageError(int status, const char* code, const char* error, const QString& message);

} // namespace dadav::devstack
