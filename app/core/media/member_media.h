// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

#include <optional>

namespace dadav {

// The two storage buckets of members' photos. Neither is ever read through its public address:
// their pictures come through the web API's "/api/media", which checks the member's rights.
inline const QString kPrivateMediaBucket = QStringLiteral("private-media");
inline const QString kKnifeCoversBucket = QStringLiteral("knife-covers");

// The rendition width asked of "/api/media".
enum class MediaWidth { Thumb, Card, Large };
// 320, 640 and 1280: the value of the query parameter "w".
[[nodiscard]] int mediaWidthPixels(MediaWidth width);

struct MemberMediaReference {
    QString bucket;
    QString path;
    QString url;

    friend bool operator==(const MemberMediaReference&, const MemberMediaReference&) = default;
};

[[nodiscard]] bool isMemberMediaBucket(const QString& bucket);
// A member's folder (a lower-case UUID) and a path of letters, digits, ".", "_", "/" and "-", at
// most 1024 characters, with no "." or ".." segment, no "//" and no trailing "/".
[[nodiscard]] bool validPrivateMediaPath(const QString& path);

// The project's public storage address of a member bucket, parsed: none for any other address, and
// for every address when the project's own address is not a plain origin.
[[nodiscard]] std::optional<MemberMediaReference> parseMemberMediaReference(const QString& url,
                                                                            const QUrl& project);
// The storage path of a valid "private-media" reference.
[[nodiscard]] std::optional<QString> privateMediaPath(const QString& url, const QUrl& project);
// The offline store's key of a picture: a member photo reference is keyed "private-media:" + the
// member's id + ":" + the address, so that one member's copy is never served to another; any other
// address is its own key.
[[nodiscard]] QString offlinePhotoKey(const QString& url, const QString& userId, const QUrl& project);
// Whether the text points into a member bucket by any storage route (public, signed, authenticated,
// rendered), also written with backslashes or percent-encoding: such a picture goes through
// "/api/media" or is not shown, never fetched from storage directly.
[[nodiscard]] bool isMemberMediaUrl(const QString& text);
// Whether an image address may be shown in shared places: an address in the backend's own storage
// (`backendOrigin` followed by "/storage/") that is not a mirrored copy.
[[nodiscard]] bool isShareSafeImageUrl(const std::optional<QString>& url, const QUrl& backendOrigin);
// Whether another member's avatar may be fetched from `url`: only from the backend's public storage
// (outside the member buckets) or from the Gravatar service at `gravatarBase` (its "/avatar/"
// path). Any other address, or one with a dot segment, shows the member's initial instead.
[[nodiscard]] bool isAvatarSafeUrl(const std::optional<QString>& url, const QUrl& backendOrigin,
                                   const QString& gravatarBase);

// Which member-only picture a view asks for, and the key of the memory cache.
struct PrivateMediaKey {
    QString bucket;
    QString context; // the requesting screen's path; may be empty
    QString path;
    std::optional<QString> userId;
    std::optional<MediaWidth> width;

    friend bool operator==(const PrivateMediaKey&, const PrivateMediaKey&) = default;
};
[[nodiscard]] size_t qHash(const PrivateMediaKey& key, size_t seed = 0);

// The canonical public-form address of the key's picture: the picture's identity in the offline
// store.
[[nodiscard]] QString memberMediaUrl(const PrivateMediaKey& key, const QUrl& project);

} // namespace dadav
