// SPDX-License-Identifier: GPL-3.0-or-later
// Two studios of one member on one board, against the running local backend: each follows the
// other's placements and structural writes through the board's channel; another member's studio
// sees none of it.
#include "features/live/tier_studio_controller.h"

#include "core/backend/backend_client.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

std::unique_ptr<TierStudioController> studioOf(const std::shared_ptr<BackendClient>& client) {
    auto repository = std::make_shared<SupabaseTierRepository>(client, test::DevstackMembers::api(client));
    return std::make_unique<TierStudioController>(repository);
}

bool waitFor(const std::function<bool()>& done) {
    return test::processEventsUntil(done, std::chrono::seconds(10));
}

TEST(TierStudioE2e, TwoStudiosFollowEachOtherThroughTheRelay) {
    test::DevstackMembers members;
    if (!members.available())
        GTEST_FAIL() << test::DevstackMembers::missingText();
    const std::shared_ptr<BackendClient> first = members.signIn("tierstudio");
    const std::shared_ptr<BackendClient> second = members.signInAs(*first->auth().currentUser()->email);
    SupabaseTierRepository setup(first, test::DevstackMembers::api(first));
    std::vector<TierItem> pieces;
    for (int i = 0; i < 3; ++i)
        pieces.push_back({QStringLiteral("p%1").arg(i),
                          {},
                          QStringLiteral("https://img.example/%1.png").arg(i),
                          {},
                          std::nullopt,
                          i});
    const TierListRow board = runTask(setup.createBoard(
        QStringLiteral("Shared"), tierPreset(QStringLiteral("classic"))->tiers, pieces, {}));

    auto a = studioOf(first);
    auto b = studioOf(second);
    runTask(a->load());
    runTask(b->load());
    ASSERT_EQ(a->activeId(), board.id);
    ASSERT_EQ(b->activeId(), board.id);
    ASSERT_TRUE(waitFor([&] { return a->channelOpen() && b->channelOpen(); }));

    // A placement on one screen reaches the other as a "place" event with the new version.
    runTask(a->place(QStringLiteral("p1"), 0, 0));
    EXPECT_EQ(a->message(), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return b->active()->updatedAt == a->active()->updatedAt; }));
    EXPECT_EQ(b->active()->items, a->active()->items);
    EXPECT_EQ(b->active()->items[1].tier, 0);

    // A structural write on the other screen comes back as a "board" event.
    b->deleteRow(0);
    ASSERT_TRUE(waitFor([&] { return a->active()->tiers.size() == 5; }));
    ASSERT_TRUE(waitFor([&] { return !b->saving() && a->active()->updatedAt == b->active()->updatedAt; }));
    EXPECT_EQ(a->active()->items, b->active()->items);
    EXPECT_EQ(a->active()->items[1].tier, std::nullopt); // the removed row's piece went to the tray

    // Both move from the same version at once: the first writer wins, the other is refreshed to the
    // server's pieces, and the two screens end on one board.
    auto fromA = a->place(QStringLiteral("p0"), 1, 0);
    auto fromB = b->place(QStringLiteral("p2"), 2, 0);
    runTask(std::move(fromA));
    runTask(std::move(fromB));
    ASSERT_TRUE(waitFor([&] {
        return a->active()->updatedAt == b->active()->updatedAt && a->active()->items == b->active()->items;
    }));
    EXPECT_FALSE(a->message() == kTierConflict && b->message() == kTierConflict);
    const auto stored = runTask(setup.publicBoard(board.shareToken));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->items, a->active()->items);

    // Another member's studio has no boards and opens no channel.
    auto other = studioOf(members.signIn("tierstudio"));
    runTask(other->load());
    EXPECT_TRUE(other->boards().empty());
    EXPECT_FALSE(other->channelOpen());

    a->dispose();
    b->dispose();
    other->dispose();
}

} // namespace
} // namespace dadav
