// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/json/json.h"
#include "core/state/provider.h"
#include "features/inbox/inbox_activity.h"
#include "features/messages/messages_repository.h"

#include <QCoroTask>

#include <memory>
#include <vector>

namespace dadav {

class BackendClient;

// The member's four inbox counters.
struct InboxCounts {
    int messages = 0;
    int friendRequests = 0;
    int comparisonInvites = 0;
    int maintenanceDue = 0;
    // What the bell shows: the four counters together.
    [[nodiscard]] int total() const { return messages + friendRequests + comparisonInvites + maintenanceDue; }
    friend bool operator==(const InboxCounts&, const InboxCounts&) = default;
};

// The counters of one answer of `get_inbox_counts`: its first row, all zero for an empty answer or
// one that is no list. A counter is a number (a fraction cut to its whole part) or null; missing or
// null counts 0; any other type throws FormatError.
[[nodiscard]] InboxCounts inboxCountsFromAnswer(const Json& answer);

// The member's inbox on the backend. Every operation works for the member signed in when it
// starts and fails when nobody is; backend failures pass through.
class InboxRepository final {
public:
    // `pageRows`: the rows one read asks for; the friend requests and comparison invites page until
    // a short page, so that a backend's row cap hides none.
    explicit InboxRepository(std::shared_ptr<BackendClient> backend, Clock& clock = Clock::system(),
                             int pageRows = MessagesRepository::kDefaultPageRows);

    // Pending friend requests (newest first), the 50 newest messages to the member, pending vault
    // comparison invites (newest first) and up to 50 enabled care reminders due today (UTC) or
    // earlier (soonest first), in that order. With `markRead` the member's alerts_seen_at is
    // stamped too.
    [[nodiscard]] QCoro::Task<std::vector<ActivityItem>> activity(bool markRead = true);
    // The four counters behind the inbox badge.
    [[nodiscard]] QCoro::Task<InboxCounts> counts();

    // The writes touch only messages the member received (`recipient_id`), whatever the backend's
    // rules; times are UTC with microseconds.
    // read_at of message `id` set to now (`read`) or cleared.
    [[nodiscard]] QCoro::Task<void> setMessageRead(QString id, bool read);
    // read_at set to now on every unread message of the member.
    [[nodiscard]] QCoro::Task<void> markAllRead();
    // Only a message outside conversations: a conversation's message is the other member's too.
    [[nodiscard]] QCoro::Task<void> deleteMessage(QString id);
    // Every message of the member outside conversations.
    [[nodiscard]] QCoro::Task<void> deleteAll();

private:
    [[nodiscard]] QCoro::Task<Json> messages(QString member);

    std::shared_ptr<BackendClient> m_backend;
    Clock* m_clock;
    int m_pageRows;
};

extern const Provider<std::shared_ptr<InboxRepository>> inboxRepositoryProvider;

// The signed-in member's counters, read again for a new member; all zero without asking the
// backend when nobody is signed in.
extern const FutureProvider<InboxCounts> inboxCountsProvider;

// The member's inbox list, read again for a new member; each load marks the inbox seen.
extern const FutureProvider<std::vector<ActivityItem>> inboxActivityProvider;

} // namespace dadav
