// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/messages/messages_providers.h"

#include "core/backend/session_providers.h"

namespace dadav {

const Provider<std::optional<int>> appBadgeCountProvider(
    [](Ref& ref) -> std::optional<int> {
        if (!ref.watch(isSignedInProvider))
            return 0;
        return std::nullopt;
    },
    {.name = "appBadgeCountProvider"});

} // namespace dadav
