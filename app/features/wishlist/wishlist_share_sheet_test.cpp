// SPDX-License-Identifier: GPL-3.0-or-later
// The share sheet's controller without a window, on the scripted backend's manual clock.
#include "core/api/api_providers.h"
#include "core/platform/haptics.h"
#include "features/wishlist/wishlist_repository.h"
#include "features/wishlist/wishlist_share_sheet.h"
#include "features/wishlist/wishlist_test_fixture.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/scripted_http_server.h"

#include <gtest/gtest.h>

#include <chrono>

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;
using namespace std::chrono_literals;

// Drives the share controller from a call to its visible effects. Profile searches go to the
// scripted backend, share and visibility calls to the separate scripted site; a test scripts an
// answer, runs the controller and then compares the request body, the state, the haptics or the
// count of list refreshes. The search wait runs on the backend's manual clock while answers arrive
// through the event loop, so a search test has to advance the clock first and pump events after.
const QString kSearch = QStringLiteral("/rest/v1/rpc/search_public_profiles");
const QString kShare = QStringLiteral("/api/wishlist/lists/l1/share");
const QString kVisibility = QStringLiteral("/api/wishlist/lists/l1/visibility");

TEST(WishlistShareLabels, MembersAreNamedByNameAndHandle) {
    // An empty name counts like a null one and falls through to the handle; with neither, the
    // label is User.
    const std::pair<const char*, QString> cases[] = {
        {R"({"display_name":"Ben","handle":null})", QStringLiteral("Ben")},
        {R"({"display_name":"Ben","handle":"ben"})", QStringLiteral("Ben  @ben")},
        {R"({"display_name":"","handle":"ben"})", QStringLiteral("@ben")},
        {R"({"display_name":null,"handle":"ben"})", QStringLiteral("@ben")},
        {R"({"display_name":"","handle":null})", QStringLiteral("User")},
        {R"({})", QStringLiteral("User")},
    };
    for (const auto& [member, label] : cases)
        EXPECT_EQ(wishlistMemberLabel(parseJson(std::string_view(member))), label) << member;
    EXPECT_EQ(sharedWithCountText(1), QStringLiteral("Shared with 1 person"));
    EXPECT_EQ(sharedWithCountText(2), QStringLiteral("Shared with 2 people"));
}

class WishlistShareTest : public ::testing::Test {
protected:
    // The refresh callback holds a pointer to this fixture, so the controller must be gone before
    // the fixture is; a local of the test body is. The origin ends in a slash, and the expected
    // link still has a single one before the w.
    std::unique_ptr<WishlistShareController> open(Wishlist list) {
        auto controller = std::make_unique<WishlistShareController>(
            std::move(list), repository, QStringLiteral("https://site.example/"), backend.clock, haptics,
            [this] { ++listsChanged; });
        return controller;
    }

    [[nodiscard]] static Wishlist listOf(const char* row) {
        return Wishlist::fromJson(parseJson(std::string_view(row)));
    }

    // Lets the scripted servers answer what is in flight.
    void settle() { test::drainEvents(); }

    // Order matters here: the haptics need the backend's clock, and the repository fixture needs
    // the backend's client and the site's address, so both servers are declared first and
    // destroyed last.
    test::ScriptedBackend backend;
    test::ScriptedHttpServer site;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(backend.clock);
    test::WishlistFixture f{backend.client, backend.clock,
                            apiClientSignedInOn(site.url().toString(), backend.client)};
    // The empty deleter leaves ownership with f.repo; a plain shared pointer would delete the
    // repository a second time. The handle is valid as long as f lives.
    std::shared_ptr<WishlistRepository> repository{f.repo.get(), [](WishlistRepository*) {}};
    int listsChanged = 0;
};

TEST_F(WishlistShareTest, SearchWaits220MsAfterTheLastKeystrokeForTheTrimmedText) {
    backend.server.on("POST", kSearch, ScriptedResponse::json(200, R"([{"id":"u2","display_name":"Ben"}])"));
    auto sheet = open(listOf(R"({"id":"l1"})"));

    sheet->setSearchText(QStringLiteral("a"));
    backend.clock.advance(1s);
    settle();
    EXPECT_TRUE(backend.server.requestsTo(kSearch).isEmpty()) << "one character asks nothing";

    sheet->setSearchText(QStringLiteral(" a"));
    sheet->setSearchText(QStringLiteral(" ab"));
    backend.clock.advance(200ms);
    // This edit comes 200 ms into the wait and trims to the same text, yet it starts the 220 ms
    // again: after 219 ms more, 419 ms after the previous edit, nothing has been sent, and the
    // next millisecond sends it.
    sheet->setSearchText(QStringLiteral(" ab "));
    backend.clock.advance(219ms);
    settle();
    EXPECT_TRUE(backend.server.requestsTo(kSearch).isEmpty()) << "each keystroke restarts the wait";
    backend.clock.advance(1ms);
    ASSERT_TRUE(test::processEventsUntil([&] { return !sheet->state().found.empty(); }, 5s));
    // Exactly one request shows that the waits of the earlier edits were cancelled, not just
    // delayed.
    ASSERT_EQ(backend.server.requestsTo(kSearch).size(), 1);
    EXPECT_EQ(backend.server.requestsTo(kSearch)[0].jsonBody(), (Json{{"p_q", "ab"}}));

    // A failed search keeps what was found; one character clears it at once.
    backend.server.on("POST", kSearch, ScriptedResponse::json(500, R"({"message":"boom"})"));
    sheet->setSearchText(QStringLiteral("abc"));
    backend.clock.advance(220ms);
    // A failure changes nothing in the state to wait for, so the test waits for the request to
    // arrive and then lets the answer be handled.
    ASSERT_TRUE(test::processEventsUntil([&] { return backend.server.requestsTo(kSearch).size() == 2; }, 5s));
    settle();
    EXPECT_EQ(sheet->state().found.size(), 1U);
    sheet->setSearchText(QStringLiteral("a"));
    EXPECT_TRUE(sheet->state().found.empty());

    // Closed with a search pending: nothing is asked.
    sheet->setSearchText(QStringLiteral("abcd"));
    sheet->close();
    backend.clock.advance(1s);
    settle();
    EXPECT_EQ(backend.server.requestsTo(kSearch).size(), 2);
}

TEST_F(WishlistShareTest, AFoundRecipientIsCheckedAndANewOneIsMadeFromTheResultWhenTheAnswerIsSilent) {
    site.on("GET", kShare,
            ScriptedResponse::json(200, R"({"recipients":[{"user_id":"u1","handle":"amy"}]})"));
    auto sheet = open(listOf(R"({"id":"l1"})"));
    runTask(sheet->loadRecipients());
    ASSERT_EQ(sheet->state().sharedWith.size(), 1U);
    EXPECT_TRUE(sheet->state().isRecipient(Json{{"id", "u1"}}));
    EXPECT_FALSE(sheet->state().isRecipient(Json{{"id", "u2"}}));

    site.on("POST", kShare, ScriptedResponse::json(200, R"({})"));
    int cleared = 0;
    QObject::connect(sheet.get(), &WishlistShareController::searchCleared, [&] { ++cleared; });
    sheet->setSearchText(QStringLiteral("be"));
    const Json ben{{"id", "u2"}, {"display_name", "Ben"}, {"handle", "ben"}};
    haptics->clear();
    runTask(sheet->add(ben));
    EXPECT_EQ(site.last().jsonBody(), (Json{{"user_id", "u2"}}));
    EXPECT_EQ(haptics->feedbacks(), std::vector<HapticFeedback>{HapticFeedback::HeavyImpact});
    ASSERT_EQ(sheet->state().sharedWith.size(), 2U);
    // With no recipient in the answer, the row is the tapped member with user_id put in front.
    // Without user_id a later isRecipient would miss the member, and the second tap below would
    // send again. Comparing text also fixes the key order.
    EXPECT_EQ(dumpJsonText(sheet->state().sharedWith[1]),
              R"({"user_id":"u2","id":"u2","display_name":"Ben","handle":"ben"})");
    EXPECT_EQ(wishlistMemberLabel(sheet->state().sharedWith[1]), QStringLiteral("Ben  @ben"));
    EXPECT_TRUE(sheet->state().searchText.isEmpty());
    EXPECT_EQ(cleared, 1);

    // Already shared: a tap does nothing.
    const qsizetype sent = site.requestsTo(kShare).size();
    runTask(sheet->add(ben));
    EXPECT_EQ(site.requestsTo(kShare).size(), sent);

    // A refused share keeps everything and plays the error haptic.
    site.on("POST", kShare, ScriptedResponse::json(403, R"({"error":"forbidden","message":"No."})"));
    sheet->setSearchText(QStringLiteral("ca"));
    haptics->clear();
    runTask(sheet->add(Json{{"id", "u3"}}));
    // Two played entries since the clear are awaited with the event loop running, as the haptic
    // need not be finished when add returns.
    ASSERT_TRUE(test::processEventsUntil([&] { return haptics->played().size() >= 2; }, 5s));
    EXPECT_EQ(sheet->state().sharedWith.size(), 2U);
    EXPECT_EQ(sheet->state().searchText, QStringLiteral("ca"));

    // Remove: the recipient goes; a failed remove keeps them listed.
    site.on("DELETE", kShare, ScriptedResponse::json(200, R"({"ok":true})"));
    runTask(sheet->remove(QStringLiteral("u1")));
    ASSERT_EQ(sheet->state().sharedWith.size(), 1U);
    site.on("DELETE", kShare, ScriptedResponse::json(500, R"({"message":"boom"})"));
    runTask(sheet->remove(QStringLiteral("u2")));
    EXPECT_EQ(sheet->state().sharedWith.size(), 1U);
}

TEST_F(WishlistShareTest, TheLinkIsKeptWhenTheAnswerNamesNone) {
    // Public without a token: no link until an answer brings one.
    auto tokenless = open(listOf(R"({"id":"l1","visibility":"public"})"));
    EXPECT_TRUE(tokenless->state().isPublic());
    EXPECT_FALSE(tokenless->state().url);

    auto sheet = open(listOf(R"({"id":"l1","visibility":"public","share_token":"t1"})"));
    // The link is the origin, w and the share token from the list's own row; no request is needed
    // for it.
    EXPECT_EQ(sheet->state().url, QStringLiteral("https://site.example/w/t1"));
    // This null link must not wipe out the known one: the next answer names no link at all, and
    // the one made from t1 has to come back.
    site.on("POST", kVisibility, ScriptedResponse::json(200, R"({"visibility":"private","url":null})"));
    runTask(sheet->toggleVisibility());
    EXPECT_EQ(site.last().jsonBody(), (Json{{"visibility", "private"}}));
    EXPECT_FALSE(sheet->state().isPublic());
    EXPECT_FALSE(sheet->state().busy);
    EXPECT_EQ(listsChanged, 1);
    site.on("POST", kVisibility, ScriptedResponse::json(200, R"({"visibility":"public"})"));
    runTask(sheet->toggleVisibility());
    EXPECT_TRUE(sheet->state().isPublic());
    EXPECT_EQ(sheet->state().url, QStringLiteral("https://site.example/w/t1")) << "the kept link shows again";

    // A failed change: the error haptic, nothing else, the switch usable again.
    site.on("POST", kVisibility, ScriptedResponse::json(500, R"({"message":"boom"})"));
    haptics->clear();
    runTask(sheet->toggleVisibility());
    EXPECT_TRUE(sheet->state().isPublic());
    EXPECT_FALSE(sheet->state().busy);
    // Two successful changes were counted before; the failed one adds none.
    EXPECT_EQ(listsChanged, 2);
    // The first feedback is a medium impact although the request fails, so it does not depend on
    // success.
    EXPECT_EQ(haptics->feedbacks().front(), HapticFeedback::MediumImpact);
}

} // namespace
} // namespace dadav
