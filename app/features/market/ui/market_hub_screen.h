// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/market/ui/market_ui.h"

#include <QWidget>

namespace dadav {

class ProviderContainer;

// "/market": "Market Intel", the five market tools as tiles, each pushing its route. Keys:
// "marketHubScreen", the tiles "marketTileVazez", "marketTileBrands", "marketTileFinder",
// "marketTileDrops", "marketTileWatch".
class MarketHubScreen final : public QWidget {
    Q_OBJECT
public:
    explicit MarketHubScreen(ProviderContainer& container, MarketNavigation navigation = {},
                             QWidget* parent = nullptr);
};

} // namespace dadav
