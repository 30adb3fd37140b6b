// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/live/tier_pieces.h"

#include "core/config/app_config.h"
#include "core/errors/errors.h"
#include "core/media/member_media.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QUrlQuery>

namespace dadav {

namespace {

// Turns vault rows and image file names into what a board piece needs, and rewrites storage
// addresses into thumbnail addresses. A row is first read into a VaultPickerKnife, and its cover
// reaches a piece only after the share-safe check. A later refresh applies the same check, but
// keeps the old photo where the snapshot would throw. Names from both sources are cut to the same
// length.
const QString kPublicObject = QStringLiteral("/storage/v1/object/public/");
const QString kPublicRender = QStringLiteral("/storage/v1/render/image/public/");

bool present(const std::optional<QString>& text) {
    return text && !text->trimmed().isEmpty();
}

} // namespace

VaultPickerKnife VaultPickerKnife::fromJson(const Json& row) {
    VaultPickerKnife knife;
    knife.id = json::text(row, "id");
    knife.brand = json::textOrNull(row, "brand");
    knife.model = json::textOrNull(row, "model");
    knife.variant = json::textOrNull(row, "variant");
    // The assignment replaces the member's own default, so a null column needs that default given
    // again here.
    knife.category = json::textOrNull(row, "category").value_or(QStringLiteral("knife"));
    knife.coverImageUrl = json::textOrNull(row, "cover_image_url");
    knife.subVaultId = json::textOrNull(row, "sub_vault_id");
    return knife;
}

QString VaultPickerKnife::name() const {
    QStringList parts;
    for (const auto* part : {&brand, &model, &variant}) {
        if (present(*part))
            parts << **part;
    }
    // Blank parts are skipped, but spaces inside a kept part stay: " Acme " and "Blue" give "Acme
    // Blue" with two spaces.
    return parts.join(QLatin1Char(' ')).trimmed();
}

TierItem snapshotFromKnife(const VaultPickerKnife& knife, const QUrl& backendOrigin) {
    // Past this check the cover is known to hold a value, which the dereference below relies on.
    if (!knife.hasPhoto() || !isShareSafeImageUrl(knife.coverImageUrl, backendOrigin))
        throw FormatError(kTierSnapshotRefused);
    const QString name = knife.name();
    TierItem item;
    item.id = newTierItemId();
    item.knifeId = knife.id;
    item.imageUrl = *knife.coverImageUrl;
    item.name = clip(name.isEmpty() ? QStringLiteral("Untitled item") : name, kTierItemNameLength);
    return item;
}

QString nameFromFile(const QString& fileName) {
    // Needs at least one character after the last dot, so "photo.final.jpg" loses only ".jpg" and
    // a name that ends with a dot keeps it.
    static const QRegularExpression extension(QStringLiteral("\\.[^.]+$"));
    static const QRegularExpression dashes(QStringLiteral("[_-]+"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString name = fileName;
    name.remove(extension);
    name.replace(dashes, QStringLiteral(" "));
    name = name.trimmed();
    // Tested after trimming, because "---.jpg" has become a single space by then.
    if (name.isEmpty())
        return QStringLiteral("Untitled piece");
    name.replace(spaces, QStringLiteral(" "));
    return clip(name, kTierItemNameLength);
}

std::vector<TierItem> refreshTierItemPhotos(const std::vector<TierItem>& items,
                                            const QHash<QString, std::optional<QString>>& covers,
                                            const QUrl& backendOrigin) {
    std::vector<TierItem> out = items;
    for (TierItem& item : out) {
        if (item.knifeId.isEmpty())
            continue;
        const auto cover = covers.constFind(item.knifeId);
        // The order matters: the end and null checks guard the dereferences that follow them.
        if (cover == covers.constEnd() || !*cover || **cover == item.imageUrl ||
            !isShareSafeImageUrl(*cover, backendOrigin))
            continue;
        item = item.copyWith(**cover);
    }
    return out;
}

QString tierThumb(const QString& address, int width, const QString& projectDomain) {
    if (isMemberMediaUrl(address))
        return address;
    const QUrl url(address, QUrl::StrictMode);
    const QString host = url.host().toLower();
    const QString domain = projectDomain.trimmed().toLower();
    // The dot put before the domain keeps "notproject.example" from passing as a host under
    // "project.example".
    if (!url.isValid() || url.scheme() != QLatin1String("https") || domain.isEmpty() ||
        !(host == domain || host.endsWith(QLatin1Char('.') + domain)) ||
        !url.path().startsWith(kPublicObject))
        return address;
    QUrl thumb = url;
    QString path = url.path();
    path.replace(0, kPublicObject.size(), kPublicRender);
    thumb.setPath(path);
    QUrlQuery query(url);
    // Earlier sizing values go first, so that each key appears once; other parameters, such as
    // "v=3", stay.
    for (const char* key : {"width", "resize", "quality"})
        query.removeAllQueryItems(QString::fromLatin1(key));
    // A width of zero or less is raised to 1.
    query.addQueryItem(QStringLiteral("width"), QString::number(std::max(width, 1)));
    query.addQueryItem(QStringLiteral("resize"), QStringLiteral("contain"));
    query.addQueryItem(QStringLiteral("quality"), QStringLiteral("75"));
    thumb.setQuery(query);
    return thumb.toString(QUrl::FullyEncoded);
}

QString tierThumb(const QString& address, int width) {
    return tierThumb(address, width, AppConfig::current().projectDomain);
}

} // namespace dadav
