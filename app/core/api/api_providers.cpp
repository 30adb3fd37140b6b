// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/api/api_providers.h"

#include "core/backend/session_providers.h"
#include "core/errors/errors.h"

namespace dadav {

// Wires the API client to the site address and the backend's session. Reading apiClientProvider
// takes both from other providers and passes them to apiClientSignedInOn(), whose session source
// runs at each request.
const Provider<QString> apiSiteUrlProvider(
    [](Ref&) -> QString {
        throw StateError(
            QStringLiteral("apiSiteUrlProvider was read before start-up named the site address"));
    },
    {.name = "apiSiteUrlProvider"});

std::shared_ptr<ApiClient> apiClientSignedInOn(const QString& site, std::weak_ptr<BackendClient> backend) {
    return std::make_shared<ApiClient>(site, [backend = std::move(backend)]() -> ApiSession {
        // The lock keeps the backend client alive just while its session is read. Without a client
        // or a session the empty result sends the request signed out.
        const auto client = backend.lock();
        if (!client)
            return {};
        const auto& session = client->auth().currentSession();
        if (!session)
            return {};
        // Copies the values, so the request does not depend on the session object afterwards.
        return {.userId = session->user.id, .accessToken = session->accessToken};
    });
}

const Provider<std::shared_ptr<ApiClient>> apiClientProvider(
    [](Ref& ref) {
        const QString site = ref.watch(apiSiteUrlProvider);
        // The container owns the backend client; the API client must not keep it alive.
        std::weak_ptr<BackendClient> backend = ref.watch(supabaseProvider);
        return apiClientSignedInOn(site, std::move(backend));
    },
    {.name = "apiClientProvider"});

} // namespace dadav
