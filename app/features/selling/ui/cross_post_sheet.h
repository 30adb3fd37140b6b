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

// The sheet that lists an item for sale and cross-posts it. For now a stand-in: a sheet (key
// "crossPostSheet") naming the item; it completes when the sheet closes.
class CrossPostSheet final {
public:
    static QCoro::Task<void> show(QWidget* context, ProviderContainer& container, Knife knife,
                                  std::optional<CaseListingValues> initialListing = std::nullopt,
                                  bool profileIsPublic = false,
                                  std::function<void(const CaseListingValues&)> onListingChanged = {});
};

} // namespace dadav
