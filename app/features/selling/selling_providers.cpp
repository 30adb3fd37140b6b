// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/selling_providers.h"

#include <nlohmann/json.hpp>

#include "core/api/api_providers.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "features/selling/ebay_repository.h"

#include <QCoroTask>

namespace dadav {

namespace {

QCoro::Task<std::vector<Json>> readProvenanceChain(std::shared_ptr<BackendClient> backend, QString itemId) {
    const Json params{{"p_item", itemId.toStdString()}};
    const auto query = backend->rpc(QStringLiteral("provenance_chain"), params);
    const PostgrestResponse response = co_await query.execute();
    std::vector<Json> events;
    if (response.data.is_array()) {
        for (const Json& event : response.data) {
            if (event.is_object())
                events.push_back(event);
        }
    }
    co_return events;
}

} // namespace

const FutureProviderFamily<std::vector<Json>, QString> provenanceChainProvider(
    [](Ref& ref, const QString& itemId) {
        (void)ref.watch(currentUserProvider);
        return readProvenanceChain(ref.watch(supabaseProvider), itemId);
    },
    {.name = "provenanceChainProvider"});

const Provider<std::shared_ptr<EbayRepository>> ebayRepositoryProvider(
    [](Ref& ref) { return std::make_shared<EbayRepository>(ref.watch(apiClientProvider)); },
    {.name = "ebayRepositoryProvider"});

const FutureProvider<EbayConnectionState> ebayConnectionProvider(
    [](Ref& ref) {
        (void)ref.watch(currentUserProvider);
        const auto repository = ref.watch(ebayRepositoryProvider);
        return [](std::shared_ptr<EbayRepository> r) -> QCoro::Task<EbayConnectionState> {
            co_return co_await r->connection();
        }(repository);
    },
    {.name = "ebayConnectionProvider", .autoDispose = true});

} // namespace dadav
