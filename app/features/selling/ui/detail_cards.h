// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Selling's pieces of the item detail page that their own issues build (the provenance chain),
// which until then have their real names and inputs and show a plain stand-in; the eBay listing
// sheet is ebay_listing_sheet.h.

#include "data/knife.h"
#include "features/selling/ui/ebay_listing_sheet.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace dadav {

class ProviderContainer;

// The chain of owners the item passed through. Stand-in: nothing (no height). Key: "provenanceChainCard".
class ProvenanceChainCard final : public QWidget {
    Q_OBJECT
public:
    ProvenanceChainCard(ProviderContainer& container, Knife item, QWidget* parent = nullptr);
};

} // namespace dadav
