// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/vault_refresh_providers.h"

namespace dadav {

// Defines the four refresh entries that screens read, each starting as an unbound slot that
// carries its own provider's name, so the feature can refer to a refresh without depending on the
// code that joins the parts.
const Provider<RefreshSlot<>>
    vaultOverviewRefreshProvider([](Ref&) { return unboundRefreshSlot<>("vaultOverviewRefreshProvider"); },
                                 {.name = "vaultOverviewRefreshProvider"});
const Provider<RefreshSlot<>>
    soldVaultRefreshProvider([](Ref&) { return unboundRefreshSlot<>("soldVaultRefreshProvider"); },
                             {.name = "soldVaultRefreshProvider"});
// The QString argument is the item's id, so one provider serves every item.
const Provider<RefreshSlot<QString>>
    knifeDetailRefreshProvider([](Ref&) { return unboundRefreshSlot<QString>("knifeDetailRefreshProvider"); },
                               {.name = "knifeDetailRefreshProvider"});
const Provider<RefreshSlot<QString>>
    knifePhotosRefreshProvider([](Ref&) { return unboundRefreshSlot<QString>("knifePhotosRefreshProvider"); },
                               {.name = "knifePhotosRefreshProvider"});

} // namespace dadav
