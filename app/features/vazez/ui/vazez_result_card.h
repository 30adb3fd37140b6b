// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/vazez/vazez_card.h"
#include "shared/glass_panel.h"

#include <functional>

namespace dadav {

// The answer of a check in one glass panel: name, price columns, confidence, notes and next steps.
// Keys: "vazezResultCard", "vazezCardHeader", "vazezCardCached", "vazezPriceColumn0",
// "vazezPriceColumn1", "vazezConfidenceChip", "vazezConfidenceReasons", "vazezMemberEbay",
// "vazezCardMessage", "vazezExtensionHint", "vazezExtensionLink", "vazezEstimateNote",
// "vazezWatchers", "vazezOpenInMarket", "vazezListing", "vazezCorrectIdentification",
// "vazezCheckAnother".
class VazezResultCard final : public GlassPanel {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(QString brand, QString model)> openInMarket;
        std::function<void(QString address)> openWeb;
        std::function<void(QString initial)> correct;
        std::function<void()> checkAnother;
    };

    VazezResultCard(const VazezQuote& quote, const std::optional<VazezIdentity>& identity,
                    const QString& queryText, Actions actions, QWidget* parent = nullptr);

    // The web site's extension page: the site address and "/extension/install".
    [[nodiscard]] static QString extensionAddress();
    // The same address as a link's label: without its scheme.
    [[nodiscard]] static QString extensionLabel();
};

} // namespace dadav
