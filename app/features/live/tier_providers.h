// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"

#include <memory>

namespace dadav {

class TierRepository;

// The tier studio's repository over the window's backend and web-API clients, rebuilt when either changes.
extern const Provider<std::shared_ptr<TierRepository>> tierRepositoryProvider;

} // namespace dadav
