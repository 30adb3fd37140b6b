// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/json/json.h"
#include "core/state/provider.h"
#include "features/inbox/inbox_activity.h"

#include <QCoroTask>

#include <memory>
#include <vector>

namespace dadav {

class BackendClient;

// The member's inbox on the backend. Every operation works for the member signed in when it
// starts and fails when nobody is; backend failures pass through.
class InboxRepository final {
public:
    explicit InboxRepository(std::shared_ptr<BackendClient> backend, Clock& clock = Clock::system());

    // Pending friend requests (newest first), the 50 newest messages to the member, pending vault
    // comparison invites (newest first) and up to 50 enabled care reminders due today (UTC) or
    // earlier (soonest first), in that order. With `markRead` the member's alerts_seen_at is
    // stamped too.
    [[nodiscard]] QCoro::Task<std::vector<ActivityItem>> activity(bool markRead = true);

private:
    [[nodiscard]] QCoro::Task<Json> messages(QString member);

    std::shared_ptr<BackendClient> m_backend;
    Clock* m_clock;
};

extern const Provider<std::shared_ptr<InboxRepository>> inboxRepositoryProvider;

// The member's inbox list, read again for a new member; each load marks the inbox seen.
extern const FutureProvider<std::vector<ActivityItem>> inboxActivityProvider;

} // namespace dadav
