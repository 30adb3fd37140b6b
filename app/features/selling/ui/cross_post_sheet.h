// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife.h"
#include "features/selling/listing_texts.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace dadav {

class ProviderContainer;

// "LIST THIS PIECE": lists the item on The Case and gives paste-ready texts for outside venues. A
// bottom sheet (key "crossPostSheet") that completes when it closes. The editor passes its unsaved
// listing, the profile flag and a callback for the saved values; the detail page and the vault
// screen pass only the item.
class CrossPostSheet final {
public:
    static QCoro::Task<void> show(QWidget* context, ProviderContainer& container, Knife knife,
                                  std::optional<CaseListingValues> initialListing = std::nullopt,
                                  std::optional<bool> profileIsPublic = std::nullopt,
                                  std::function<void(const CaseListingValues&)> onListingChanged = {});
};

} // namespace dadav
