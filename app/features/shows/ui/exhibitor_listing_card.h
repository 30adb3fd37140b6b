// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/shows/shows_records.h"
#include "shared/dadav_browser.h"
#include "shared/glass_panel.h"

#include <functional>

namespace dadav {

class ProviderContainer;

// One exhibitor's booth on a show page: the booth, the name with "PENDING REVIEW" while it waits,
// the blurb, "Visit exhibitor", and the actions it is given. Keys: "listingBooth", "listingName",
// "listingPending", "listingBlurb", "listingVisit", "listingEdit", "listingDelete", "listingReport".
class ExhibitorListingCard final : public GlassPanel {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> edit;
        std::function<void()> remove;
        std::function<void()> report;
    };

    ExhibitorListingCard(ProviderContainer& container, ExhibitorListing listing, Actions actions,
                         UrlOpener opener, QWidget* parent = nullptr);

    [[nodiscard]] const ExhibitorListing& listing() const { return m_listing; }

private:
    ExhibitorListing m_listing;
};

} // namespace dadav
