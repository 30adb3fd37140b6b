// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"
#include "features/selling/provenance_records.h"

#include "features/selling/ebay_records.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class EbayRepository;

// One repository over the shared web-API client, rebuilt with it.
extern const Provider<std::shared_ptr<EbayRepository>> ebayRepositoryProvider;
// The member's eBay account, read again for another member and on invalidation (after connecting,
// disconnecting, a setup and "Retry"); dropped when no screen watches it.
extern const FutureProvider<EbayConnectionState> ebayConnectionProvider;

class ProvenanceRepository;

// Over the backend client, the web-API client and the snapshot cache; rebuilt when they change.
extern const Provider<std::shared_ptr<ProvenanceRepository>> provenanceRepositoryProvider;

// The ownership events of one item, by its provenance item id, in the record's order; anything in
// the answer that is not an object is left out, and an answer neither a list nor null fails. A
// change of account reads it again.
extern const FutureProviderFamily<std::vector<ProvenanceEvent>, QString> provenanceChainProvider;

// What the hand-off link with this token would hand over; none for no such link. Read again when
// the account changes.
extern const FutureProviderFamily<std::optional<ProvenanceClaimPreview>, QString>
    provenanceClaimPreviewProvider;

} // namespace dadav
