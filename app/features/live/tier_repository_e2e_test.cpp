// SPDX-License-Identifier: GPL-3.0-or-later
// The tier repository against the running local backend: the member's boards and their limits,
// placements checked against the version, the public reads, publishing, another member's refusal
// and the board channel's relay.
#include "features/live/tier_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/backend/session_store.h"
#include "features/live/studio_image.h"
#include "features/live/tier_edits.h"
#include "features/live/tier_events.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace dadav {
namespace {

using test::runTask;

const QRegularExpression
    kVersionForm(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{6}Z$"));

// The client is kept beside the repository so that a test can go to the tables directly, or read
// the signed-in user's id, under the same session the repository uses.
struct Member {
    std::shared_ptr<BackendClient> client;
    std::shared_ptr<SupabaseTierRepository> repository;
};

// Each call gives a member of its own even for the same name: two calls with "tiers" in one test
// yield two users who don't see each other's boards.
Member member(test::DevstackMembers& members, const char* who) {
    Member m;
    m.client = members.signIn(who);
    m.repository = std::make_shared<SupabaseTierRepository>(m.client, test::DevstackMembers::api(m.client));
    return m;
}

// Ids count up from p0 and each order equals the index, all in one row or, by default, in the
// tray: pieces(3, 1) puts p0, p1 and p2 in row 1 with orders 0, 1 and 2.
std::vector<TierItem> pieces(int n, std::optional<int> tier = std::nullopt) {
    std::vector<TierItem> out;
    for (int i = 0; i < n; ++i)
        out.push_back({QStringLiteral("p%1").arg(i),
                       {},
                       QStringLiteral("https://img.example/%1.png").arg(i),
                       QStringLiteral("Piece %1").arg(i),
                       tier,
                       i});
    return out;
}

// The reference points into what tierPreset returns, so the preset has to exist and outlive the
// call.
const std::vector<TierDef>& classicRows() {
    return tierPreset(QStringLiteral("classic"))->tiers;
}

// E is named by the caller and T follows from the task. An exception of another type isn't caught
// here and fails the test, and a task that succeeds gives "no failure", which holds none of the
// expected sentences.
template <typename E, typename T>
QString failureOf(QCoro::Task<T> task) {
    try {
        (void)runTask(std::move(task));
    } catch (const E& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("no failure");
}

// GoogleTest builds a new fixture for each test, so sign-ins aren't shared between tests, and a
// test begins with members who own no boards.
class TierRepositoryE2e : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing backend is a failure, not a skip. Because it is a fatal failure inside SetUp,
        // GoogleTest doesn't run the test body.
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
    }
    test::DevstackMembers members;
};

TEST_F(TierRepositoryE2e, BoardsAreListedCreatedUpdatedAndDeletedWithinTheirLimits) {
    Member ava = member(members, "tiers");
    EXPECT_TRUE(runTask(ava.repository->listBoards()).empty());

    const TierListRow first = runTask(
        ava.repository->createBoard(QStringLiteral("First"), classicRows(), pieces(2), TierListConfig{}));
    EXPECT_FALSE(first.id.isEmpty());
    EXPECT_TRUE(presentationTokenIsValid(first.shareToken));
    EXPECT_EQ(first.viewToken.size(), 32);
    // Were the two tokens equal, whoever holds the share link's token would also hold the view
    // token, which a signed-out read leaves empty.
    EXPECT_NE(first.viewToken, first.shareToken);
    EXPECT_TRUE(kVersionForm.match(first.updatedAt).hasMatch()) << first.updatedAt.toStdString();
    EXPECT_EQ(first.items.size(), 2u);
    const TierListRow second =
        runTask(ava.repository->createBoard(QStringLiteral("Second"), classicRows(), {},
                                            TierListConfig{.boardStyle = QStringLiteral("broadcast")}));
    EXPECT_FALSE(second.config.classic());
    const auto listed = runTask(ava.repository->listBoards());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, second.id); // most recently updated first

    // A field save answers only the new version; a structural one the stored rows and pieces.
    const TierSaveResult titled =
        runTask(ava.repository->updateBoard(first.id, Json{{"title", "Renamed"}}, false));
    // The older version goes first and the candidate second. The checks form a chain: creation,
    // then the title save, then the structural save, each newer than the one before.
    EXPECT_TRUE(isNewerTierVersion(first.updatedAt, titled.updatedAt));
    EXPECT_FALSE(titled.tiers);
    // The three pieces in row 1 replace the two tray pieces the board was created with; the write
    // carries no title, so the new name has to survive it.
    Json structure{{"tiers", tiersToJson(classicRows())}, {"items", itemsToJson(pieces(3, 1))}};
    const TierSaveResult stored = runTask(ava.repository->updateBoard(first.id, structure, true));
    EXPECT_TRUE(isNewerTierVersion(titled.updatedAt, stored.updatedAt));
    ASSERT_TRUE(stored.items);
    EXPECT_EQ(stored.items->size(), 3u);
    EXPECT_EQ((*stored.items)[2].tier, 1);
    // "First" was created before "Second" but has been saved since, so it now leads the list.
    EXPECT_EQ(runTask(ava.repository->listBoards())[0].title, QStringLiteral("Renamed"));

    // Each limit's refusal gives its own sentence.
    Json thirteen = Json::array();
    for (int i = 0; i < 13; ++i)
        thirteen.push_back(TierDef{QStringLiteral("R"), QStringLiteral("#fff")}.toJson());
    // Each value is one past its limit: 81 characters against 80, 13 rows against 12 and 301
    // pieces against 300.
    const std::pair<Json, QString> refusals[] = {
        {Json{{"title", std::string(81, 't')}}, QStringLiteral("80 characters max")},
        {Json{{"tiers", thirteen}}, QStringLiteral("limit 12")},
        {Json{{"items", itemsToJson(pieces(301))}}, QStringLiteral("limit 300")},
    };
    for (const auto& [changes, sentence] : refusals) {
        // The sentence is chosen from the message text alone, so the backend's real refusals are
        // fed in here; a renamed constraint would show up as a missing sentence.
        const QString message =
            failureOf<PostgrestException>(ava.repository->updateBoard(first.id, changes, false));
        EXPECT_TRUE(friendlySaveError(message).contains(sentence)) << message.toStdString();
    }

    runTask(ava.repository->deleteBoard(second.id));
    const auto left = runTask(ava.repository->listBoards());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, first.id);
}

TEST_F(TierRepositoryE2e, PlacementsAreCheckedAgainstTheVersion) {
    Member ava = member(members, "tiers");
    std::vector<TierItem> items = pieces(3);
    // p0 is alone in row 0 while p1 and p2 stay in the tray, which fixes the slot the clamp below
    // has to give.
    items[0].tier = 0;
    items[0].order = 0;
    const TierListRow board =
        runTask(ava.repository->createBoard(QStringLiteral("Place"), classicRows(), items, TierListConfig{}));

    // Accepted: the server clamps the slot and the version moves.
    const auto accepted =
        runTask(ava.repository->placeItem(board.shareToken, QStringLiteral("p2"), 0, 9, board.updatedAt, 6));
    ASSERT_TRUE(accepted);
    const auto* ok = std::get_if<TierPlacementAccepted>(&*accepted);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->tier, 0);
    // Row 0 holds one piece, so the requested slot 9 becomes 1, directly after p0.
    EXPECT_EQ(ok->index, 1);
    EXPECT_TRUE(isNewerTierVersion(board.updatedAt, ok->version));
    EXPECT_TRUE(kVersionForm.match(ok->version).hasMatch());
    // The app's own move gets the same unclamped 9, so the comparison below covers the clamping
    // and the renumbering on both sides.
    const std::vector<TierItem> local = placeItem(items, QStringLiteral("p2"), 0, 9);
    const auto stored = runTask(ava.repository->publicBoard(board.shareToken));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->items, local); // the server moves as the app does
    EXPECT_EQ(stored->updatedAt, ok->version);
    EXPECT_EQ(runTask(ava.repository->publicVersion(board.shareToken)), ok->version);

    // A version older than the board's is stale: nothing moves.
    const auto stale =
        runTask(ava.repository->placeItem(board.shareToken, QStringLiteral("p1"), 1, 0, board.updatedAt, 6));
    ASSERT_TRUE(stale);
    const auto* conflict = std::get_if<TierPlacementConflict>(&*stale);
    ASSERT_NE(conflict, nullptr);
    // The conflict reports the version left by the accepted move. The tray placement below passes
    // that same version and is accepted, so the refused call didn't advance it.
    EXPECT_EQ(conflict->version, ok->version);
    EXPECT_EQ(conflict->items, local);

    // To the tray: a row past the board counts as the tray.
    const auto tray =
        runTask(ava.repository->placeItem(board.shareToken, QStringLiteral("p0"), 40, 0, ok->version, 6));
    ASSERT_TRUE(tray);
    // std::get throws if the reply is a conflict, so this line also checks that the placement was
    // accepted.
    EXPECT_EQ(std::get<TierPlacementAccepted>(*tray).tier, std::nullopt);
}

TEST_F(TierRepositoryE2e, SignedOutReadersSeeThePublicBoardAndFollowItsChannel) {
    Member ava = member(members, "tiers");
    const TierListRow board = runTask(
        ava.repository->createBoard(QStringLiteral("Public"), classicRows(), pieces(1), TierListConfig{}));

    InMemorySessionStore store;
    auto signedOut = std::make_shared<BackendClient>(members.config(), store);
    // The session store is empty, so the client comes up without a member. The board exists by
    // now, yet listBoards has to stay empty for this visitor.
    runTask(signedOut->auth().initialize());
    SupabaseTierRepository visitor(signedOut, test::DevstackMembers::api(signedOut));
    EXPECT_TRUE(runTask(visitor.listBoards()).empty());
    const auto seen = runTask(visitor.publicBoard(board.shareToken));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->title, QStringLiteral("Public"));
    // The public read carries no board id, which updateBoard, deleteBoard and publish all need.
    EXPECT_EQ(seen->id, QString());
    EXPECT_EQ(seen->viewToken, QString()); // the audience token stays with the owner
    EXPECT_EQ(runTask(visitor.publicVersion(board.shareToken)), board.updatedAt);
    EXPECT_FALSE(runTask(visitor.publicBoard(QString(32, u'0'))));
    EXPECT_EQ(runTask(visitor.publicVersion(QString(32, u'0'))), std::nullopt);
    // Tallies can be read without signing in, and a state comes back although this test never
    // switches voting on.
    EXPECT_TRUE(runTask(visitor.voteTallies(board.shareToken, {QStringLiteral("p0")}, 6)));

    // A signed-out joiner of "tier:<token>" receives the owner's announcements, unwrapped.
    std::vector<std::pair<QString, Json>> received;
    auto listening =
        runTask(visitor.openChannel(board.shareToken, [&](const QString& event, const Json& payload) {
            // The handler writes to a local by reference, so that vector is declared ahead of the
            // channel and outlives it.
            received.emplace_back(event, payload);
        }));
    // The listener was opened first, so it is on the topic before anything is sent. The sender's
    // own handler ignores what it gets.
    auto sending = runTask(ava.repository->openChannel(board.shareToken, [](const QString&, const Json&) {}));
    const TierPlaceEvent place{board.updatedAt, 1, QStringLiteral("p0"), 2, 0};
    sending->send(kTierPlaceEvent, place.toJson());
    ASSERT_TRUE(test::processEventsUntil([&] { return !received.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(received[0].first, kTierPlaceEvent);
    EXPECT_EQ(received[0].second, place.toJson());
    listening->close();
    sending->send(kTierPlaceEvent, place.toJson());
    // The condition never holds, so events are processed for the full 300 ms. That gives a second
    // message time to arrive, and the count staying at 1 then shows that close() ended delivery.
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(TierRepositoryE2e, AnotherMembersBoardCanBeNeitherReadNorWritten) {
    Member ava = member(members, "tiers");
    Member ben = member(members, "tiers");
    const TierListRow board = runTask(
        ava.repository->createBoard(QStringLiteral("Mine"), classicRows(), pieces(2), TierListConfig{}));

    EXPECT_TRUE(runTask(ben.repository->listBoards()).empty());
    // This asks the table itself, past the repository's own filter by member. Row-level rules hide
    // the row, so the answer is empty and not an error.
    const auto read = runTask(ben.client->from(QStringLiteral("live_tier_lists"))
                                  .select()
                                  .eq(QStringLiteral("id"), board.id)
                                  .execute());
    EXPECT_TRUE(read.data.empty());
    EXPECT_THROW(runTask(ben.repository->updateBoard(board.id, Json{{"title", "Taken"}}, false)),
                 PostgrestException);
    // Ben passes the right share token and the current version, so neither an unknown board nor a
    // stale version can explain the refusal: it has to rest on who he is.
    EXPECT_THROW(
        runTask(ben.repository->placeItem(board.shareToken, QStringLiteral("p0"), 0, 0, board.updatedAt, 6)),
        PostgrestException);
    EXPECT_THROW(runTask(ben.repository->setVoting(board.shareToken, true)), PostgrestException);
    // Deleting a board he can't reach raises nothing, so the proof is Ava's list below, which
    // still holds it.
    runTask(ben.repository->deleteBoard(board.id));
    // Publishing goes through the app's API and not the database client, hence the other exception
    // type.
    EXPECT_THROW((void)runTask(ben.repository->publish(board.id, false)), ApiException);

    const auto still = runTask(ava.repository->listBoards());
    ASSERT_EQ(still.size(), 1u);
    EXPECT_EQ(still[0].title, QStringLiteral("Mine"));
    // An unchanged version shows that none of Ben's attempts wrote to the row, not even one that
    // left the title alone.
    EXPECT_EQ(still[0].updatedAt, board.updatedAt);

    // The owner publishes and gets a slug; a member's insert can't choose the owner or the tokens.
    const QString slug = runTask(ava.repository->publish(board.id, true));
    // Only the part made from the title "Mine" is checked; what follows the hyphen is left open.
    EXPECT_TRUE(slug.startsWith(QStringLiteral("mine-"))) << slug.toStdString();
    Json forged{{"title", "Forged"},
                {"user_id", ava.client->auth().currentUser()->id.toStdString()},
                {"share_token", board.shareToken.toStdString()}};
    // The insert goes straight to the table because createBoard has no parameter for an owner or a
    // token. It succeeds, but the stored row has Ben as owner and a token that isn't Ava's.
    const auto made = runTask(ben.client->from(QStringLiteral("live_tier_lists"))
                                  .insert(forged)
                                  .select(QStringLiteral("user_id,share_token"))
                                  .single()
                                  .execute());
    EXPECT_EQ(made.data["user_id"], ben.client->auth().currentUser()->id.toStdString());
    EXPECT_NE(made.data["share_token"], board.shareToken.toStdString());
}

TEST_F(TierRepositoryE2e, AStoredRowIsCleanedWhenItLoads) {
    Member ava = member(members, "tiers");
    const TierListRow board =
        runTask(ava.repository->createBoard(QStringLiteral("Raw"), {}, {}, TierListConfig{}));
    Json rows = Json::array();
    // Rows R0 to R12 make 13, one more than a loaded board keeps.
    for (int i = 0; i < 13; ++i)
        rows.push_back({{"label", "R" + std::to_string(i)}, {"color", "#abc"}});
    // The first piece has a plain http image and is dropped on load. The second has https and
    // stays, though its order is written as 1.0.
    const Json items =
        Json::array({{{"id", "plain"}, {"imageUrl", "http://img.example/a.png"}, {"tier", 0}, {"order", 0}},
                     {{"id", "ok"}, {"imageUrl", "https://img.example/b.png"}, {"tier", 2}, {"order", 1.0}}});
    // Written past the checks' reach, as an old row may be.
    test::DevstackMembers::runAsSuperuser(
        "alter table public.live_tier_lists drop constraint live_tier_lists_tiers_check");
    // The order of the three statements matters: with the constraint still in place this update
    // would be refused for its 13 rows.
    test::DevstackMembers::runAsSuperuser(
        "update public.live_tier_lists set tiers = $1::jsonb, items = $2::jsonb "
        "where id = $3::uuid",
        {QByteArray::fromStdString(rows.dump()), QByteArray::fromStdString(items.dump()), board.id.toUtf8()});
    // "not valid" puts the constraint back without checking stored rows; a plain add would fail on
    // the 13-row board. New writes are checked again, and the three-row update below fits.
    test::DevstackMembers::runAsSuperuser(
        "alter table public.live_tier_lists add constraint live_tier_lists_tiers_check check "
        "(jsonb_typeof(tiers) = 'array' and jsonb_array_length(tiers) <= 12) not valid");
    const auto loaded = runTask(ava.repository->listBoards());
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].tiers.size(), 12u);
    ASSERT_EQ(loaded[0].items.size(), 1u);
    EXPECT_EQ(loaded[0].items[0].id, QStringLiteral("ok"));

    // A piece in row 5 of a 3-row board lies in the tray.
    const Json three = Json::array({rows[0], rows[1], rows[2]});
    const Json beyond =
        Json::array({{{"id", "far"}, {"imageUrl", "https://img.example/c.png"}, {"tier", 5}, {"order", 0}}});
    (void)runTask(ava.repository->updateBoard(board.id, Json{{"tiers", three}, {"items", beyond}}, true));
    const auto reloaded = runTask(ava.repository->listBoards());
    ASSERT_EQ(reloaded[0].items.size(), 1u);
    // The piece itself is kept and only its row is cleared: rows run from 0 to 2, and row 5 isn't
    // pulled back to 2.
    EXPECT_EQ(reloaded[0].items[0].tier, std::nullopt);
}

} // namespace
} // namespace dadav
