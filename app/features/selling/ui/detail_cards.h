// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Selling's pieces of the item detail page that their own issues build (the provenance chain and
// the eBay listing sheet), which until then have their real names and inputs and show a plain
// stand-in.

#include "data/knife.h"
#include "features/selling/ui/provenance_chain_card.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace dadav {

class ProviderContainer;

// The sheet that turns an item into an eBay listing. Stand-in: a sheet (key "ebayListingSheet")
// naming the item; it completes when the sheet closes.
class EbayListingSheet final {
public:
    static QCoro::Task<void> show(QWidget* context, ProviderContainer& container, Knife item);
};

} // namespace dadav
