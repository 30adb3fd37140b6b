// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"

#include <optional>

namespace dadav {

// The number of the app's badge: 0 when signed out; none while the inbox counts or the conversation
// list load, reload or failed, so that a stale or partial number never shows; else the four inbox
// counters plus the unread conversations.
extern const Provider<std::optional<int>> appBadgeCountProvider;

} // namespace dadav
