// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every provider of the messages feature.

#include "core/state/provider.h"

#include <optional>

namespace dadav {

// The number the app's badge shows: 0 when signed out, none while it is not known. Until the inbox
// and the conversations are read, a signed-in member's count is not known.
extern const Provider<std::optional<int>> appBadgeCountProvider;

} // namespace dadav
