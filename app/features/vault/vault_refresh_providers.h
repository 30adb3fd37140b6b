// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/offline/refresh_slot.h"
#include "core/state/provider.h"

#include <QString>

namespace dadav {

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

} // namespace dadav
