// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/inbox/app_badge.h"

#include "core/backend/session_providers.h"
#include "features/inbox/inbox_repository.h"
#include "features/messages/messages_providers.h"

namespace dadav {

// Adds the inbox counters to the unread conversations and recomputes when a watched input changes.
// The signed-out case returns 0 before the other two providers are watched; otherwise both must
// hold a value, or the badge has none.
const Provider<std::optional<int>> appBadgeCountProvider(
    [](Ref& ref) -> std::optional<int> {
        if (!ref.watch(isSignedInProvider))
            return 0;
        const AsyncValue<InboxCounts> counts = ref.watch(inboxCountsProvider);
        const std::optional<int> unread = ref.watch(unreadConversationCountProvider);
        if (!counts.isData() || !unread)
            return std::nullopt;
        return counts.value().total() + *unread;
    },
    {.name = "appBadgeCountProvider"});

} // namespace dadav
