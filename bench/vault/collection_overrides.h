// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The vault screen benchmarks' window: member-1 signed in, `collection` as the vault's list, nothing
// waiting to be written, no sub-vaults, preferences in memory.

#include "core/backend/session_providers.h"
#include "core/platform/app_environment_providers.h"
#include "core/prefs/preferences.h"
#include "core/state/provider_container.h"
#include "features/labels/labels_providers.h"
#include "features/vault/vault_providers.h"

#include <vector>

namespace dadav::bench {

inline std::vector<Override> collectionOverrides(const std::vector<Knife>& (*collection)()) {
    return {
        overrideWith(currentUserIdProvider,
                     [](Ref&) { return std::optional<QString>(QStringLiteral("member-1")); }),
        overrideWith(vaultListProvider,
                     [collection](Ref&) -> QCoro::Task<std::vector<Knife>> { co_return collection(); }),
        overrideWith(vaultOutboxProvider,
                     [](Ref&) -> QCoro::Task<std::vector<VaultMutation>> { co_return {}; }),
        overrideWith(subVaultsProvider, [](Ref&) -> QCoro::Task<std::vector<SubVault>> { co_return {}; }),
        overrideWithValue(preferencesProvider,
                          std::shared_ptr<Preferences>(std::make_shared<InMemoryPreferences>())),
    };
}

} // namespace dadav::bench
