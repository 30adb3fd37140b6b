// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every provider of the sign-in feature.

#include "core/state/provider.h"
#include "features/auth/auth_repository.h"

#include <memory>

namespace dadav {

// The window's sign-in repository over its backend client, snapshot cache, outbox and refresh gate;
// a rebuilt collaborator gives a new repository.
extern const Provider<std::shared_ptr<AuthRepository>> authRepositoryProvider;

} // namespace dadav
