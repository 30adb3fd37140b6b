// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider_container.h"
#include "features/messages/message_photo_storage.h"
#include "testing/held_answers.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <vector>

namespace dadav::test {

// A photo bucket in memory whose answers the test holds or gives at once. Objects are what the
// bucket holds; a held upload lands (or not) only when the test says so, so that a lost answer, a
// late check and a duplicate can each be played on a manual clock.
class FakePhotoStorage final : public MessagePhotoStorage {
public:
    struct Object {
        QByteArray bytes;
        QString contentType;
    };
    struct Call {
        QString operation; // "upload", "info", "download"
        QString path;
        StorageQuery query;
        UploadOptions options;
    };

    // Off: uploads wait for answerUpload/failUpload. On: an upload stores at once, or fails as a
    // duplicate when the path is taken.
    bool answerUploadsAtOnce = true;
    // Off: information reads wait for answerInfo. On: they answer from `objects` at once (a missing
    // object fails as the service's 404).
    bool answerChecksAtOnce = true;

    QHash<QString, Object> objects;
    std::vector<Call> calls;

    [[nodiscard]] QStringList operations(const QString& operation) const; // the paths, in order
    [[nodiscard]] int count(const QString& operation) const {
        return static_cast<int>(operations(operation).size());
    }

    // The oldest held upload: stored (and answered), or failed with `error` (the object stays as
    // `objects` says), or stored with its answer never given (call nothing more).
    bool answerUpload();
    bool failUpload(std::exception_ptr error);
    // Stores the oldest held upload's bytes without answering it.
    void landHeldUpload();
    // The oldest held information read, answered from `objects`.
    bool answerInfo();
    [[nodiscard]] int heldInfos() const { return m_infos.size(); }
    [[nodiscard]] int heldUploads() const { return m_uploads.size(); }

    [[nodiscard]] static std::exception_ptr duplicate();
    [[nodiscard]] static std::exception_ptr serverError();

    QCoro::Task<void> upload(QString path, QByteArray bytes, UploadOptions options) override;
    QCoro::Task<StorageObjectInfo> info(QString path, StorageQuery query) override;
    QCoro::Task<QByteArray> download(QString path, StorageQuery query) override;
    QString publicUrl(const QString& path) const override;

private:
    struct HeldUpload {
        QString path;
        QByteArray bytes;
        QString contentType;
    };
    [[nodiscard]] StorageObjectInfo infoOf(const QString& path) const;

    std::vector<HeldUpload> m_heldUploads;
    HeldAnswers<bool> m_uploads;
    HeldAnswers<bool> m_infos;
};

// The window's messages repository over its backend and web API, with photos going to `storage`.
[[nodiscard]] dadav::Override messagesRepositoryWith(std::shared_ptr<MessagePhotoStorage> storage);

} // namespace dadav::test
