// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "data/show.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace dadav {

// An exhibitor's booth at one show: one row of `exhibitor_listings`.
struct ExhibitorListing {
    QString id;
    QString showId;
    QString userId;
    std::optional<QString> boothNumber;
    QString displayName = QStringLiteral("Exhibitor");
    std::optional<QString> blurb;
    std::optional<QString> linkUrl;
    // "approved", or anything else while the listing waits for review.
    QString status = QStringLiteral("approved");

    [[nodiscard]] bool isApproved() const { return status == u"approved"; }

    // Throws JsonFormatError when an id is missing or not a text, an optional text column holds
    // something else, or `flag_count` is not a number.
    [[nodiscard]] static ExhibitorListing fromJson(const Json& row);

    friend bool operator==(const ExhibitorListing&, const ExhibitorListing&) = default;
};

// A show that starts soon and already has approved exhibitors (at least one).
struct UpcomingShow {
    Show show;
    std::int64_t exhibitorCount = 1;

    friend bool operator==(const UpcomingShow&, const UpcomingShow&) = default;
};

// Whose view of a show's listings: without a viewer, the approved ones only.
struct ShowListingsKey {
    QString showId;
    std::optional<QString> viewerId;

    friend bool operator==(const ShowListingsKey&, const ShowListingsKey&) = default;
};
[[nodiscard]] size_t qHash(const ShowListingsKey& key, size_t seed = 0);

} // namespace dadav
