// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/api/api_providers.h"

#include "core/backend/session_providers.h"
#include "core/errors/errors.h"

namespace dadav {

const Provider<QString> apiSiteUrlProvider(
    [](Ref&) -> QString {
        throw StateError(
            QStringLiteral("apiSiteUrlProvider was read before start-up named the site address"));
    },
    {.name = "apiSiteUrlProvider"});

const Provider<std::shared_ptr<ApiClient>> apiClientProvider(
    [](Ref& ref) {
        const QString site = ref.watch(apiSiteUrlProvider);
        // The container owns the backend client; the API client must not keep it alive.
        std::weak_ptr<BackendClient> backend = ref.watch(supabaseProvider);
        return std::make_shared<ApiClient>(site, [backend]() -> ApiSession {
            const auto client = backend.lock();
            if (!client)
                return {};
            const auto& session = client->auth().currentSession();
            if (!session)
                return {};
            return {.userId = session->user.id, .accessToken = session->accessToken};
        });
    },
    {.name = "apiClientProvider"});

} // namespace dadav
