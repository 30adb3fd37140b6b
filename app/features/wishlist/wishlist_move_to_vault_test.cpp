// SPDX-License-Identifier: GPL-3.0-or-later
// Move to Vault without a window: offline, a failed insert, and a failed delete whose retry only
// deletes again.
#include "core/errors/errors.h"
#include "core/platform/haptics.h"
#include "features/wishlist/wishlist_move_to_vault.h"
#include "features/wishlist/wishlist_repository.h"
#include "features/wishlist/wishlist_test_fixture.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Runs moves to completion with runTask against a repository on a scripted backend, while the
// vault's insert is a coroutine of the fixture. The fixture counts inserts and hook calls, and the
// requests to this path show whether a delete was sent. Together they tell how far each move got
// before it ended.
const QString kMoveItems = QStringLiteral("/rest/v1/wishlist_items");

class WishlistMoveToVaultTest : public ::testing::Test {
protected:
    // Records the knife as it arrived, before the failure switch is looked at. The id follows the
    // call count, so the first insert gives v1 and a second would give v2; seeing v1 after a retry
    // therefore shows which insert it came from.
    QCoro::Task<Knife> insert(Knife knife) {
        ++inserts;
        inserted = knife;
        if (insertFails)
            throw std::runtime_error("vault write refused");
        knife.id = QStringLiteral("v") + QString::number(inserts);
        co_return knife;
    }
    // The callbacks capture the fixture by pointer, so the mover must not outlive the test body.
    WishlistMoveToVault mover() {
        return WishlistMoveToVault(repository, [this](Knife knife) { return insert(std::move(knife)); },
                                   haptics,
                                   {.isOnline = [this] { return online; },
                                    .vaultChanged = [this] { ++vaultChanged; },
                                    .listsChanged = [this] { ++listsChanged; }});
    }
    // Each call builds an equal item with id i1, so a retry looks up the same remembered entry.
    static WishlistItem wanted() {
        return WishlistItem::fromJson(parseJson(std::string_view(
            R"({"id":"i1","list_id":"l1","brand":"Benchmade","model":"Bugout","target_price":120,
                "source_url":"https://shop.example/bugout"})")));
    }

    // Declared first, since members are initialised in order and the next ones take its clock and
    // client.
    test::ScriptedBackend backend{{.member = QStringLiteral("11111111-1111-4111-8111-111111111111")}};
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(backend.clock);
    test::WishlistFixture f{backend.client, backend.clock};
    // The deleter does nothing because the fixture f goes on owning the repository; this pointer
    // only gives the mover the type it expects.
    std::shared_ptr<WishlistRepository> repository{f.repo.get(), [](WishlistRepository*) {}};
    bool online = true;
    bool insertFails = false;
    int inserts = 0;
    int vaultChanged = 0;
    int listsChanged = 0;
    Knife inserted;
};

TEST_F(WishlistMoveToVaultTest, OfflineSendsNothing) {
    online = false;
    auto move = mover();
    const WishlistMoveOutcome outcome = runTask(move.move(wanted()));
    EXPECT_EQ(outcome.kind, WishlistMoveOutcome::Kind::Offline);
    EXPECT_EQ(outcome.message, QStringLiteral("Connect to move this item to Vault."));
    EXPECT_EQ(inserts, 0);
    EXPECT_TRUE(backend.server.requestsTo(kMoveItems).isEmpty());
    // The connection is checked before the flag is set, so an offline attempt leaves the mover
    // ready for another.
    EXPECT_FALSE(move.converting());
}

TEST_F(WishlistMoveToVaultTest, AFailedInsertChangesNothing) {
    insertFails = true;
    auto move = mover();
    const WishlistMoveOutcome outcome = runTask(move.move(wanted()));
    EXPECT_EQ(outcome.kind, WishlistMoveOutcome::Kind::Failed);
    EXPECT_EQ(outcome.message, QStringLiteral("Move failed: vault write refused"));
    EXPECT_TRUE(backend.server.requestsTo(kMoveItems).isEmpty());
    // The insert threw before an id could be stored, so a retry would insert again.
    EXPECT_EQ(move.insertedFor(QStringLiteral("i1")), std::nullopt);
    EXPECT_EQ(vaultChanged, 0);
    EXPECT_FALSE(move.converting());
}

TEST_F(WishlistMoveToVaultTest, ARetryAfterAFailedDeleteOnlyDeletesAgain) {
    // The first delete answers 500 and the next one 200, which places the failure after the insert
    // has succeeded.
    backend.server.onceThen("DELETE", kMoveItems, ScriptedResponse::json(500, R"({"message":"timeout"})"));
    backend.server.on("DELETE", kMoveItems, ScriptedResponse::json(200, R"([{"id":"i1","list_id":"l1"}])"));
    auto move = mover();
    const WishlistMoveOutcome failed = runTask(move.move(wanted()));
    EXPECT_EQ(failed.kind, WishlistMoveOutcome::Kind::Failed);
    EXPECT_TRUE(failed.message.startsWith(QStringLiteral("Move failed: ")));
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(vaultChanged, 1) << "the collection item exists";
    EXPECT_EQ(listsChanged, 0);
    EXPECT_EQ(move.insertedFor(QStringLiteral("i1")), QStringLiteral("v1"));
    // The note is made by toKnife: the price 120 appears as $120, followed by the source.
    EXPECT_EQ(inserted.notes,
              QStringLiteral("From wishlist \u2014 target $120 \u00B7 source: https://shop.example/bugout"));

    const WishlistMoveOutcome moved = runTask(move.move(wanted()));
    EXPECT_EQ(moved.kind, WishlistMoveOutcome::Kind::Moved);
    EXPECT_EQ(moved.vaultId, QStringLiteral("v1"));
    EXPECT_EQ(inserts, 1) << "no second collection item";
    EXPECT_EQ(vaultChanged, 1);
    EXPECT_EQ(listsChanged, 1);
    // One request per attempt, both of them deletes, as the insert never goes through this
    // backend.
    EXPECT_EQ(backend.server.requestsTo(kMoveItems).size(), 2);
    EXPECT_TRUE(move.converting()) << "the screen is left for the new item";
    EXPECT_EQ(runTask(move.move(wanted())).kind, WishlistMoveOutcome::Kind::Busy);
}

} // namespace
} // namespace dadav
