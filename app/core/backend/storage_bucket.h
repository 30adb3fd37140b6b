// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>
#include <utility>

namespace dadav {

class BackendClient;

struct UploadOptions {
    QByteArray contentType = "application/octet-stream";
    // Seconds a cache may keep the object.
    QString cacheControl = QStringLiteral("3600");
    // Off: an existing object at the path makes the upload fail.
    bool upsert = false;
};

// What the service says of one stored object. Size and type are none when the answer left them out.
struct StorageObjectInfo {
    QString name;
    std::optional<qint64> size;
    std::optional<QString> contentType;
    friend bool operator==(const StorageObjectInfo&, const StorageObjectInfo&) = default;
};

// Query parameters of a storage read, by name; the client encodes every value.
using StorageQuery = QList<std::pair<QString, QString>>;

struct ListOptions {
    int limit = 100;
    int offset = 0;
    QString sortColumn = QStringLiteral("name");
    bool ascending = true;
    QString search;
};

// The objects of one bucket of the storage endpoint (/storage/v1). Object paths are "/"-separated;
// a path with an empty, "." or ".." segment is refused before anything is sent.
class StorageBucket {
public:
    // Answers the stored key ("<bucket>/<path>").
    [[nodiscard]] QCoro::Task<QString> upload(QString path, QByteArray data,
                                              UploadOptions options = {}) const;
    [[nodiscard]] QCoro::Task<QByteArray> download(QString path) const;
    // The same with query parameters (a nonce that keeps a cache from answering, say).
    [[nodiscard]] QCoro::Task<QByteArray> download(QString path, StorageQuery query) const;
    // The object's name, size and content type ("/object/info"); fails with StorageException when it is
    // missing or unreadable.
    [[nodiscard]] QCoro::Task<StorageObjectInfo> info(QString path, StorageQuery query) const;
    // Answers the removed objects as the service lists them.
    [[nodiscard]] QCoro::Task<Json> remove(QStringList paths) const;
    // The objects and folders directly under `prefix`.
    [[nodiscard]] QCoro::Task<Json> list(QString prefix = {}, ListOptions options = {}) const;
    // The address of an object of a public bucket; no request is made.
    [[nodiscard]] QUrl publicUrl(const QString& path) const;
    // A time-limited address that reads the object without credentials.
    [[nodiscard]] QCoro::Task<QUrl> createSignedUrl(QString path, std::chrono::seconds expiresIn) const;

    [[nodiscard]] const QString& bucket() const { return m_bucket; }

private:
    friend class BackendClient;
    StorageBucket(BackendClient* client, QString bucket)
        : m_client(client)
        , m_bucket(std::move(bucket)) {}
    // "/storage/v1/object" + infix + "/<bucket>/<encoded path>"; throws StorageException for a bad path.
    [[nodiscard]] QString objectPath(const QString& infix, const QString& path) const;

    BackendClient* m_client;
    QString m_bucket;
};

} // namespace dadav
