// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/import_test_harness.h"

#include "core/api/api_client.h"
#include "core/backend/backend_client.h"

namespace dadav::test {

std::shared_ptr<ApiClient> importApiOver(ScriptedBackend& backend) {
    std::weak_ptr<BackendClient> weak = backend.client;
    return std::make_shared<ApiClient>(backend.server.url().toString(), [weak]() -> ApiSession {
        const auto client = weak.lock();
        const auto& session = client ? client->auth().currentSession() : std::nullopt;
        if (!session)
            return {};
        return {.userId = session->user.id, .accessToken = session->accessToken};
    });
}

std::shared_ptr<ImportRepository> importRepositoryOver(ScriptedBackend& backend) {
    return std::make_shared<ImportRepository>(backend.client, importApiOver(backend));
}

} // namespace dadav::test
