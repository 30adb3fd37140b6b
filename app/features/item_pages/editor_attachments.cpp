// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/editor_attachments.h"

#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/media/image_transcoding.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/time/timestamp.h"
#include "features/item_pages/knife_detail.h"
#include "features/vault/vault_outbox_store.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_repository.h"

#include <QRandomGenerator>

namespace dadav {

namespace {

// Prepares, names and uploads the editor's cover and receipt files, and binds these operations to
// one window's providers. Both prepare functions choose by file extension, convert to JPEG where
// needed, and return either the bytes with their stored extension or a refusal sentence. The
// extensions listed here are the images both of them take without conversion. The service
// functions that need the vault share one lambda that reads its repository at the time of the
// call.
const QStringList kEditorUnconverted = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                        QStringLiteral("webp"), QStringLiteral("gif")};

// Both spellings are stored as one: "a.jpeg" keeps its bytes but is saved with the extension
// "jpg".
QString storedExtension(const QString& extension) {
    return extension == u"jpeg" ? QStringLiteral("jpg") : extension;
}

bool parsesAsTimestamp(const std::optional<QString>& text) {
    return text && Timestamp::tryParse(text->toStdString());
}

} // namespace

QString editorContentType(const QString& extension) {
    return extension == u"pdf" ? QStringLiteral("application/pdf") : photoContentType(extension);
}

QCoro::Task<std::variant<PreparedPhoto, QString>> prepareEditorCover(QString name, QByteArray bytes,
                                                                     PhotoTranscoder transcode) {
    QString extension = desktopFileExtension(name);
    // A file whose extension is not in the gallery list skips this block and is refused by the
    // next check, so it never reaches the transcoder.
    if (kGalleryExtensions.contains(extension) && !kEditorUnconverted.contains(extension)) {
        std::optional<QByteArray> jpeg = co_await transcode(std::move(bytes));
        // An empty result counts as a failed conversion, so no empty object goes on to upload.
        if (!jpeg || jpeg->isEmpty())
            co_return photos_text::kCoverUnreadable;
        bytes = std::move(*jpeg);
        extension = QStringLiteral("jpg");
    }
    if (!kGalleryExtensions.contains(extension))
        co_return photos_text::kCoverNotImage;
    // This also measures bytes converted above: a HEIC whose JPEG is still over the cap is
    // transcoded a second time. A file of exactly the cap passes untouched, while a larger PNG or
    // GIF becomes a JPEG.
    if (bytes.size() > kGalleryUnchangedCap) {
        std::optional<QByteArray> jpeg = co_await transcode(std::move(bytes));
        // A failed conversion here gets the size sentence too, since the file was already over the
        // cap.
        if (!jpeg || jpeg->isEmpty() || jpeg->size() > kGalleryUnchangedCap)
            co_return editor_attachment_text::kCoverTooLarge;
        bytes = std::move(*jpeg);
        extension = QStringLiteral("jpg");
    }
    co_return PreparedPhoto{std::move(bytes), storedExtension(extension)};
}

QCoro::Task<std::variant<PreparedPhoto, QString>> prepareEditorReceipt(QString name, QByteArray bytes,
                                                                       PhotoTranscoder transcode) {
    QString extension = desktopFileExtension(name);
    // The receipt list is the gallery list plus "pdf", so past this check anything other than a
    // PDF is a gallery image.
    if (!kReceiptExtensions.contains(extension))
        co_return editor_attachment_text::kReceiptWrongType;
    if (extension != u"pdf" && !kEditorUnconverted.contains(extension)) {
        std::optional<QByteArray> jpeg = co_await transcode(std::move(bytes));
        if (!jpeg || jpeg->isEmpty())
            co_return photos_text::kCoverUnreadable;
        bytes = std::move(*jpeg);
        extension = QStringLiteral("jpg");
    }
    // The cap applies to the bytes after conversion, and unlike a cover an oversized receipt is
    // not converted to shrink it: 15,728,640 bytes pass and one more is refused.
    if (bytes.size() > kReceiptCap)
        co_return editor_attachment_text::kReceiptTooLarge;
    co_return PreparedPhoto{std::move(bytes), storedExtension(extension)};
}

QString receiptObjectName() {
    // The array holds 37 characters with its terminating null. The bound of 36 gives indexes 0 to
    // 35, so the null is never drawn.
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString name;
    QRandomGenerator* random = QRandomGenerator::system();
    for (int i = 0; i < 8; ++i)
        name += QChar::fromLatin1(kAlphabet[random->bounded(36)]);
    return name;
}

QString receiptObjectPath(const QString& member, const std::optional<QString>& itemId, const QString& name,
                          const QString& extension) {
    return member + u'/' + itemId.value_or(QStringLiteral("drafts")) + u'/' + name + u'.' + extension;
}

// Only StorageException is reworded; other exceptions reach the caller unchanged. The repository
// is held by reference across the await, so the caller must keep it alive until the task ends, as
// the uploadReceipt service does with its local `vault`.
QCoro::Task<void> uploadEditorReceipt(VaultRepository& repository, QString path, QByteArray bytes,
                                      QString contentType) {
    const auto backend = repository.services().backend;
    const UploadOptions options{
        .contentType = contentType.toUtf8(),
        .cacheControl = QStringLiteral("3600"),
        .upsert = false,
    };
    try {
        (void)co_await backend->storage(QStringLiteral("receipts")).upload(path, std::move(bytes), options);
    } catch (const StorageException& e) {
        // The storage's own sentence, without the status the exception's text adds.
        throw std::runtime_error(e.message().toStdString());
    }
}

// The two versions only have to parse. They are not compared with each other, so which one is
// newer makes no difference.
bool adoptsCoverRow(const std::optional<Knife>& base, const std::optional<Knife>& returned, bool queued) {
    return base && returned && parsesAsTimestamp(base->updatedAt) && parsesAsTimestamp(returned->updatedAt) &&
           base->id == returned->id && base->userId == returned->userId && !queued;
}

// The file dialogs and image picker are still null in the returned struct, so whoever uses them
// must set them first.
EditorAttachmentServices editorAttachmentServices(ProviderContainer& container) {
    EditorAttachmentServices services;
    ProviderContainer* c = &container; // one per window; it outlives the editor
    const auto repository = [c] { return c->read(vaultRepositoryProvider); };
    // A coroutine lambda's captures live in the lambda object, not in the coroutine frame.
    // `repository` is therefore used only before the first await; afterwards the task relies on
    // its by-value parameters and on `vault`. Keep this order in the coroutine lambdas below.
    services.uploadCoverBytes = [repository](QString id, QByteArray bytes, QString type,
                                             QString ext) -> QCoro::Task<QString> {
        const auto vault = repository();
        co_return co_await vault->uploadCoverBytes(id, bytes, type, ext);
    };
    services.update = [repository](QString id, Json patch,
                                   std::optional<QString> version) -> QCoro::Task<std::optional<Knife>> {
        const auto vault = repository();
        co_return co_await vault->update(id, std::move(patch), version);
    };
    services.queued = [repository](QString id) -> QCoro::Task<bool> {
        const auto vault = repository();
        const std::optional<QString> member = vault->memberId();
        // The outbox is looked up by member, so with nobody signed in there is no entry to ask
        // about.
        if (!member)
            co_return false;
        co_return co_await vault->services().outbox->contains(*member, id);
    };
    services.uploadReceipt = [repository](QString path, QByteArray bytes, QString type) -> QCoro::Task<void> {
        const auto vault = repository();
        co_await uploadEditorReceipt(*vault, path, bytes, type);
    };
    services.signedReceiptUrl = [repository](QString path) -> QCoro::Task<QUrl> {
        const auto vault = repository();
        co_return co_await signedReceiptUrl(*vault, path);
    };
    // A repository that cannot be read is reported like a signed-out member, so callers have one
    // case to handle and no exception.
    services.member = [repository]() -> std::optional<QString> {
        try {
            return repository()->memberId();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    // On failure the answer is an empty QUrl, which is invalid, so httpsOrigin yields no origin
    // for it.
    services.backendBase = [repository]() -> QUrl {
        try {
            return backendOrigin(*repository());
        } catch (const std::exception&) {
            return {};
        }
    };
    // The prepare functions take a transcoder of bytes alone, so a caller has to bind the longest
    // edge first, such as kReceiptMaxEdge for receipts.
    services.transcode = [](QByteArray bytes, int maxEdge) {
        return transcodeToJpeg(std::move(bytes), maxEdge);
    };
    services.invalidate = [c](QString id) {
        c->invalidate(knifeProvider(id));
        c->invalidate(knifePhotosProvider(id));
        c->invalidate(knifePhotoRowsProvider(id));
        c->invalidate(vaultListProvider);
    };
    // Haptics are optional: if the provider throws, the pointer stays null and the other services
    // are still returned.
    try {
        services.haptics = container.read(hapticsProvider);
    } catch (const std::exception&) {
    }
    return services;
}

} // namespace dadav
