// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/import_test_harness.h"

#include "core/api/api_providers.h"
#include "core/backend/backend_client.h"

namespace dadav::test {

// Builds an ApiClient and an ImportRepository on one ScriptedBackend, so that both share its
// backend client and the ApiClient talks to its server's URL.
std::shared_ptr<ApiClient> importApiOver(ScriptedBackend& backend) {
    return apiClientSignedInOn(backend.server.url().toString(), backend.client);
}

std::shared_ptr<ImportRepository> importRepositoryOver(ScriptedBackend& backend) {
    return std::make_shared<ImportRepository>(backend.client, importApiOver(backend));
}

} // namespace dadav::test
