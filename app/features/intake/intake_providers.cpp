// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/intake/intake_providers.h"

#include "core/async/detached.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/platform/app_environment_providers.h"
#include "core/state/provider_container.h"
#include "features/credits/credit_state.h"
#include "features/identify/identify_repository.h"
#include "features/vault/vault_outbox_store.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_repository.h"

#include <optional>

namespace dadav {

// Builds the intake queue for the current user by filling IntakeServices with callbacks into
// identification, vault, outbox, credits and preferences, then handing them to
// IntakeRepository::create. What is watched causes a rebuild when it changes; what is only read
// does not. A rebuild or teardown runs the dispose hook on the old queue.
const Provider<std::shared_ptr<IntakeRepository>> intakeRepositoryProvider(
    [](Ref& ref) {
        IntakeServices services;
        useIdentifyRepository(services, ref.watch(identifyRepositoryProvider));
        (void)ref.watch(vaultRepositoryProvider);
        const std::optional<AuthUser> user = ref.watch(currentUserProvider);
        // Read and not watched, so the preferences alone never replace a running queue.
        usePreferences(services, ref.read(preferencesProvider));
        // Detached, so a lookup that has just finished does not wait for the new balance.
        services.refreshCredits = [ref] {
            runDetached(ref.notifier(creditBalanceProvider).refresh(),
                        QStringLiteral("intake credit refresh"));
        };
        services.invalidateVaultList = [ref] { ref.invalidate(vaultListProvider); };
        // The callbacks hold these handles themselves. Identification and vault are already
        // watched above, so reading them here adds no further dependency.
        auto identify = ref.read(identifyRepositoryProvider);
        auto vault = ref.read(vaultRepositoryProvider);
        auto outbox = ref.read(vaultOutboxStoreProvider);
        auto backend = ref.read(supabaseProvider);
        // Asks the backend at the time of the call instead of reusing the user captured for this
        // queue, so the answer can differ from the queue's member. Without a backend or a user it
        // is none.
        services.currentAccountId = [backend]() -> std::optional<QString> {
            const auto now = backend ? backend->auth().currentUser() : std::nullopt;
            return now ? std::optional<QString>(now->id) : std::nullopt;
        };
        services.outboxContains = [outbox](QString owner, QString knifeId) {
            return outbox->contains(std::move(owner), std::move(knifeId));
        };
        services.insertItem = [vault](Knife item) { return vault->insert(std::move(item)); };
        services.findOwnedItem = [vault](QString knifeId, QString owner) {
            return vault->findOwnedServerItem(std::move(knifeId), std::move(owner));
        };
        services.markCollectionStale = [vault] { return vault->markCollectionStale(); };
        services.reportUpcObservation = [identify](std::optional<QString> brand,
                                                   std::optional<QString> category,
                                                   std::optional<QString> code, std::optional<QString> model,
                                                   std::optional<QString> variant) {
            return identify->reportUpcObservation(std::move(brand), std::move(category), std::move(code),
                                                  std::move(model), std::move(variant));
        };
        // With no user the queue still works in memory, but it neither restores nor stores
        // anything.
        auto repo = IntakeRepository::create(std::move(services),
                                             user ? std::optional<QString>(user->id) : std::nullopt);
        // Running lookups share ownership of the repository, so letting go of it here would not
        // stop them; dispose does.
        ref.onDispose([repo] { repo->dispose(); });
        return repo;
    },
    {.name = "intakeRepositoryProvider"});

const Provider<std::optional<QString>>
    intakeMemberProvider([](Ref& ref) { return ref.watch(currentUserIdProvider); },
                         {.name = "intakeMemberProvider"});

} // namespace dadav
