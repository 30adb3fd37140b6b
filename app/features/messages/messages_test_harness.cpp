// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/messages/messages_test_harness.h"

#include "core/api/api_providers.h"
#include "core/backend/backend_errors.h"
#include "core/backend/session_providers.h"
#include "features/messages/messages_providers.h"

namespace dadav::test {

// Stands in for the photo storage: it records uploads, info reads and downloads, and answers at
// once or when the test says so. A held upload sits in two queues, its bytes in m_heldUploads and
// its pending answer in m_uploads, and both must lose their oldest entry together. Info reads and
// downloads look only at objects, so an upload exists for them once it has landed there.
QStringList FakePhotoStorage::operations(const QString& operation) const {
    QStringList paths;
    for (const Call& call : calls) {
        if (call.operation == operation)
            paths << call.path;
    }
    return paths;
}

std::exception_ptr FakePhotoStorage::duplicate() {
    return std::make_exception_ptr(
        StorageException(QStringLiteral("The resource already exists"), 409, QStringLiteral("Duplicate")));
}

std::exception_ptr FakePhotoStorage::serverError() {
    return std::make_exception_ptr(
        StorageException(QStringLiteral("Internal Server Error"), 500, QStringLiteral("internal")));
}

bool FakePhotoStorage::answerUpload() {
    if (m_heldUploads.empty())
        return false;
    // The bytes land before the answer is released, so whoever waited for it finds the object in
    // place. Landing reads the front entry, so the erase has to follow.
    landHeldUpload();
    m_heldUploads.erase(m_heldUploads.begin());
    return m_uploads.complete(true);
}

bool FakePhotoStorage::failUpload(std::exception_ptr error) {
    if (m_heldUploads.empty())
        return false;
    // Drops the bytes without storing them. After landHeldUpload the object remains, which plays
    // an upload that worked but whose answer was lost.
    m_heldUploads.erase(m_heldUploads.begin());
    return m_uploads.fail(std::move(error));
}

void FakePhotoStorage::landHeldUpload() {
    if (m_heldUploads.empty())
        return;
    const HeldUpload& held = m_heldUploads.front();
    // Replaces an object already at that path; the duplicate check applies only to uploads
    // answered at once. The entry stays queued, still waiting for its answer.
    objects.insert(held.path, {held.bytes, held.contentType});
}

bool FakePhotoStorage::answerInfo() {
    return m_infos.complete(true);
}

StorageObjectInfo FakePhotoStorage::infoOf(const QString& path) const {
    const auto found = objects.constFind(path);
    if (found == objects.constEnd())
        throw StorageException(QStringLiteral("Object not found"), 404, QStringLiteral("not_found"));
    return {.name = path, .size = found->bytes.size(), .contentType = found->contentType};
}

QCoro::Task<void> FakePhotoStorage::upload(QString path, QByteArray bytes, UploadOptions options) {
    calls.push_back({QStringLiteral("upload"), path, {}, options});
    const QString type = QString::fromUtf8(options.contentType);
    if (!answerUploadsAtOnce) {
        // Pushed in step with the hold below, so the fronts of both queues belong to the same
        // upload.
        m_heldUploads.push_back({path, bytes, type});
        auto answer = answerOf(m_uploads.hold());
        (void)co_await std::move(answer);
        co_return;
    }
    if (objects.contains(path))
        std::rethrow_exception(duplicate());
    objects.insert(path, {bytes, type});
}

QCoro::Task<StorageObjectInfo> FakePhotoStorage::info(QString path, StorageQuery query) {
    calls.push_back({QStringLiteral("info"), path, query, {}});
    if (!answerChecksAtOnce) {
        auto answer = answerOf(m_infos.hold());
        (void)co_await std::move(answer);
    }
    // Looked up after the wait, so a held check reports the bucket as it is when answered, not
    // when asked.
    co_return infoOf(path);
}

QCoro::Task<QByteArray> FakePhotoStorage::download(QString path, StorageQuery query) {
    calls.push_back({QStringLiteral("download"), path, query, {}});
    const auto found = objects.constFind(path);
    if (found == objects.constEnd())
        throw StorageException(QStringLiteral("Object not found"), 404, QStringLiteral("not_found"));
    co_return found->bytes;
}

Override messagesRepositoryWith(std::shared_ptr<MessagePhotoStorage> storage) {
    // The captured shared pointer keeps the storage alive for as long as the override exists.
    return overrideWith(messagesRepositoryProvider, [storage](Ref& ref) {
        return std::make_shared<MessagesRepository>(ref.watch(supabaseProvider), ref.watch(apiClientProvider),
                                                    MessagesRepository::kDefaultPageRows, storage);
    });
}

QString FakePhotoStorage::publicUrl(const QString& path) const {
    return QStringLiteral("http://storage.test/storage/v1/object/public/knife-covers/") + path;
}

} // namespace dadav::test
