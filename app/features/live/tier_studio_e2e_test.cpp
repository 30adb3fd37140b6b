// SPDX-License-Identifier: GPL-3.0-or-later
// The studio against the running local backend: two studios of one member on one board follow
// each other's placements and structural writes through the board's channel, and another member's
// studio sees none of it; room voting opens and closes, and tallies, reveals and resets come back
// through the tally read; uploaded photos are stored in the member's "tiers" folder.
#include "features/live/tier_studio_controller.h"

#include "core/backend/backend_client.h"
#include "core/backend/storage_bucket.h"
#include "features/live/studio_image.h"
#include "features/live/tier_votes.h"
#include "testing/devstack_members.h"
#include "testing/encoded_image.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <QImage>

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

// Ballots as the audience page casts them: (piece, row) per voter, with the piece's photo then.
void castVotes(const TierListRow& board, const std::vector<std::pair<QString, int>>& votes,
               const QString& photoOf = {}) {
    int voter = 0;
    for (const auto& [item, row] : votes) {
        const QString photo =
            photoOf.isEmpty() ? QStringLiteral("https://img.example/%1.png").arg(item.mid(1)) : photoOf;
        test::DevstackMembers::runAsSuperuser(
            "insert into public.live_tier_votes (list_id, item_id, voter, tier, item_image) "
            "values ($1::uuid, $2, $3, $4::integer, $5)",
            {board.id.toUtf8(), item.toUtf8(),
             QByteArray("voter-") + QByteArray::number(++voter) + item.toUtf8(), QByteArray::number(row),
             photo.toUtf8()});
    }
}

TEST(TierStudioE2e, RoomVotingOpensTalliesRevealsAndResets) {
    test::DevstackMembers members;
    if (!members.available())
        GTEST_FAIL() << test::DevstackMembers::missingText();
    const std::shared_ptr<BackendClient> member = members.signIn("tiervotes");
    SupabaseTierRepository setup(member, test::DevstackMembers::api(member));
    std::vector<TierItem> pieces;
    for (int i = 0; i < 2; ++i)
        pieces.push_back({QStringLiteral("p%1").arg(i),
                          {},
                          QStringLiteral("https://img.example/%1.png").arg(i),
                          {},
                          std::nullopt,
                          i});
    const TierListRow board = runTask(
        setup.createBoard(QStringLiteral("Votes"), tierPreset(QStringLiteral("classic"))->tiers, pieces, {}));
    auto studio = studioOf(member);
    runTask(studio->load());
    ASSERT_TRUE(waitFor([&] { return studio->voting().has_value(); }));
    EXPECT_FALSE(studio->voting()->enabled);

    runTask(studio->setVotingEnabled(true));
    EXPECT_EQ(studio->voteError(), std::nullopt);
    ASSERT_TRUE(studio->voting());
    EXPECT_TRUE(studio->voting()->enabled);

    castVotes(board, {{QStringLiteral("p0"), 0}, {QStringLiteral("p0"), 0}, {QStringLiteral("p0"), 2}});
    castVotes(board, {{QStringLiteral("p1"), 1}}, QStringLiteral("https://img.example/older.png"));
    runTask(studio->refreshVotes());
    const TierVoteAggregate* p0 = studio->voting()->aggregate(QStringLiteral("p0"));
    ASSERT_NE(p0, nullptr);
    EXPECT_EQ(p0->total, 3);
    EXPECT_EQ(p0->counts[0], 2);
    EXPECT_EQ(p0->counts[2], 1);
    EXPECT_EQ(p0->winners, std::vector<int>{0});
    EXPECT_FALSE(studio->hasReveals());

    runTask(studio->revealTile(QStringLiteral("p0")));
    EXPECT_EQ(studio->voteError(), std::nullopt);
    EXPECT_TRUE(studio->hasReveals());
    EXPECT_TRUE(studio->voting()->aggregate(QStringLiteral("p0"))->revealed);
    EXPECT_TRUE(studio->imageUrl().endsWith(QStringLiteral("/image?room=1")));

    // p1's ballots were cast on another photo: the reveal is refused.
    runTask(studio->revealTile(QStringLiteral("p1")));
    EXPECT_EQ(studio->voteError(), kTierVoteStale);
    EXPECT_FALSE(studio->voting()->aggregate(QStringLiteral("p1"))->revealed);

    runTask(studio->resetPiece(QStringLiteral("p0")));
    EXPECT_FALSE(studio->hasReveals());
    EXPECT_EQ(studio->voting()->aggregate(QStringLiteral("p0"))->total, 0);
    EXPECT_EQ(studio->voting()->aggregate(QStringLiteral("p1"))->total, 1);
    runTask(studio->resetAllVotes());
    EXPECT_EQ(studio->voting()->aggregate(QStringLiteral("p1"))->total, 0);

    runTask(studio->setVotingEnabled(false));
    EXPECT_FALSE(studio->voting()->enabled);
    EXPECT_EQ(studio->voteBusy(), QString());
    studio->dispose();
}

TEST(TierStudioE2e, UploadedPhotosAreStoredInTheMembersTiersFolder) {
    test::DevstackMembers members;
    if (!members.available())
        GTEST_FAIL() << test::DevstackMembers::missingText();
    const std::shared_ptr<BackendClient> member = members.signIn("tierpieces");
    SupabaseTierRepository setup(member, test::DevstackMembers::api(member));
    const TierListRow board = runTask(
        setup.createBoard(QStringLiteral("Photos"), tierPreset(QStringLiteral("classic"))->tiers, {}, {}));
    auto studio = studioOf(member);
    runTask(studio->load());
    ASSERT_EQ(studio->activeId(), board.id);

    std::vector<TierUploadFile> files{{QStringLiteral("/home/ava/Pictures/wide_shot.jpg"),
                                       test::filledImage(QSize(2400, 1200), Qt::red, "JPEG")},
                                      {QStringLiteral("junk.jpg"), QByteArray("not a picture")}};
    runTask(studio->uploadPieces(std::move(files), QString()));
    EXPECT_EQ(studio->message(),
              QStringLiteral("Added 1 of 2. Skipped: junk.jpg (This image could not be read.)."));
    EXPECT_FALSE(studio->uploading());

    // The photo is stored as a PNG of at most 1600 pixels in the member's "tiers" folder. (The
    // local backend's addresses are http, which a board's pieces never hold, so the piece itself
    // does not survive the write's answer here; the unit tests follow it.)
    const QString uid = member->auth().currentUser()->id;
    StorageBucket bucket = member->storage(kStudioImageBucket);
    const Json listed = runTask(bucket.list(uid + QStringLiteral("/tiers")));
    ASSERT_TRUE(listed.is_array());
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    const QString name = QString::fromStdString(listed[0]["name"].get<std::string>());
    EXPECT_TRUE(name.endsWith(QStringLiteral(".png")));
    const QImage read =
        QImage::fromData(runTask(bucket.download(uid + QStringLiteral("/tiers/") + name)), "PNG");
    EXPECT_EQ(read.size(), QSize(1600, 800));
    studio->dispose();
}

} // namespace
} // namespace dadav
