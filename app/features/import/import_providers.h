// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"
#include "features/import/import_repository.h"

#include <memory>

namespace dadav {

// The window's import repository, over its backend and web-API clients.
extern const Provider<std::shared_ptr<ImportRepository>> importRepositoryProvider;

// True while the import screen holds a frozen save that is not done: its rows and ids live only in
// that screen, so the router's leave guard of "/vault/import" reads it. Only the screen sets it, and
// sets it back when it lets go of the save or closes.
extern const StateProvider<bool> importSaveFrozenProvider;

} // namespace dadav
