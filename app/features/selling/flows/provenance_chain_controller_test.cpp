// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/flows/provenance_chain_controller.h"

#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Checks the texts of an event row, then drives whole controllers against scripted replies. Record
// reads are scripted on the backend server, hand-offs and cancellations on the site, so a test can
// count the requests sent to either side. The fixture supplies the signed-in member, the container
// and a manual clock, and card() hands over a controller whose record has settled. A reply has to
// be scripted before the call that needs it. runTask carries a coroutine to its end, so the lines
// after it see the final state.
const QString kChain = u"/rest/v1/rpc/provenance_chain"_s;
const QString kTransfer = u"/api/provenance/transfer"_s;
const QString kLoans = u"/api/loans"_s;

// Goes through the same JSON parsing as a server row, so leaving a key out also tests the default
// for it.
ProvenanceEvent eventOf(const char* json) {
    return ProvenanceEvent::fromJson(parseJson(std::string_view(json)));
}

TEST(ProvenanceEventRowTest, LabelsDatesAndActors) {
    const auto labelled = eventOf(R"({"kind":"transfer","counterparty_label":"Bob"})");
    EXPECT_EQ(provenanceKindLabel(labelled), u"Handed on to Bob"_s);
    EXPECT_EQ(provenanceKindLabel(eventOf(R"({"kind":"transfer"})")), u"Handed on"_s);
    // The counterparty changes the label of a transfer but not of a "minted" event, even when one
    // is given.
    EXPECT_EQ(provenanceKindLabel(eventOf(R"({"kind":"minted","counterparty_label":"Bob"})")),
              u"Record opened"_s);
    // A kind without a label of its own is shown as it came; a row with no kind at all reads
    // "Attested".
    EXPECT_EQ(provenanceKindLabel(eventOf(R"({"kind":"repair"})")), u"repair"_s);
    EXPECT_EQ(provenanceKindLabel(eventOf("{}")), u"Attested"_s);

    EXPECT_EQ(provenanceActorLine(eventOf(R"({"kind":"claim"})")),
              u"by someone \u00b7 Confirmed by both parties"_s);
    // The handle wins over the display name and gets an "@"; with neither, the line says
    // "someone". An event without a kind counts as recorded by one party.
    EXPECT_EQ(provenanceActorLine(eventOf(R"({"actor_handle":"ann","actor_display_name":"Ann"})")),
              u"by @ann \u00b7 Recorded by one party"_s);
    EXPECT_EQ(provenanceActorLine(eventOf(R"({"kind":"gap_declared","actor_display_name":"Ann"})")),
              u"by Ann \u00b7 History unknown"_s);

    EXPECT_EQ(provenanceEventDate(eventOf(R"({"occurred_on":"2024-03-05T10:00:00Z"})")), u"2024-03-05"_s);
    // Seven characters are fewer than the ten the date is cut to, so a bare year and month stays
    // whole.
    EXPECT_EQ(provenanceEventDate(eventOf(R"({"occurred_on":"2024-03"})")), u"2024-03"_s);
    EXPECT_EQ(provenanceEventDate(eventOf(R"({"created_at":"2024-03-06T10:00:00Z"})")), u"2024-03-06"_s);
    EXPECT_EQ(provenanceConfidenceColour(ProvenanceConfidence::asserted), u"#FFAB00"_s);
}

// Controllers keep references to the container and the clock, so a card must not outlive the
// fixture. Holding it in a local of the test body ensures that.
class ProvenanceChainControllerTest : public ::testing::Test {
protected:
    // Ownership is decided by the user id: the scripted member's own, or a fixed other one.
    // Without a record id the item has no chain to read.
    Knife item(bool own, std::optional<QString> record = std::nullopt) {
        Knife knife;
        knife.id = u"k1"_s;
        knife.userId = own ? window.backend.member() : u"22222222-2222-4222-8222-222222222222"_s;
        knife.brand = u"Spyderco"_s;
        knife.provenanceItemId = std::move(record);
        return knife;
    }
    // Pumps events for up to five seconds until the record is either Loaded or Failed, so tests
    // start from a settled card.
    std::unique_ptr<ProvenanceChainController> card(Knife knife) {
        auto controller =
            std::make_unique<ProvenanceChainController>(*window.container, std::move(knife), clock);
        test::processEventsUntil(
            [&] { return controller->recordState() != ProvenanceChainController::RecordState::Loading; },
            std::chrono::seconds(5));
        return controller;
    }
    std::vector<HapticFeedback> haptics() { return window.container->read(hapticsProvider)->feedbacks(); }
    // Signing out posts to the logout endpoint, so its empty 204 reply is scripted first.
    void signOut() {
        window.backend.server.on("POST", u"/auth/v1/logout"_s, ScriptedResponse::json(204, ""));
        runTask(window.backend.client->auth().signOut());
    }

    test::ScriptedWindow window;
    test::ManualClock clock;
};

TEST_F(ProvenanceChainControllerTest, WithoutARecordTheOwnerMayOnlyHandOff) {
    auto owned = card(item(true));
    EXPECT_EQ(owned->recordState(), ProvenanceChainController::RecordState::Loaded);
    EXPECT_TRUE(owned->events().empty());
    EXPECT_EQ(owned->summary(), std::nullopt);
    EXPECT_TRUE(owned->owner());
    EXPECT_FALSE(owned->canCancel());
    // No record id means nothing to ask for: the card counts as Loaded with no events and sends no
    // chain request.
    EXPECT_TRUE(window.backend.server.requestsTo(kChain).isEmpty());

    auto viewed = card(item(false));
    EXPECT_FALSE(viewed->owner());
    EXPECT_FALSE(viewed->canCancel());
    // The refusal for a non-owner happens in the controller itself, before a request reaches the
    // site.
    runTask(viewed->recordHandOff());
    EXPECT_TRUE(window.site.requests().isEmpty());
}

TEST_F(ProvenanceChainControllerTest, TheRecordItsSummaryAndAFailedRead) {
    window.backend.server.on(
        "POST", kChain,
        ScriptedResponse::json(200,
                               R"([{"kind":"minted"},{"kind":"transfer","counterparty_claimed":true}])"));
    auto owned = card(item(true, u"p1"_s));
    ASSERT_EQ(owned->events().size(), 2U);
    // One transfer makes two owners, the first and the one it went to. It is marked as claimed,
    // hence 1 of 1.
    EXPECT_EQ(owned->summary(), u"2 owners recorded \u00b7 1 of 1 transfer confirmed"_s);
    // No link has been made here; the events in the record are enough to allow cancelling.
    EXPECT_TRUE(owned->canCancel());

    // The reply is a single object where a list of events is expected, so the read fails despite
    // its status 200.
    window.backend.server.on("POST", kChain, ScriptedResponse::json(200, R"({"kind":"minted"})"));
    auto failed = card(item(true, u"p2"_s));
    EXPECT_EQ(failed->recordState(), ProvenanceChainController::RecordState::Failed);
    EXPECT_FALSE(failed->recordError().isEmpty());
    EXPECT_EQ(failed->summary(), std::nullopt);
}

TEST_F(ProvenanceChainControllerTest, AHandOffShowsItsLinkOrTheServersMessage) {
    // The 409 is served once and the later reply answers from then on, so the first press fails
    // and the second succeeds.
    window.site.onceThen(
        "POST", kTransfer,
        ScriptedResponse::json(409, R"({"error":"loan_conflict","message":"Close the loan first."})"));
    window.site.on("POST", kTransfer,
                   ScriptedResponse::json(200, R"({"token":"t1","url":"https://site.example/p/t1"})"));
    auto owned = card(item(true));
    runTask(owned->recordHandOff());
    EXPECT_EQ(owned->error(), u"Close the loan first."_s);
    EXPECT_FALSE(owned->transfer());
    EXPECT_FALSE(owned->busy());

    runTask(owned->recordHandOff());
    // A new attempt clears the message of the last one.
    EXPECT_TRUE(owned->error().isEmpty());
    ASSERT_TRUE(owned->transfer());
    EXPECT_EQ(owned->transfer()->webLink, u"https://site.example/p/t1"_s);
    EXPECT_TRUE(owned->canCancel());
    EXPECT_EQ(haptics().back(), HapticFeedback::HeavyImpact);
    EXPECT_EQ(window.site.requests().back().jsonBody(), Json({{"knifeId", "k1"}}));

    const auto share = owned->shareLink(QRect());
    ASSERT_TRUE(share);
    EXPECT_EQ(share->text,
              u"Claim this DADAV hand-off:\nhttps://site.example/p/t1\n\nOpen directly in the DADAV app:\n"
              "dadav://p/t1"_s);
    EXPECT_EQ(share->subject, u"DADAV ownership hand-off"_s);
    // An empty rectangle is replaced by one of 1 by 1 at the origin, so the share sheet gets an
    // anchor with an area.
    EXPECT_EQ(share->anchor, QRect(0, 0, 1, 1));
}

TEST_F(ProvenanceChainControllerTest, AHandOffThatReturnsAfterAnAccountChangeIsDropped) {
    ScriptedResponse slow = ScriptedResponse::json(200, R"({"token":"t1"})");
    // The delay keeps the reply outstanding long enough for the sign-out below to come first.
    slow.delay = std::chrono::milliseconds(300);
    window.site.on("POST", kTransfer, slow);
    auto owned = card(item(true));
    // The flag is shared with the coroutine, which may still write to it if an assertion ends the
    // test early.
    auto done = std::make_shared<bool>(false);
    // The lambda takes parameters instead of captures: parameters are copied into the coroutine's
    // frame, while captures would die with the temporary lambda at its first wait.
    [](ProvenanceChainController* c, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
        co_await c->recordHandOff();
        *flag = true;
    }(owned.get(), done);
    // The task runs at once up to its first wait, so the card is already busy here.
    EXPECT_TRUE(owned->busy());
    runTask(owned->recordHandOff()); // busy: a second press sends nothing
    signOut();
    ASSERT_TRUE(test::processEventsUntil([&] { return *done; }, std::chrono::seconds(5)));
    // The reply was a good one with a token, yet it belongs to the earlier account: the link is
    // dropped while the busy mark is still cleared.
    EXPECT_FALSE(owned->transfer());
    EXPECT_FALSE(owned->busy());
    EXPECT_EQ(window.site.requestsTo(kTransfer).size(), 1);
    EXPECT_FALSE(owned->owner());
}

TEST_F(ProvenanceChainControllerTest, CopyMarksTheLinkFor1500Milliseconds) {
    // This reply has no "url", so the web link copied below has to be built from the token.
    window.site.on("POST", kTransfer, ScriptedResponse::json(200, R"({"token":"t1"})"));
    auto owned = card(item(true));
    QString copied;
    owned->copyLink([&](const QString& text) { copied = text; });
    EXPECT_TRUE(copied.isEmpty()); // no link yet
    runTask(owned->recordHandOff());
    owned->copyLink([&](const QString& text) { copied = text; });
    EXPECT_TRUE(copied.endsWith(u"/p/t1"_s));
    EXPECT_TRUE(owned->copied());
    // Stops one millisecond short of 1500, then takes the last one, which pins the exact limit.
    // Events are drained after each step so that work due at that time has run before the check.
    clock.advance(std::chrono::milliseconds(1499));
    test::drainEvents();
    EXPECT_TRUE(owned->copied());
    clock.advance(std::chrono::milliseconds(1));
    test::drainEvents();
    EXPECT_FALSE(owned->copied());
}

TEST_F(ProvenanceChainControllerTest, CancellingAsksFirstAndReportsTheOutcome) {
    window.site.on("POST", kTransfer, ScriptedResponse::json(200, R"({"token":"t1"})"));
    auto owned = card(item(true));
    runTask(owned->recordHandOff());
    int asked = 0;
    // Makes a question with a fixed answer that counts how often it is put. The count is captured
    // by reference because all the questions share it.
    const auto answer = [&](bool yes) {
        return [&asked, yes]() -> QCoro::Task<bool> {
            ++asked;
            co_return yes;
        };
    };
    runTask(owned->cancelLinks(answer(false)));
    EXPECT_EQ(asked, 1);
    // Declining sends nothing and leaves the link in place.
    EXPECT_TRUE(window.site.requestsTo(kLoans).isEmpty());
    EXPECT_TRUE(owned->transfer());

    // Status 200 alone is no success: with "ok" false the card reports a failure and keeps its
    // link, so the owner can try again.
    window.site.onceThen("POST", kLoans, ScriptedResponse::json(200, R"({"ok":false})"));
    window.site.on("POST", kLoans, ScriptedResponse::json(200, R"({"ok":true})"));
    runTask(owned->cancelLinks(answer(true)));
    EXPECT_EQ(owned->error(), u"Could not confirm cancellation. Try again."_s);
    EXPECT_TRUE(owned->transfer());
    runTask(owned->cancelLinks(answer(true)));
    EXPECT_TRUE(owned->error().isEmpty());
    EXPECT_FALSE(owned->transfer());
    EXPECT_FALSE(owned->copied());
    EXPECT_EQ(owned->notice(),
              u"Unclaimed links expired. You can now record a loan if the item is eligible."_s);
    EXPECT_EQ(window.site.requestsTo(kLoans).back().jsonBody(),
              Json({{"op", "cancel_transfer"}, {"knife_id", "k1"}}));

    // After an account change the card asks nothing.
    signOut();
    runTask(owned->cancelLinks(answer(true)));
    // One refusal and two agreements make three; the call after signing out adds none.
    EXPECT_EQ(asked, 3);
}

} // namespace
} // namespace dadav
