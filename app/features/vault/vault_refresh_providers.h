// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/offline/refresh_slot.h"
#include "core/state/provider.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace dadav {

struct Knife;

// The snack bar a screen shows when its refresh answers false.
inline const QString kVaultRefreshFailureText =
    QStringLiteral("Some information couldn\u2019t refresh. Check your connection and try again.");

// The collection's pull-to-refresh entries, bound by the window's container: the vault screen
// ("vault-overview"), the sold screen ("sold-vault"), an item's detail page ("knife-detail:<id>")
// and its photos screen ("knife-photos:<id>").
extern const Provider<RefreshSlot<>> vaultOverviewRefreshProvider;
extern const Provider<RefreshSlot<>> soldVaultRefreshProvider;
extern const Provider<RefreshSlot<QString>> knifeDetailRefreshProvider;
extern const Provider<RefreshSlot<QString>> knifePhotosRefreshProvider;

// What an item's detail refresh does once it has the item again (the session binds the other
// features' reads that hang on the item, as its provenance chain).
using KnifeFollowUp = std::function<QCoro::Task<void>(const Knife&)>;

// The collection's shares of those refreshes (vault_refresh.cpp), which app/session joins with the
// other features' shares: the lists and the portfolio summary, the sold list, an item with its
// lists and photos (then `KnifeFollowUp`), an item's photo rows.
extern const Provider<RefreshOffer<>> vaultOverviewRefreshPartProvider;
extern const Provider<RefreshOffer<>> soldVaultRefreshPartProvider;
extern const Provider<RefreshOffer<QString, KnifeFollowUp>> knifeDetailRefreshPartProvider;
extern const Provider<RefreshOffer<QString>> knifePhotosRefreshPartProvider;

} // namespace dadav
