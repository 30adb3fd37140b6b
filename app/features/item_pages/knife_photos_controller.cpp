// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/knife_photos_controller.h"

#include "core/errors/errors.h"
#include "core/errors/ui_error_log.h"
#include "core/media/image_transcoding.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/item_pages/service_failure.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_repository.h"

#include <QPointer>
#include <QUrl>

namespace dadav {

namespace {

using namespace std::chrono_literals;

// Runs the gallery and cover actions of one item and derives what the page shows from its rows.
// Files are picked, checked or converted by preparePhoto and then uploaded, either one after
// another to the gallery or singly as the cover, whose address is then saved on the item. Cover
// changes and removals run inside busyWhile; the gallery batch sets the busy flag itself. That
// flag turns further actions away. The controller can be destroyed during a wait, so members are
// touched afterwards only behind a QPointer check.
const QStringList kUnchangedExtensions = {QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                          QStringLiteral("png"), QStringLiteral("webp"),
                                          QStringLiteral("gif")};

// Built outside coroutines: GCC 12 mishandles string-builder temporaries inside them.
QString prefixed(const QString& prefix, const QString& text) {
    return QString(prefix + QStringLiteral(": ") + text);
}

// `index` counts from 1, as the member reads it.
QString progressText(int index, int count) {
    return QStringLiteral("Uploading %1 of %2\u2026").arg(index).arg(count);
}

} // namespace

// A pure function of its arguments, so the page can rebuild the view whenever the controller
// signals a change.
KnifePhotosView knifePhotosView(const std::vector<KnifePhoto>& rows, const std::optional<QString>& cover,
                                bool online, bool busy, const std::optional<QString>& progressLabel) {
    KnifePhotosView view;
    view.count = int(rows.size());
    view.full = view.count >= kGalleryLimit;
    const bool hasCover = cover && !cover->isEmpty();
    // A cover whose address matches no gallery row gets a tile of its own but is not counted: 2
    // rows and such a cover give 3 tiles and a count of 2.
    view.standaloneCover = hasCover && std::none_of(rows.begin(), rows.end(), [&](const KnifePhoto& row) {
                               return row.storagePath == *cover;
                           });
    view.caption = QStringLiteral("GALLERY \u00B7 %1/%2").arg(view.count).arg(kGalleryLimit);
    view.addBusy = busy;
    // Busy wins over full. A single upload sets no progress label and shows the general text
    // instead.
    view.addLabel = busy ? progressLabel.value_or(photos_text::kUploading)
                         : (view.full ? photos_text::kLimitReached : photos_text::kAddPhotos);
    view.addEnabled = !busy && !view.full && online;
    // The first reason that applies is shown, in the order offline, busy, full.
    if (!online)
        view.dropHint = QStringLiteral("Connect to upload gallery photos");
    else if (busy)
        view.dropHint = QStringLiteral("Photo upload in progress");
    else if (view.full)
        view.dropHint = QStringLiteral("Gallery full \u00B7 5 photos maximum");
    else
        view.dropHint = QStringLiteral("Drop up to %1 gallery photos here").arg(kGalleryLimit - view.count);
    view.dropEnabled = online && !busy && !view.full;
    // Kept at zero or above in case the item has more rows than the limit.
    view.dropMax = std::max(0, kGalleryLimit - view.count);
    // A full gallery does not disable the tiles, since removing a photo or choosing a cover needs
    // no room.
    const bool enabled = online && !busy;
    // The separate cover comes first and carries no row, so it has no photo id to delete by.
    if (view.standaloneCover)
        view.tiles.push_back({*cover, true, enabled, std::nullopt});
    for (const KnifePhoto& row : rows)
        view.tiles.push_back({row.storagePath, hasCover && row.storagePath == *cover, enabled, row});
    return view;
}

// Looks the extension up exactly, so it must be lower case without a dot. "jpg" is not in the
// table and gets the JPEG fallback, as does an unknown extension.
QString photoContentType(const QString& extension) {
    static const QHash<QString, QString> types = {{QStringLiteral("png"), QStringLiteral("image/png")},
                                                  {QStringLiteral("heic"), QStringLiteral("image/heic")},
                                                  {QStringLiteral("heif"), QStringLiteral("image/heif")},
                                                  {QStringLiteral("webp"), QStringLiteral("image/webp")},
                                                  {QStringLiteral("gif"), QStringLiteral("image/gif")},
                                                  {QStringLiteral("bmp"), QStringLiteral("image/bmp")}};
    return types.value(extension, QStringLiteral("image/jpeg"));
}

// Decides by the file name's extension, not by looking into the bytes, and gives either bytes
// ready for upload or the reason for refusal. It uses no controller state, so the gallery and the
// cover share it.
QCoro::Task<std::variant<PreparedPhoto, PhotoPrepareFailure>> preparePhoto(QString name, QByteArray bytes,
                                                                           PhotoTranscoder transcode) {
    const QString extension = desktopFileExtension(name);
    if (!kGalleryExtensions.contains(extension))
        co_return PhotoPrepareFailure::NotImage;
    // These formats go up unchanged when small enough. A larger one, or another accepted format,
    // is converted to JPEG below.
    if (kUnchangedExtensions.contains(extension) && bytes.size() <= kGalleryUnchangedCap)
        co_return PreparedPhoto{std::move(bytes), extension == u"jpeg" ? QStringLiteral("jpg") : extension};
    const std::optional<QByteArray> jpeg = co_await transcode(std::move(bytes));
    // The cap holds for the converted picture too, so one that is still too large is refused as
    // unreadable.
    if (!jpeg || jpeg->isEmpty() || jpeg->size() > kGalleryUnchangedCap)
        co_return PhotoPrepareFailure::Unreadable;
    co_return PreparedPhoto{*jpeg, QStringLiteral("jpg")};
}

// Mentions only the counts above zero: 1 failed and 2 unreadable give two sentences joined by a
// space. An empty result means there is nothing to report.
QString photoBatchSummary(int failed, int notImage, int unreadable, int overflow) {
    QStringList parts;
    if (failed > 0)
        parts << QStringLiteral("%1 failed to upload.").arg(failed);
    if (notImage > 0)
        parts << QStringLiteral("%1 skipped \u2014 not an image.").arg(notImage);
    if (unreadable > 0)
        parts << QStringLiteral("%1 skipped \u2014 we couldn't read them; export as JPEG.").arg(unreadable);
    if (overflow > 0)
        parts << QStringLiteral("%1 didn't fit the %2-photo limit.").arg(overflow).arg(kGalleryLimit);
    return parts.join(u' ');
}

// Requires a full http or https address with a host; QUrl lower-cases the scheme, so capitals
// there pass. The result is the trimmed text itself, not the form QUrl would print.
std::optional<QString> acceptedCoverUrl(const QString& text) {
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty())
        return std::nullopt;
    return trimmed;
}

// Permission to share belongs to one picture, so a new address resets it. For the same address the
// key is left out, which keeps the stored choice.
Json coverPatch(const QString& address, const std::optional<QString>& current) {
    Json patch = Json::object();
    patch["cover_image_url"] = address.toStdString();
    if (current.value_or(QString()) != address)
        patch["cover_image_shareable"] = false;
    return patch;
}

// Prefers the service's own message, then the exception's text. The last line serves things thrown
// that are not std::exception.
QString photoErrorMessage(const std::exception_ptr& error) {
    if (std::optional<QString> message = serviceFailureMessage(error))
        return *message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

KnifePhotosServices knifePhotosServices(ProviderContainer& container, QString id) {
    KnifePhotosServices services;
    ProviderContainer* c = &container; // one per window; it outlives the page
    // The repository is read anew for each call, so an action uses the one current at that moment.
    const auto repository = [c] { return c->read(vaultRepositoryProvider); };
    services.addPhoto = [repository](QString item, QByteArray bytes, QString type, QString ext,
                                     int sort) -> QCoro::Task<void> {
        // The local keeps the repository in the coroutine's frame until the wait is over.
        const auto vault = repository();
        co_await vault->addPhoto(item, bytes, type, ext, sort);
    };
    services.deletePhoto = [repository](QString photo) -> QCoro::Task<void> {
        const auto vault = repository();
        co_await vault->deletePhoto(photo);
    };
    services.uploadCoverBytes = [repository](QString item, QByteArray bytes, QString type,
                                             QString ext) -> QCoro::Task<QString> {
        const auto vault = repository();
        co_return co_await vault->uploadCoverBytes(item, bytes, type, ext);
    };
    services.update = [repository](QString item, Json patch) -> QCoro::Task<void> {
        const auto vault = repository();
        (void)co_await vault->update(item, std::move(patch));
    };
    services.transcode = [](QByteArray bytes) { return transcodeToJpeg(std::move(bytes)); };
    // Gallery changes pass false and refresh this item's providers; cover changes pass true and
    // refresh the vault list as well.
    services.invalidate = [c, id](bool includeVault) {
        c->invalidate(knifePhotoRowsProvider(id));
        c->invalidate(knifePhotosProvider(id));
        c->invalidate(knifeProvider(id));
        if (includeVault)
            c->invalidate(vaultListProvider);
    };
    // Haptics are optional: when the read throws, the pointer stays as it was and the feedback
    // methods test it before use.
    try {
        services.haptics = container.read(hapticsProvider);
    } catch (const std::exception&) {
    }
    return services;
}

KnifePhotosController::KnifePhotosController(QString id, KnifePhotosServices services, QObject* parent)
    : QObject(parent)
    , m_id(std::move(id))
    , m_services(std::move(services)) {}

void KnifePhotosController::setBusy(bool busy) {
    m_busy = busy;
    Q_EMIT changed();
}

void KnifePhotosController::setProgress(std::optional<QString> label) {
    m_progress = std::move(label);
    Q_EMIT changed();
}

void KnifePhotosController::snack(const QString& text) {
    if (m_services.snack)
        m_services.snack(text, 4s);
}

void KnifePhotosController::selection() {
    if (m_services.haptics)
        m_services.haptics->selectionClick();
}

void KnifePhotosController::medium() {
    if (m_services.haptics)
        m_services.haptics->mediumImpact();
}

// The haptic is awaited before the message appears, through a local copy of the pointer that stays
// valid if the controller goes away.
QCoro::Task<void> KnifePhotosController::errorSnack(QString text) {
    QPointer<KnifePhotosController> self(this);
    if (const auto haptics = m_services.haptics)
        co_await haptics->error();
    if (self)
        snack(text);
}

// The log is written before the first wait, so the error is recorded even if the page closes
// before the message shows.
QCoro::Task<void> KnifePhotosController::showError(QString prefix, std::exception_ptr error) {
    logUiError(prefix, error);
    co_await errorSnack(prefixed(prefix, photoErrorMessage(error)));
}

// Gives the picked files with their bytes, or an empty list when the pick fails, so callers treat
// both a failure and an empty choice as nothing to do.
QCoro::Task<std::vector<DesktopFileBytes>> KnifePhotosController::pickImageDataMulti(bool multiple) {
    QPointer<KnifePhotosController> self(this);
    // C++ does not allow co_await inside a catch block, so the error is stored and shown after it.
    std::exception_ptr failure;
    std::vector<DesktopFileBytes> picked;
    try {
        const std::vector<DesktopFile> files =
            co_await pickDesktopFiles(m_services.dialogs, kGalleryExtensions, multiple);
        // Picking more than the limit refuses the whole selection, while a selection that merely
        // exceeds the remaining room is cut in addPhotoData.
        if (int(files.size()) > kGalleryLimit)
            throw FormatError(photos_text::kTooManyPicked.toStdString());
        for (const DesktopFile& file : files) {
            // A single failed read ends the loop, and the files already read are not returned.
            QByteArray bytes = co_await readDesktopBytes(file, kGalleryReadCap);
            picked.push_back({desktopFileName(file.path), std::move(bytes)});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            co_await showError(photos_text::kPickerFailed, failure);
        co_return {};
    }
    co_return picked;
}

QCoro::Task<std::optional<DesktopFileBytes>> KnifePhotosController::pickImageData() {
    std::vector<DesktopFileBytes> files = co_await pickImageDataMulti(false);
    if (files.empty())
        co_return std::nullopt;
    co_return std::move(files.front());
}

QCoro::Task<void> KnifePhotosController::pickPhotos(int existing) {
    if (m_busy || existing >= kGalleryLimit)
        co_return;
    QPointer<KnifePhotosController> self(this);
    // The dialog may stay open for long, so addPhotoData tests the busy flag again once the files
    // arrive.
    std::vector<DesktopFileBytes> files = co_await pickImageDataMulti(true);
    if (!files.empty() && self)
        co_await addPhotoData(existing, std::move(files));
}

// `existing` is the caller's count of rows already in the gallery; it sets both the free room and
// the first sort position.
QCoro::Task<void> KnifePhotosController::addPhotoData(int existing, std::vector<DesktopFileBytes> files) {
    if (m_busy || existing >= kGalleryLimit)
        co_return;
    QPointer<KnifePhotosController> self(this);
    const int room = kGalleryLimit - existing;
    // With room for 2 and 3 files, the overflow is 1 and the last file is dropped.
    const int overflow = std::max(0, int(files.size()) - room);
    if (overflow > 0)
        files.resize(std::size_t(room));
    int notImage = 0;
    int unreadable = 0;
    std::vector<PreparedPhoto> kept;
    for (DesktopFileBytes& file : files) {
        auto prepared = co_await preparePhoto(file.name, std::move(file.bytes), m_services.transcode);
        if (!self)
            co_return;
        if (auto* photo = std::get_if<PreparedPhoto>(&prepared))
            kept.push_back(std::move(*photo));
        else if (std::get<PhotoPrepareFailure>(prepared) == PhotoPrepareFailure::NotImage)
            ++notImage;
        else
            ++unreadable;
    }
    // Nothing is left to upload, so the busy state is never entered. If both kinds of refusal
    // occurred, the unreadable message is the one shown.
    if (kept.empty()) {
        co_await errorSnack(unreadable > 0 ? photos_text::kBatchUnreadable : photos_text::kBatchNoImages);
        co_return;
    }
    setBusy(true);
    int uploaded = 0;
    int failed = 0;
    const int count = int(kept.size());
    // The id and the upload function are copied so that the remaining uploads can finish after the
    // controller is gone. The copy also keeps the function's captures alive during each wait.
    const QString id = m_id;
    const auto addPhoto = m_services.addPhoto;
    for (PreparedPhoto& photo : kept) {
        // Failed attempts count as progress too: after 1 upload and 1 failure the label shows
        // photo 3. A single photo gets no numbered label.
        if (count >= 2 && self)
            setProgress(progressText(uploaded + failed + 1, count));
        try {
            const QString type = photoContentType(photo.extension);
            // The sort position advances only on success, so a failure leaves no gap. With 2
            // existing photos, the first takes 2; if the second fails at 3, the third is sent with
            // 3 as well.
            co_await addPhoto(id, photo.bytes, type, photo.extension, existing + uploaded);
            ++uploaded;
        } catch (...) {
            // One failure is logged and counted, and the loop goes on with the next photo.
            logUiError(QStringLiteral("Gallery upload failed"), std::current_exception());
            ++failed;
        }
    }
    if (!self)
        co_return;
    // Cleared without a signal of its own, because setBusy signals next and listeners then see
    // both changes at once.
    m_progress.reset();
    setBusy(false);
    // Refreshing is needed only when at least one photo was stored.
    if (uploaded > 0) {
        medium();
        if (m_services.invalidate)
            m_services.invalidate(false);
    }
    // Partial trouble is reported after the refresh, so photos that did arrive are not held back
    // by the message.
    const QString summary = photoBatchSummary(failed, notImage, unreadable, overflow);
    if (!summary.isEmpty())
        co_await errorSnack(summary);
}

QCoro::Task<void> KnifePhotosController::setCover(KnifePhoto photo, std::optional<QString> current) {
    if (m_busy)
        co_return;
    QPointer<KnifePhotosController> self(this);
    medium();
    // Captures are copies, because the lambda runs on across a wait; `self` tells it afterwards
    // whether the controller still exists.
    std::function<QCoro::Task<void>()> work = [this, self, photo, current]() -> QCoro::Task<void> {
        co_await m_services.update(m_id, coverPatch(photo.storagePath, current));
        if (self && m_services.invalidate)
            m_services.invalidate(true);
    };
    co_await busyWhile(photos_text::kSetCoverFailed, std::move(work));
}

QCoro::Task<void> KnifePhotosController::removePhoto(KnifePhoto photo) {
    if (m_busy)
        co_return;
    QPointer<KnifePhotosController> self(this);
    // A light click answers the press, and the stronger one follows once the deletion has
    // succeeded.
    selection();
    std::function<QCoro::Task<void>()> work = [this, self, photo]() -> QCoro::Task<void> {
        co_await m_services.deletePhoto(photo.id);
        if (self) {
            medium();
            if (m_services.invalidate)
                m_services.invalidate(false);
        }
    };
    co_await busyWhile(photos_text::kRemoveFailed, std::move(work));
}

QCoro::Task<void> KnifePhotosController::pickCover(std::optional<QString> current) {
    QPointer<KnifePhotosController> self(this);
    // The busy flag is tested in coverFromFile, after the dialog has closed.
    std::optional<DesktopFileBytes> file = co_await pickImageData();
    if (file && self)
        co_await coverFromFile(std::move(*file), std::move(current));
}

// Refusals are reported before the busy state begins; from there on busyWhile handles the errors.
QCoro::Task<void> KnifePhotosController::coverFromFile(DesktopFileBytes file,
                                                       std::optional<QString> current) {
    if (m_busy)
        co_return;
    QPointer<KnifePhotosController> self(this);
    auto prepared = co_await preparePhoto(file.name, std::move(file.bytes), m_services.transcode);
    if (!self)
        co_return;
    if (const auto* refusal = std::get_if<PhotoPrepareFailure>(&prepared)) {
        co_await errorSnack(*refusal == PhotoPrepareFailure::NotImage ? photos_text::kCoverNotImage
                                                                      : photos_text::kCoverUnreadable);
        co_return;
    }
    std::function<QCoro::Task<void>()> work =
        [this, self, photo = std::get<PreparedPhoto>(std::move(prepared)), current]() -> QCoro::Task<void> {
        const QString type = photoContentType(photo.extension);
        const QString address =
            co_await m_services.uploadCoverBytes(m_id, photo.bytes, type, photo.extension);
        // The upload alone does not change the cover. If the controller is gone by now, the item
        // keeps its old address.
        if (self)
            co_await commitCover(address, current);
    };
    co_await busyWhile(photos_text::kCoverFailed, std::move(work));
}

// Skips the upload and saves the address as given.
QCoro::Task<void> KnifePhotosController::pasteCover(QString address, std::optional<QString> current) {
    if (m_busy)
        co_return;
    // This lambda is no coroutine: it just hands on the task of commitCover, which takes its
    // arguments by value.
    std::function<QCoro::Task<void>()> work = [this, address, current] {
        return commitCover(address, current);
    };
    co_await busyWhile(photos_text::kCoverFailed, std::move(work));
}

// Takes `work` by value so that the closure, and with it the captures a lambda coroutine reads,
// lives in this frame until the work has ended.
QCoro::Task<void> KnifePhotosController::busyWhile(QString failed, std::function<QCoro::Task<void>()> work) {
    QPointer<KnifePhotosController> self(this);
    setBusy(true);
    std::exception_ptr failure;
    try {
        co_await work();
    } catch (...) {
        failure = std::current_exception();
    }
    // The error is shown while the busy flag is still set, so another action can start only after
    // the message has been issued.
    if (failure && self)
        co_await showError(failed, failure);
    if (self)
        setBusy(false);
}

// Saves first, then refreshes, then gives the haptic. If the save throws, neither follows and
// busyWhile shows the error.
QCoro::Task<void> KnifePhotosController::commitCover(QString address, std::optional<QString> current) {
    QPointer<KnifePhotosController> self(this);
    co_await m_services.update(m_id, coverPatch(address, current));
    if (!self)
        co_return;
    if (m_services.invalidate)
        m_services.invalidate(true);
    medium();
}

} // namespace dadav
