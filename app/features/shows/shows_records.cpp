// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/shows_records.h"

#include <QHashFunctions>

#include <nlohmann/json.hpp>

namespace dadav {

// Builds a listing record from its database row and hashes the key under which a show's listings
// are cached. A display name or status that reads as null falls back to "Exhibitor" or "approved";
// the other optional columns stay empty.
ExhibitorListing ExhibitorListing::fromJson(const Json& row) {
    ExhibitorListing listing;
    listing.id = json::text(row, "id");
    listing.showId = json::text(row, "show_id");
    listing.userId = json::text(row, "user_id");
    listing.boothNumber = json::textOrNull(row, "booth_number");
    listing.displayName = json::textOrNull(row, "display_name").value_or(QStringLiteral("Exhibitor"));
    listing.blurb = json::textOrNull(row, "blurb");
    listing.linkUrl = json::textOrNull(row, "link_url");
    listing.status = json::textOrNull(row, "status").value_or(QStringLiteral("approved"));
    // Not kept, but a wrong type still marks the row as malformed.
    (void)json::numberOrNull(row, "flag_count");
    return listing;
}

// has_value() is hashed too, so a key without a viewer and one with an empty viewer id, which
// operator== tells apart, can hash differently.
size_t qHash(const ShowListingsKey& key, size_t seed) {
    return qHashMulti(seed, key.showId, key.viewerId.has_value(), key.viewerId.value_or(QString()));
}

} // namespace dadav
