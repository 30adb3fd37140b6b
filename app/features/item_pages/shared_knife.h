// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/state/provider.h"
#include "data/item_spec_field.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <vector>

namespace dadav {

// The row behind a share link (the first row of get_shared_knife), none when the link leads nowhere.
extern const FutureProviderFamily<std::optional<Json>, QString> sharedKnifeProvider; // by token

class ProviderContainer;

// Whether a member is signed in on the window: signed out, the add bar sends the viewer to sign in.
[[nodiscard]] bool sharedViewerSignedIn(ProviderContainer& container);

struct SharedJournalLine {
    QString date; // as shown: "Mar 7, 2024", the stored text when it is not a date
    QString body;
    friend bool operator==(const SharedJournalLine&, const SharedJournalLine&) = default;
};

// What the shared item page shows of one row. Every field of the row is optional; anything of the
// wrong type shows as absent.
struct SharedKnifeContent {
    QString ownerLabel; // the name, else "@" and the handle, else "A collector"
    QString brand;
    QString model;
    std::optional<QString> variant;
    std::optional<QString> category;
    // The first share-safe candidate (the cover, then the first photo); none when none is.
    std::optional<QString> photo;
    // No photo could be shown though the row offered one.
    bool photoWithheld = false;
    std::optional<double> currentValue;
    std::vector<SpecRow> specs;
    bool ratingsShown = false;
    std::optional<std::int64_t> ratingPrice;
    std::optional<std::int64_t> ratingValue;
    std::optional<std::int64_t> ratingQuality;
    std::vector<SharedJournalLine> journal;
};

[[nodiscard]] SharedKnifeContent sharedKnifeContent(const Json& row, const QUrl& backendOrigin);

} // namespace dadav
