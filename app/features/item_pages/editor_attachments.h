// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The item editor's cover and receipt rules: which files are taken, what is converted, where a
// receipt is stored, and which row a cover commit keeps as the editor's base.

#include "data/knife.h"
#include "features/item_pages/knife_photos_controller.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace dadav {

class FileDialogs;
class Haptics;
class ImagePicker;
class ProviderContainer;
class VaultRepository;

inline constexpr std::int64_t kReceiptCap = 15'728'640; // 15 MiB, read and uploaded
inline constexpr int kReceiptMaxEdge = 4096;
inline constexpr int kEditorCaptureWidth = 1600;

inline const QStringList kReceiptExtensions = kGalleryExtensions + QStringList{QStringLiteral("pdf")};

namespace editor_attachment_text {
inline const QString kCoverTooLarge = QStringLiteral("Image must be under 8 MB.");
inline const QString kCoverFailed = QStringLiteral("Cover update failed: ");
inline const QString kConflict =
    QStringLiteral("This piece changed elsewhere. Your edits are still here; review "
                   "the latest photo before trying again.");
inline const QString kTryAgain = QStringLiteral("Please try again.");
inline const QString kReceiptFailed = QStringLiteral("Receipt upload failed");
inline const QString kReceiptOpenFailed = QStringLiteral("Could not open receipt");
inline const QString kReceiptWrongType = QStringLiteral("Choose an image or PDF.");
inline const QString kReceiptTooLarge = QStringLiteral("Receipt is over the 15 MB maximum.");
inline const QString kReceiptSignedOut = QStringLiteral("Sign in to attach a receipt.");
} // namespace editor_attachment_text

// The content type of a stored extension, PDF included.
[[nodiscard]] QString editorContentType(const QString& extension);

// A cover file made ready for upload, or the sentence that refuses it.
[[nodiscard]] QCoro::Task<std::variant<PreparedPhoto, QString>>
prepareEditorCover(QString name, QByteArray bytes, PhotoTranscoder transcode);

// A receipt made ready for upload (images converted at `kReceiptMaxEdge`, PDFs never), or the
// sentence that refuses it.
[[nodiscard]] QCoro::Task<std::variant<PreparedPhoto, QString>>
prepareEditorReceipt(QString name, QByteArray bytes, PhotoTranscoder transcode);

// Eight characters of a-z and 0-9 from the system's secure generator.
[[nodiscard]] QString receiptObjectName();
// "<member>/<item id or drafts>/<name>.<extension>".
[[nodiscard]] QString receiptObjectPath(const QString& member, const std::optional<QString>& itemId,
                                        const QString& name, const QString& extension);
// Uploads a receipt to the private bucket, never overwriting. A storage refusal arrives as a
// runtime_error carrying the storage's sentence.
QCoro::Task<void> uploadEditorReceipt(VaultRepository& repository, QString path, QByteArray bytes,
                                      QString contentType);

// Whether the row a cover commit answered becomes the editor's base row: both rows carry a version
// that parses, the same id and owner, and nothing of the item waits in the outbox.
[[nodiscard]] bool adoptsCoverRow(const std::optional<Knife>& base, const std::optional<Knife>& returned,
                                  bool queued);

// What the editor's cover and receipt blocks call outside themselves; `editorAttachmentServices`
// fills them from a window.
struct EditorAttachmentServices {
    std::function<QCoro::Task<QString>(QString id, QByteArray bytes, QString type, QString ext)>
        uploadCoverBytes;
    std::function<QCoro::Task<std::optional<Knife>>(QString id, Json patch, std::optional<QString> version)>
        update;
    // Whether a write of the item waits in the signed-in member's outbox (throws when it cannot say).
    std::function<QCoro::Task<bool>(QString id)> queued;
    std::function<QCoro::Task<void>(QString path, QByteArray bytes, QString type)> uploadReceipt;
    std::function<QCoro::Task<QUrl>(QString path)> signedReceiptUrl;
    std::function<std::optional<QString>()> member;
    // The backend's address, which decides whether a cover may be offered to the catalogue.
    std::function<QUrl()> backendBase;
    std::function<QCoro::Task<std::optional<QByteArray>>(QByteArray bytes, int maxEdge)> transcode;
    // The item, its photos, photo rows and the collection list are read again.
    std::function<void(QString id)> invalidate;
    std::shared_ptr<Haptics> haptics;
    std::shared_ptr<FileDialogs> dialogs;
    std::shared_ptr<ImagePicker> picker;
};

[[nodiscard]] EditorAttachmentServices editorAttachmentServices(ProviderContainer& container);

} // namespace dadav
