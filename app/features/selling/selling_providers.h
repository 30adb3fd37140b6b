// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/state/provider.h"

#include "features/selling/ebay_records.h"

#include <QString>

#include <memory>
#include <vector>

namespace dadav {

class EbayRepository;

// One repository over the shared web-API client, rebuilt with it.
extern const Provider<std::shared_ptr<EbayRepository>> ebayRepositoryProvider;
// The member's eBay account, read again for another member and on invalidation (after connecting,
// disconnecting, a setup and "Retry"); dropped when no screen watches it.
extern const FutureProvider<EbayConnectionState> ebayConnectionProvider;

// The ownership events of one item, by its provenance item id, oldest first as the backend gives
// them; anything in the answer that is not an object is left out.
extern const FutureProviderFamily<std::vector<Json>, QString> provenanceChainProvider;

} // namespace dadav
