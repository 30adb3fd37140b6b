// SPDX-License-Identifier: GPL-3.0-or-later
// The tier repository against a scripted backend: what it asks, and how it reads the answers.
#include "features/live/tier_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/backend/backend_errors.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace dadav {
namespace {

using test::runTask;

const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef");

// Both clients talk to one scripted server, so table reads, procedure calls and API posts all land
// in the same list of requests. A test builds its own Fixture, which keeps the request counts
// separate.
struct Fixture {
    explicit Fixture(test::ScriptedBackendOptions options = {})
        : backend(options)
        , api(std::make_shared<ApiClient>(backend.server.url().toString(), [] { return ApiSession{}; }))
        , repository(backend.client, api) {}

    // Members are built in this order: the API client needs the server's address, and the
    // repository needs both clients.
    test::ScriptedBackend backend;
    std::shared_ptr<ApiClient> api;
    SupabaseTierRepository repository;
};

TEST(TierRepository, TierPlacementResult) {
    struct Case {
        const char* name;
        Json reply;
        // For kinds 0 and 2 the tier and index of a case are not compared.
        int kind; // 0 none, 1 accepted, 2 conflict
        std::optional<int> tier;
        int index;
    };
    // A missing row and a null row both mean the tray, but a row of the wrong type voids the whole
    // reply instead of passing for the tray. Numbers are taken strictly: an index of 1.0 is
    // refused, and so is the text "1" as a row.
    const Case cases[] = {
        {"tray, null row",
         {{"version", "v"}, {"accepted_tier", nullptr}, {"accepted_index", 2}},
         1,
         std::nullopt,
         2},
        {"tray, no row key", {{"version", "v"}, {"accepted_index", 2}}, 1, std::nullopt, 2},
        {"row", {{"version", "v"}, {"accepted_tier", 3}, {"accepted_index", 0}}, 1, 3, 0},
        {"conflict without pieces", {{"version", "v"}, {"items", Json::array()}}, 2, std::nullopt, 0},
        {"version a number", {{"version", 5}, {"accepted_index", 2}}, 0, std::nullopt, 0},
        {"version only", {{"version", "v"}}, 0, std::nullopt, 0},
        {"index 1.0", {{"version", "v"}, {"accepted_index", 1.0}}, 0, std::nullopt, 0},
        {"row as text",
         {{"version", "v"}, {"accepted_tier", "1"}, {"accepted_index", 1}},
         0,
         std::nullopt,
         0},
        {"not an object", Json::array({1}), 0, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        // The row count of 3 doesn't touch an accepted row: the "row" case is given row 3 and gets
        // 3 back. The count is used for a conflict's pieces, as the check after the loop shows.
        const auto result = tierPlacementResult(c.reply, 3);
        // A fatal check, since the lines below dereference the result.
        ASSERT_EQ(result.has_value(), c.kind != 0) << c.name;
        if (c.kind == 1) {
            const auto* accepted = std::get_if<TierPlacementAccepted>(&*result);
            ASSERT_NE(accepted, nullptr) << c.name;
            EXPECT_EQ(accepted->tier, c.tier) << c.name;
            EXPECT_EQ(accepted->index, c.index) << c.name;
            EXPECT_EQ(accepted->version, QStringLiteral("v"));
        } else if (c.kind == 2) {
            EXPECT_TRUE(std::get<TierPlacementConflict>(*result).items.empty()) << c.name;
        }
    }
    // Row 4 doesn't exist on a board of three rows, so the piece stays in the conflict but moves
    // to the tray.
    const Json beyond{
        {"version", "v"},
        {"items", Json::array({{{"id", "a"}, {"imageUrl", "https://x/a"}, {"tier", 4}, {"order", 0}}})}};
    EXPECT_EQ(std::get<TierPlacementConflict>(*tierPlacementResult(beyond, 3)).items[0].tier, std::nullopt);
}

TEST(TierRepository, FriendlySaveError) {
    struct Case {
        QString message;
        QString sentence;
    };
    // A message can fit more than one rule, so the order of the rules counts: the third one
    // mentions char_length(title) and still gets the sentence about pieces.
    const Case cases[] = {
        {QStringLiteral("new row violates check constraint \"live_tier_lists_tiers_check\""),
         QStringLiteral(
             "That's too many rows (limit 12). A board past eight rows is unreadable on stream anyway.")},
        {QStringLiteral("violates check constraint \"live_tier_lists_items_check\""),
         QStringLiteral(
             "That's more pieces than a board can hold (limit 300). Take some out of the tray and it'll "
             "save.")},
        {QStringLiteral("jsonb_array_length(tiers) and char_length(title)"), // the first rule decides
         QStringLiteral(
             "That's more pieces than a board can hold (limit 300). Take some out of the tray and it'll "
             "save.")},
        {QStringLiteral("check (char_length(title) <= 80)"),
         QStringLiteral("That board name is too long to save \u2014 80 characters max.")},
        {QStringLiteral("timeout"),
         QStringLiteral("Couldn't save: timeout. It's still on screen \u2014 press Retry.")},
        {QString(500, u'm'), QStringLiteral("Couldn't save: ") + QString(120, u'm') +
                                 QStringLiteral(". It's still on screen \u2014 press Retry.")},
    };
    // Whole sentences are compared, which covers the cut as well: of 500 characters 120 are kept,
    // and the ending about Retry still follows.
    for (const Case& c : cases)
        EXPECT_EQ(friendlySaveError(c.message), c.sentence) << c.message.toStdString();
}

TEST(TierRepository, SignedOutListsNothingWithoutAsking) {
    Fixture f(test::ScriptedBackendOptions{.member = QString()});
    EXPECT_TRUE(runTask(f.repository.listBoards()).empty());
    // An empty result could also come from an answer without rows; the empty request list is what
    // shows that nothing was asked.
    EXPECT_TRUE(f.backend.server.requests().isEmpty());
    // An empty list of ids is answered without a request too.
    EXPECT_TRUE(runTask(f.repository.currentKnives({})).isEmpty());
    EXPECT_TRUE(f.backend.server.requests().isEmpty());
}

TEST(TierRepository, ListsTheMembersBoardsNewestFirst) {
    Fixture f;
    f.backend.server.on(
        "GET", QStringLiteral("/rest/v1/live_tier_lists"),
        test::ScriptedResponse::json(200, R"([{"id":"b","share_token":"t","tiers":[],"items":[]}])"));
    const auto boards = runTask(f.repository.listBoards());
    ASSERT_EQ(boards.size(), 1u);
    // Sorting is left to the server, and one scripted row couldn't show an order anyway, so the
    // test checks the query that was sent.
    const QString query = f.backend.server.last().decodedQuery();
    EXPECT_TRUE(query.contains(QStringLiteral("user_id=eq.") + test::kScriptedMember)) << query.toStdString();
    EXPECT_TRUE(query.contains(QStringLiteral("order=updated_at.desc.nullslast"))) << query.toStdString();
}

TEST(TierRepository, PublicBoardAndReveal) {
    Fixture f;
    const QString path = QStringLiteral("/rest/v1/rpc/get_public_tier_list");
    // Scripted answers are used up in the order they were added, one per call. An empty array and
    // an array holding null both mean no board; the third answer is a board without an id.
    f.backend.server.onceThen("POST", path, test::ScriptedResponse::json(200, "[]"));
    f.backend.server.onceThen("POST", path, test::ScriptedResponse::json(200, "[null]"));
    f.backend.server.onceThen("POST", path,
                              test::ScriptedResponse::json(200, R"([{"title":"T","tiers":[]}])"));
    EXPECT_FALSE(runTask(f.repository.publicBoard(kToken)));
    EXPECT_FALSE(runTask(f.repository.publicBoard(kToken)));
    const auto board = runTask(f.repository.publicBoard(kToken));
    ASSERT_TRUE(board);
    EXPECT_EQ(board->id, QString());
    // The answer holds no share token, so the row's token comes from the argument.
    EXPECT_EQ(board->shareToken, kToken);
    EXPECT_EQ(f.backend.server.last().jsonBody(), (Json{{"p_token", kToken.toStdString()}}));

    const QString reveal = QStringLiteral("/rest/v1/rpc/reveal_tier_vote");
    // A reply of null counts as a failed reveal even with status 200; of these four answers only
    // true lets the call finish quietly.
    f.backend.server.onceThen("POST", reveal, test::ScriptedResponse::json(200, "null"));
    f.backend.server.onceThen(
        "POST", reveal,
        test::ScriptedResponse::json(400,
                                     R"({"code":"P0001","message":"tier_vote_stale_piece","details":null})"));
    // Only the stale-piece message becomes a TierVoteException. Another database error, here
    // PostgreSQL's code for missing privileges, passes through as it was raised.
    f.backend.server.onceThen("POST", reveal,
                              test::ScriptedResponse::json(400, R"({"code":"42501","message":"not yours"})"));
    f.backend.server.onceThen("POST", reveal, test::ScriptedResponse::json(200, "true"));
    EXPECT_THROW(runTask(f.repository.reveal(kToken, QStringLiteral("p"))), TierVoteException);
    EXPECT_THROW(runTask(f.repository.reveal(kToken, QStringLiteral("p"))), TierVoteException);
    EXPECT_THROW(runTask(f.repository.reveal(kToken, QStringLiteral("p"))), PostgrestException);
    EXPECT_NO_THROW(runTask(f.repository.reveal(kToken, QStringLiteral("p"))));
}

TEST(TierRepository, VaultKnivesPagesUpTo3000) {
    // 450 knives take three requests of 200, 200 and 50 rows, the short page ending the loop. With
    // 5000 there is no short page, so reading stops after 15 pages of 200, which is 3000.
    for (const auto& [available, requests, kept] : {std::tuple{450, 3, 450}, std::tuple{5000, 15, 3000}}) {
        Fixture f;
        f.backend.server.on(
            "GET", QStringLiteral("/rest/v1/knives"), [available](const test::RecordedRequest& r) {
                // The pattern is tied to the start or an ampersand, so a longer parameter name
                // ending in "offset" can't match. Without the parameter the capture is empty and
                // toInt() gives 0, the first page.
                static const QRegularExpression offset(QStringLiteral("(?:^|&)offset=([0-9]+)"));
                const int from = offset.match(r.query).captured(1).toInt();
                Json rows = Json::array();
                for (int i = from; i < std::min(available, from + 200); ++i)
                    rows.push_back({{"id", "k" + std::to_string(i)}});
                return test::ScriptedResponse::json(200, QByteArray::fromStdString(rows.dump()));
            });
        const auto knives = runTask(f.repository.vaultKnives());
        EXPECT_EQ(static_cast<int>(knives.size()), kept);
        EXPECT_EQ(f.backend.server.requests().size(), requests);
        const QString query = f.backend.server.last().decodedQuery();
        // The id comes last to settle ties. Without it, knives of equal brand and model could
        // change places between requests and be repeated on one page or lost from another.
        EXPECT_TRUE(
            query.contains(QStringLiteral("order=brand.asc.nullslast,model.asc.nullslast,id.asc.nullslast")))
            << query.toStdString();
    }
}

TEST(TierRepository, PublishNeedsASlug) {
    Fixture f;
    const QString path = QStringLiteral("/api/tiers/publish");
    f.backend.server.onceThen("POST", path, test::ScriptedResponse::json(200, R"({"slug":"my-board"})"));
    // The slug has to be text: a number in a successful reply is treated as a failed publish.
    f.backend.server.onceThen("POST", path, test::ScriptedResponse::json(200, R"({"slug":5})"));
    EXPECT_EQ(runTask(f.repository.publish(QStringLiteral("b1"), false)), QStringLiteral("my-board"));
    EXPECT_EQ(f.backend.server.last().jsonBody(), (Json{{"id", "b1"}, {"includeRoomPicks", false}}));
    try {
        (void)runTask(f.repository.publish(QStringLiteral("b1"), true));
        ADD_FAILURE();
    } catch (const ApiException& e) {
        // The server answered 200, so this exception comes from the repository's own check and
        // carries status 0 with the fixed sentence for the member.
        EXPECT_EQ(e.status(), 0);
        EXPECT_EQ(e.error(), QStringLiteral("publish"));
        EXPECT_EQ(e.message(), kTierPublishFailed);
    }
}

} // namespace
} // namespace dadav
