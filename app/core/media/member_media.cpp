// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/member_media.h"

#include <QRegularExpression>

namespace dadav {

namespace {

// Ends in a slash so that a bucket name can follow directly, as in origin + this +
// "private-media/" + path.
const QString kPublicStorage = QStringLiteral("/storage/v1/object/public/");

// Compares whole names. The IPv6 form has no brackets because `QUrl::host()` returns it without
// them.
bool isLoopbackHost(const QString& host) {
    return host == QStringLiteral("127.0.0.1") || host == QStringLiteral("localhost") ||
           host == QStringLiteral("::1");
}

// The project's origin when its address is a plain origin: https with a host, no user, query or
// fragment, an empty path or "/". The local backend, on the loopback address, may use http.
std::optional<QString> projectOrigin(const QUrl& project) {
    const QString scheme = project.scheme().toLower();
    const bool secure = scheme == QStringLiteral("https");
    const bool local = scheme == QStringLiteral("http") && isLoopbackHost(project.host());
    if (!project.isValid() || project.host().isEmpty() || !(secure || local) ||
        !project.userInfo().isEmpty() || project.hasQuery() || project.hasFragment() ||
        !(project.path().isEmpty() || project.path() == QStringLiteral("/")))
        return std::nullopt;
    QUrl origin = project.adjusted(QUrl::RemovePath);
    return origin.toString(QUrl::FullyEncoded);
}

// The pattern is not anchored at the start, so it works on a full address and on a bare path. The
// bucket must directly follow the access word and end at "/" or the end of the text:
// "public/avatars/private-media/" and "public/private-mediaX/" do not match.
const QRegularExpression& memberRoute() {
    static const QRegularExpression re(
        QStringLiteral("/storage/v1/(?:object|render/image)/(?:public|sign|authenticated)/"
                       "(?:private-media|knife-covers)(?:/|$)"));
    return re;
}

} // namespace

int mediaWidthPixels(MediaWidth width) {
    switch (width) {
    case MediaWidth::Thumb:
        return 320;
    case MediaWidth::Card:
        return 640;
    case MediaWidth::Large:
        return 1280;
    }
    // Reached only by a value outside the enumeration, which gets the Card width.
    return 640;
}

bool isMemberMediaBucket(const QString& bucket) {
    return bucket == kPrivateMediaBucket || bucket == kKnifeCoversBucket;
}

// The shape alone would let "<id>//a.png" and "<id>/a/" through, since "/" is among its allowed
// characters; the later checks refuse those.
bool validPrivateMediaPath(const QString& path) {
    static const QRegularExpression shape(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/[a-zA-Z0-9._/-]+$"));
    // Matches whole segments only: "/../" is refused, while a name such as "a..b.jpg" passes.
    static const QRegularExpression dotSegment(QStringLiteral("(^|/)(\\.|\\.\\.)(/|$)"));
    return path.size() <= 1024 && shape.match(path).hasMatch() && !dotSegment.match(path).hasMatch() &&
           !path.contains(QStringLiteral("//")) && !path.endsWith(u'/');
}

std::optional<MemberMediaReference> parseMemberMediaReference(const QString& url, const QUrl& project) {
    const auto origin = projectOrigin(project);
    if (!origin || url.isEmpty())
        return std::nullopt;
    // The two prefixes differ in the bucket name, so at most one can match. A matching prefix with
    // an invalid path ends in no reference.
    for (const QString& bucket : {kPrivateMediaBucket, kKnifeCoversBucket}) {
        const QString prefix = *origin + kPublicStorage + bucket + u'/';
        if (!url.startsWith(prefix))
            continue;
        // The rest is taken as it stands. A query makes the address no reference, because "?" is
        // not a character the path rule allows.
        const QString path = url.mid(prefix.size());
        if (validPrivateMediaPath(path))
            return MemberMediaReference{.bucket = bucket, .path = path, .url = url};
    }
    return std::nullopt;
}

std::optional<QString> privateMediaPath(const QString& url, const QUrl& project) {
    const auto reference = parseMemberMediaReference(url, project);
    if (!reference || reference->bucket != kPrivateMediaBucket)
        return std::nullopt;
    return reference->path;
}

bool isMemberMediaUrl(const QString& text) {
    QString slashed = text;
    slashed.replace(u'\\', u'/');
    const QByteArray decodedBytes = QByteArray::fromPercentEncoding(slashed.toUtf8());
    QString decoded = QString::fromUtf8(decodedBytes);
    // `fromUtf8` puts a replacement character where bytes are invalid, so encoding the result
    // again gives different bytes. A lone "%FF" is such a case.
    if (decoded.toUtf8() != decodedBytes) // not UTF-8 once decoded: keep the undecoded form
        decoded = slashed;
    for (const QString& form : {text, decoded}) {
        if (memberRoute().match(form).hasMatch())
            return true;
        // Looks again with dot segments resolved: "/storage/v1/object/x/../public/private-media/a"
        // matches only after "x/.." is folded away.
        const QUrl parsed(form, QUrl::StrictMode);
        if (parsed.isValid() &&
            memberRoute().match(parsed.adjusted(QUrl::NormalizePathSegments).path()).hasMatch())
            return true;
    }
    return false;
}

bool isShareSafeImageUrl(const std::optional<QString>& url, const QUrl& backendOrigin) {
    if (!url || url->isEmpty() || !backendOrigin.isValid())
        return false;
    QString origin = backendOrigin.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (origin.endsWith(u'/'))
        origin.chop(1);
    return url->startsWith(origin + QStringLiteral("/storage/")) &&
           !url->contains(QStringLiteral("/mirrored/"));
}

bool isAvatarSafeUrl(const std::optional<QString>& url, const QUrl& backendOrigin,
                     const QString& gravatarBase) {
    // These spellings are refused first because the checks below compare plain text:
    // "public/user-avatars/../private-media/a" starts with an allowed prefix yet leads elsewhere.
    if (!url || url->isEmpty() || url->contains(QStringLiteral("..")) || url->contains(u'\\') ||
        url->contains(QStringLiteral("%2e"), Qt::CaseInsensitive) ||
        url->contains(QStringLiteral("%2f"), Qt::CaseInsensitive) || isMemberMediaUrl(*url))
        return false;
    // A base that is not a plain origin allows nothing. The address must also be longer than the
    // prefix, so a bare ".../avatar/" is refused.
    const auto startsBelow = [&](const QUrl& base, const QString& path) {
        const auto origin = projectOrigin(base);
        return origin && url->startsWith(*origin + path) && url->size() > origin->size() + path.size();
    };
    QUrl gravatar(gravatarBase.trimmed(), QUrl::StrictMode);
    if (gravatar.path() == QStringLiteral("/"))
        gravatar.setPath(QString());
    return startsBelow(backendOrigin, kPublicStorage) || startsBelow(gravatar, QStringLiteral("/avatar/"));
}

// Covers every field that equality compares, so equal keys hash alike. Whether an id is present is
// hashed separately, which keeps no id apart from an empty one; a missing width counts as -1,
// outside the enumeration's values.
size_t qHash(const PrivateMediaKey& key, size_t seed) {
    return qHashMulti(seed, key.bucket, key.context, key.path, key.userId.value_or(QString()),
                      key.userId.has_value(), key.width ? static_cast<int>(*key.width) : -1);
}

// Context, member and width do not enter the address, so all renditions of a picture share one
// identity.
QString memberMediaUrl(const PrivateMediaKey& key, const QUrl& project) {
    const QString origin = projectOrigin(project).value_or(project.adjusted(QUrl::RemovePath).toString());
    return origin + kPublicStorage + key.bucket + u'/' + key.path;
}

// The "private-media:" prefix is used for references to either member bucket, covers included.
QString offlinePhotoKey(const QString& url, const QString& userId, const QUrl& project) {
    if (parseMemberMediaReference(url, project))
        return QStringLiteral("private-media:") + userId + u':' + url;
    return url;
}

} // namespace dadav
