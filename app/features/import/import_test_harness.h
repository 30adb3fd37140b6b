// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/import/import_repository.h"
#include "testing/scripted_backend.h"

#include <memory>

namespace dadav::test {

// The web-API client of a scripted backend's member, on the same scripted server.
[[nodiscard]] std::shared_ptr<ApiClient> importApiOver(ScriptedBackend& backend);
// An import repository over the scripted backend and its web API (no cache, no write guard).
[[nodiscard]] std::shared_ptr<ImportRepository> importRepositoryOver(ScriptedBackend& backend);

} // namespace dadav::test
