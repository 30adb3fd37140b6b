// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/vault_screen_test_overrides.h"

#include "core/backend/session_providers.h"
#include "core/platform/app_environment_providers.h"
#include "core/prefs/preferences.h"
#include "features/labels/labels_providers.h"
#include "features/vault/vault_providers.h"

namespace dadav::test {

// The callable gets the Ref, so a test can derive the member from another provider instead of
// fixing it. It is moved into the override, which outlives this call.
Override overrideSignedInMember(std::function<std::optional<QString>(Ref&)> build) {
    return overrideWith(currentUserIdProvider, [build = std::move(build)](Ref& ref) { return build(ref); });
}

// The list, outbox and sub-vaults start empty and the preferences live in memory, so a screen can
// be built without loading any of them. The repository is the caller's real one, held through a
// pointer that owns nothing, so it has to outlive the container that uses these overrides.
std::vector<Override> vaultScreenOverTheBackend(const QString& member, VaultRepository& repository) {
    return {
        overrideSignedInMember([member](Ref&) { return std::optional<QString>(member); }),
        overrideWith(vaultListProvider, [](Ref&) -> QCoro::Task<std::vector<Knife>> { co_return {}; }),
        overrideWith(vaultOutboxProvider,
                     [](Ref&) -> QCoro::Task<std::vector<VaultMutation>> { co_return {}; }),
        overrideWith(subVaultsProvider, [](Ref&) -> QCoro::Task<std::vector<SubVault>> { co_return {}; }),
        overrideWithValue(preferencesProvider,
                          std::shared_ptr<Preferences>(std::make_shared<InMemoryPreferences>())),
        // Not owned: the harness keeps the repository for the test's length.
        overrideWithValue(vaultRepositoryProvider,
                          std::shared_ptr<VaultRepository>(std::shared_ptr<void>(), &repository)),
    };
}

} // namespace dadav::test
