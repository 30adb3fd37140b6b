// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "data/knife.h"
#include "desktop/files/desktop_file.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class FileDialogs;
class Haptics;
class ProviderContainer;

inline constexpr int kGalleryLimit = 5;
inline constexpr std::int64_t kGalleryUnchangedCap = 8'388'608; // 8 MiB, inclusive
inline constexpr std::int64_t kGalleryReadCap = 33'554'432;     // 32 MiB per file

inline const QStringList kGalleryExtensions = {
    QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("heic"),
    QStringLiteral("heif"), QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("bmp")};

namespace photos_text {
inline const QString kTooManyPicked = QStringLiteral("Choose up to 5 photos at a time.");
inline const QString kPickerFailed = QStringLiteral("Could not open the picker");
inline const QString kSetCoverFailed = QStringLiteral("Could not set cover");
inline const QString kRemoveFailed = QStringLiteral("Could not remove photo");
inline const QString kCoverFailed = QStringLiteral("Cover update failed");
inline const QString kBatchUnreadable =
    QStringLiteral("We couldn't read those images \u2014 try exporting them as JPEG.");
inline const QString kBatchNoImages = QStringLiteral("Pick image files.");
inline const QString kCoverNotImage = QStringLiteral("Pick an image file.");
inline const QString kCoverUnreadable =
    QStringLiteral("We couldn't read that image \u2014 export it as JPEG.");
inline const QString kInvalidUrl = QStringLiteral("Enter a valid http(s) URL.");
inline const QString kUploading = QStringLiteral("Uploading\u2026");
inline const QString kLimitReached = QStringLiteral("Limit reached");
inline const QString kAddPhotos = QStringLiteral("Add photos");
inline const QString kOffline =
    QStringLiteral("Connect to add or change photos. Knife field edits still save offline.");
inline const QString kEmpty = QStringLiteral("No cover or gallery photos yet.");
inline const QString kDropConfirm =
    QStringLiteral("Add these photos to this item\u2019s gallery. The cover stays the same.");
inline const QString kItemFailed = QStringLiteral("Couldn't load this knife.");
inline const QString kRowsFailed = QStringLiteral("Couldn't load this knife's photos.");
} // namespace photos_text

// One square of the gallery grid.
struct PhotoTileView {
    QString url;
    bool isCover = false;
    bool enabled = false;
    // The gallery row behind the tile; none for a cover that is not among the rows.
    std::optional<KnifePhoto> photo;
    friend bool operator==(const PhotoTileView&, const PhotoTileView&) = default;
};

// What the photo page shows for its rows, cover, connection and write state.
struct KnifePhotosView {
    int count = 0;
    bool full = false;
    bool standaloneCover = false;
    QString caption;  // "GALLERY · n/5"
    QString addLabel; // the add button's text
    bool addEnabled = false;
    bool addBusy = false; // the button shows a spinner
    QString dropHint;     // the drop zone's status line
    bool dropEnabled = false;
    int dropMax = 0;
    std::vector<PhotoTileView> tiles;
};

[[nodiscard]] KnifePhotosView knifePhotosView(const std::vector<KnifePhoto>& rows,
                                              const std::optional<QString>& cover, bool online, bool busy,
                                              const std::optional<QString>& progressLabel);

// The stored content type of an extension ("png" is "image/png"; anything unknown "image/jpeg").
[[nodiscard]] QString photoContentType(const QString& extension);

// A picked or dropped image made ready for upload: unchanged, or transcoded to JPEG.
struct PreparedPhoto {
    QByteArray bytes;
    QString extension; // "jpeg" written as "jpg"
    friend bool operator==(const PreparedPhoto&, const PreparedPhoto&) = default;
};
enum class PhotoPrepareFailure { NotImage, Unreadable };

using PhotoTranscoder = std::function<QCoro::Task<std::optional<QByteArray>>(QByteArray)>;
// Judges `name` by its lower-case extension and keeps or transcodes `bytes` under the 8 MiB rule.
[[nodiscard]] QCoro::Task<std::variant<PreparedPhoto, PhotoPrepareFailure>>
preparePhoto(QString name, QByteArray bytes, PhotoTranscoder transcode);

// The batch summary: failed uploads, files that were not images, unreadable files, overflow.
[[nodiscard]] QString photoBatchSummary(int failed, int notImage, int unreadable, int overflow);

// The trimmed text when it is an http(s) address with a host; none otherwise.
[[nodiscard]] std::optional<QString> acceptedCoverUrl(const QString& text);

// The patch that sets the cover to `address`; a permission to publish the old cover never carries
// over to another picture.
[[nodiscard]] Json coverPatch(const QString& address, const std::optional<QString>& current);

// The member-facing text of a failure: a web-API or backend message, else the failure's own text.
[[nodiscard]] QString photoErrorMessage(const std::exception_ptr& error);

// What the photo page calls outside itself; `knifePhotosServices` fills them from a window.
struct KnifePhotosServices {
    std::function<QCoro::Task<void>(QString id, QByteArray bytes, QString type, QString ext, int sort)>
        addPhoto;
    std::function<QCoro::Task<void>(QString photoId)> deletePhoto;
    std::function<QCoro::Task<QString>(QString id, QByteArray bytes, QString type, QString ext)>
        uploadCoverBytes;
    std::function<QCoro::Task<void>(QString id, Json patch)> update;
    PhotoTranscoder transcode;
    // Invalidates the item's photo rows, photos and item; with true also the collection list.
    std::function<void(bool includeVault)> invalidate;
    std::function<void(QString text, std::chrono::milliseconds duration)> snack;
    std::shared_ptr<Haptics> haptics;
    std::shared_ptr<FileDialogs> dialogs;
};

[[nodiscard]] KnifePhotosServices knifePhotosServices(ProviderContainer& container, QString id);

// The write flows of one item's photo page. Owned by the page: when it goes, flows that are still
// waiting drop the rest of their steps.
class KnifePhotosController final : public QObject {
    Q_OBJECT
public:
    KnifePhotosController(QString id, KnifePhotosServices services, QObject* parent = nullptr);

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] const std::optional<QString>& progressLabel() const { return m_progress; }
    [[nodiscard]] const QString& id() const { return m_id; }

    // The one path by which gallery photos are added.
    QCoro::Task<void> addPhotoData(int existing, std::vector<DesktopFileBytes> files);
    // The file picker for images (several or one) and the reads; failures are shown, and give none.
    QCoro::Task<std::vector<DesktopFileBytes>> pickImageDataMulti(bool multiple = true);
    QCoro::Task<std::optional<DesktopFileBytes>> pickImageData();
    // Picks files and adds them (after the page asked for a source).
    QCoro::Task<void> pickPhotos(int existing);

    QCoro::Task<void> setCover(KnifePhoto photo, std::optional<QString> current);
    // After the member confirmed.
    QCoro::Task<void> removePhoto(KnifePhoto photo);
    // A picked cover file: judged, kept or transcoded, uploaded and committed.
    QCoro::Task<void> pickCover(std::optional<QString> current);
    QCoro::Task<void> coverFromFile(DesktopFileBytes file, std::optional<QString> current);
    // A pasted address, already accepted: stored unchanged.
    QCoro::Task<void> pasteCover(QString address, std::optional<QString> current);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> commitCover(QString address, std::optional<QString> current);
    // Runs `work` with the page busy; a failure shows as `failed` and its cause.
    QCoro::Task<void> busyWhile(QString failed, std::function<QCoro::Task<void>()> work);
    QCoro::Task<void> showError(QString prefix, std::exception_ptr error);
    QCoro::Task<void> errorSnack(QString text);
    void setBusy(bool busy);
    void setProgress(std::optional<QString> label);
    void snack(const QString& text);
    void selection();
    void medium();

    QString m_id;
    KnifePhotosServices m_services;
    bool m_busy = false;
    std::optional<QString> m_progress;
};

} // namespace dadav
