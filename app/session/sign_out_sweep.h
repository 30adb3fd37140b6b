// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider_container.h"

namespace dadav {

// Binds what sign-out calls to empty a member's queued writes (clearMemberOutboxProvider) to the
// features that queue them (each declares a `ClearMemberOutbox` provider: the vault's outbox).
[[nodiscard]] Override signOutSweepOverride();

} // namespace dadav
