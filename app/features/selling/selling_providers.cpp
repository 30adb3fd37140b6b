// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/selling_providers.h"

#include "core/api/api_providers.h"
#include "core/backend/session_providers.h"
#include "core/config/app_config.h"
#include "core/offline/offline_providers.h"
#include "features/selling/ebay_repository.h"
#include "features/selling/provenance_repository.h"

#include <QCoroTask>

namespace dadav {

// Wires the selling repositories and reads into the app's state, so that a result is rebuilt when
// something it watches changes. The two record reads go straight to the backend client and skip
// the repository, while the eBay state is read through its repository. The three reads also watch
// the current user.
const Provider<std::shared_ptr<ProvenanceRepository>> provenanceRepositoryProvider(
    [](Ref& ref) {
        return std::make_shared<ProvenanceRepository>(
            ref.watch(supabaseProvider), ref.watch(apiClientProvider), ref.watch(offlineCacheStoreProvider),
            AppConfig::current().siteUrl);
    },
    {.name = "provenanceRepositoryProvider"});

const FutureProviderFamily<std::vector<ProvenanceEvent>, QString> provenanceChainProvider(
    [](Ref& ref, const QString& itemId) {
        (void)ref.watch(currentUserProvider);
        return readProvenanceChain(ref.watch(supabaseProvider), itemId);
    },
    {.name = "provenanceChainProvider"});

const FutureProviderFamily<std::optional<ProvenanceClaimPreview>, QString> provenanceClaimPreviewProvider(
    [](Ref& ref, const QString& token) {
        (void)ref.watch(currentUserProvider);
        return readProvenanceClaim(ref.watch(supabaseProvider), token);
    },
    {.name = "provenanceClaimPreviewProvider"});

const Provider<std::shared_ptr<EbayRepository>> ebayRepositoryProvider(
    [](Ref& ref) { return std::make_shared<EbayRepository>(ref.watch(apiClientProvider)); },
    {.name = "ebayRepositoryProvider"});

const FutureProvider<EbayConnectionState> ebayConnectionProvider(
    [](Ref& ref) {
        (void)ref.watch(currentUserProvider);
        const auto repository = ref.watch(ebayRepositoryProvider);
        // The lambda captures nothing and takes the repository as a parameter: a coroutine keeps
        // its parameters in its frame, while captures would vanish with this temporary lambda.
        return [](std::shared_ptr<EbayRepository> r) -> QCoro::Task<EbayConnectionState> {
            co_return co_await r->connection();
        }(repository);
    },
    {.name = "ebayConnectionProvider", .autoDispose = true});

} // namespace dadav
