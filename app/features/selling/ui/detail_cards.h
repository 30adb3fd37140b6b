// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Selling's pieces of the item detail page: the provenance chain card and the eBay listing sheet.

#include "features/selling/ui/ebay_listing_sheet.h"
#include "features/selling/ui/provenance_chain_card.h"
