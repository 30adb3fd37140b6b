// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/inbox/app_badge.h"

#include "core/backend/session_providers.h"
#include "core/state/provider_container.h"
#include "features/inbox/inbox_repository.h"
#include "features/messages/messages_providers.h"
#include "testing/held_answers.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace dadav {
namespace {

using namespace std::chrono_literals;

// The badge over two held inputs that the test answers, fails or reloads.
struct Badge {
    // The overrides capture `this`, so a Badge must stay at the address where it was built. The
    // unread conversation count is not overridden, so it is worked out from the held
    // conversations. The listener keeps the badge provider in use between reads.
    explicit Badge(bool signedIn = true)
        : container({
              overrideWith(isSignedInProvider, [signedIn](Ref&) { return signedIn; }),
              overrideWith(inboxCountsProvider, [this](Ref&) { return test::answerOf(counts.hold()); }),
              overrideWith(conversationsProvider,
                           [this](Ref&) { return test::answerOf(conversations.hold()); }),
          }) {
        listener = container.listen(appBadgeCountProvider, [](const auto&, const auto&) {});
    }
    [[nodiscard]] std::optional<int> value() { return container.read(appBadgeCountProvider); }
    void settle() {
        // The condition never holds, so events are processed for the full 20 ms. That leaves time
        // for a wrong value to appear as well as for the right one.
        test::processEventsUntil([] { return false; }, 20ms);
    }

    // Both held inputs are declared before the container because its overrides use them. Members
    // are destroyed in reverse order, so the listener and the container go first.
    test::HeldAnswers<InboxCounts> counts;
    test::HeldAnswers<std::vector<Conversation>> conversations;
    ProviderContainer container;
    ProviderListener listener;
};

std::vector<Conversation> conversationsWithUnread(int unread, int read) {
    std::vector<Conversation> list;
    // The first `unread` rows are the unread ones: with 3 and 2, ids 0 to 2 are unread and 3 and 4
    // are read.
    for (int i = 0; i < unread + read; ++i)
        list.push_back({.id = QString::number(i), .unread = i < unread});
    return list;
}

TEST(AppBadge, SumsTheFourCountersAndTheUnreadConversations) {
    Badge badge;
    badge.settle();
    EXPECT_EQ(badge.value(), std::nullopt) << "both loading";
    badge.counts.complete({.messages = 1, .maintenanceDue = 2});
    badge.settle();
    EXPECT_EQ(badge.value(), std::nullopt) << "the conversations still loading";
    badge.conversations.complete(conversationsWithUnread(3, 2));
    badge.settle();
    // 1 message and 2 due reminders make 3, and the 3 unread conversations bring it to 6; the 2
    // read ones add nothing.
    EXPECT_EQ(badge.value(), 6);

    const struct {
        const char* name;
        bool reloadCounts;
        bool fail;
    } cases[] = {
        {"counts reloading", true, false},
        {"counts failed", true, true},
        {"conversations reloading", false, false},
        {"conversations failed", false, true},
    };
    // The cases share one badge, so each must leave it loaded at 6 for the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reload = [&] {
            if (c.reloadCounts)
                badge.container.invalidate(inboxCountsProvider);
            else
                badge.container.invalidate(conversationsProvider);
            badge.settle();
        };
        reload();
        EXPECT_EQ(badge.value(), std::nullopt) << "no stale number while it reloads";
        if (c.fail) {
            const auto error = std::make_exception_ptr(std::runtime_error("down"));
            c.reloadCounts ? badge.counts.fail(error) : badge.conversations.fail(error);
            badge.settle();
            EXPECT_EQ(badge.value(), std::nullopt);
            // The failure used up the held answer, so a new load has to start before complete()
            // has one to answer.
            reload();
        }
        c.reloadCounts ? badge.counts.complete({.messages = 1, .maintenanceDue = 2})
                       : badge.conversations.complete(conversationsWithUnread(3, 0));
        badge.settle();
        EXPECT_EQ(badge.value(), 6);
    }
}

TEST(AppBadge, IsZeroSignedOut) {
    Badge badge(false);
    // Neither input is answered here, so the 0 can't depend on them.
    badge.settle();
    EXPECT_EQ(badge.value(), 0);
}

} // namespace
} // namespace dadav
