// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace dadav::devstack {

class Database;
class StorageService;

// What a demo picture shows: the object path names the item (its hue and shape details come from
// the item's folder), the category picks the silhouette, the brand gives the initials, the handle
// material colours the handle or body when it has a colour of its own, and the view (a gallery
// photo's sort order) turns and frames it differently.
struct SeedPicture {
    QString path;
    QString category;
    QString brand;
    QString material;
    int view = 0;
};

// The JPEG of one demo picture: the same picture always gives the same bytes.
[[nodiscard]] QByteArray paintSeedPicture(const SeedPicture& picture);

// The initials drawn for a brand: the first letter of up to three of its words, A to Z and 0 to 9
// only ("Big Idea Design" gives "BID", "Zippo" gives "Z").
[[nodiscard]] QString seedInitials(const QString& brand);

// Paints a JPEG for every demo cover and gallery photo that names a missing object of the
// "knife-covers" bucket, so that the demo vault shows pictures without any download. Answers the
// number of images written.
int paintSeedImages(Database& db, StorageService& storage, const QString& backendUrl);

} // namespace dadav::devstack
