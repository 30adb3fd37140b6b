// SPDX-License-Identifier: GPL-3.0-or-later
// What a hosted card and a past row show, and in-app entry from a card against a scripted backend.
#include "features/giveaways/creator_giveaway_card.h"

#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/giveaways/creator_giveaways_repository.h"
#include "testing/log_capture.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Checks the card texts, the past-row texts and the entry controller, with the clock held at one
// instant so that countdowns and open or closed states never depend on the day the tests run. The
// first two tests call plain functions on rows built by card(). The last one drives
// CreatorGiveawayEntryController through a real container whose HTTP answers are scripted, so each
// reply has to be registered before the call that uses it. State carries over between the steps of
// that test: the controller, the haptics record and the request log are shared.
const Timestamp kCardNow = Timestamp::parse(std::string_view("2026-03-10T12:00:00Z"));

// Keys in extra replace the defaults, so a case states just what differs. The default draw lies
// three and a half days after kCardNow, which keeps a card open unless draws_at is overridden, and
// without entry_mode the row counts as external.
CreatorGiveaway card(const Json& extra) {
    Json r = {
        {"id", "g1"}, {"host_user_id", "host"}, {"host_name", "Mara"}, {"draws_at", "2026-03-14T01:00:00Z"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        r[it.key()] = it.value();
    return CreatorGiveaway(r);
}

// The cases pin the precedence: external first, then hosting, then entered, then open or closed.
// The hosting case passes entered as true and still expects Hosting, and the external case is
// viewed by its own host and still expects the platform link.
TEST(CreatorGiveawayCardViewTest, TheFirstActionThatAppliesWins) {
    struct Case {
        const char* name;
        Json extra;
        bool entered;
        // Empty means signed out; an open in-app card still offers Enter then.
        std::optional<QString> viewer;
        CreatorGiveawayAction action;
        QString text;
    };
    const Json inApp = {{"entry_mode", "dadav"}};
    const std::vector<Case> cases = {
        {"external, for its host too",
         {{"url", "https://www.kick.com/mara"}},
         false,
         u"host"_s,
         CreatorGiveawayAction::EnterOnPlatform,
         u"Enter on kick.com →"_s},
        {"external without a link", Json::object(), false, std::nullopt,
         CreatorGiveawayAction::EnterOnPlatform, u"Enter on the creator's platform →"_s},
        {"hosting", inApp, true, u"host"_s, CreatorGiveawayAction::Hosting, u"You're hosting"_s},
        {"entered", inApp, true, u"v"_s, CreatorGiveawayAction::Entered, u"You're in ✓"_s},
        {"open", inApp, false, u"v"_s, CreatorGiveawayAction::Enter, u"Enter"_s},
        {"open, signed out", inApp, false, std::nullopt, CreatorGiveawayAction::Enter, u"Enter"_s},
        {"closed",
         {{"entry_mode", "dadav"}, {"draws_at", "2026-03-01T00:00:00Z"}},
         false,
         u"v"_s,
         CreatorGiveawayAction::Closed,
         u"Entries closed"_s},
    };
    for (const Case& c : cases) {
        const CreatorGiveawayCardView view =
            creatorGiveawayCardView(card(c.extra), 1, c.entered, c.viewer, kCardNow);
        EXPECT_EQ(view.action, c.action) << c.name;
        EXPECT_EQ(view.actionText, c.text) << c.name;
    }
    // A count of 5 is passed in on purpose: the label must leave it out, because entries made on
    // another platform are not counted here.
    const CreatorGiveawayCardView external =
        creatorGiveawayCardView(card(Json::object()), 5, false, {}, kCardNow);
    EXPECT_EQ(external.byline, u"GIVEAWAY BY MARA"_s);
    // 01:00 UTC on March 14 is 8:00 PM the evening before in Central daylight time, five hours
    // behind.
    EXPECT_EQ(external.label, u"Fri, Mar 13, 8:00 PM CT"_s) << "no count for external entry";
    EXPECT_EQ(creatorGiveawayCardView(card(inApp), 1, false, {}, kCardNow).label,
              u"Fri, Mar 13, 8:00 PM CT · 1 entry"_s);
    // Zero takes the plural and is still shown; it does not hide the count.
    EXPECT_EQ(creatorGiveawayCardView(card(inApp), 0, false, {}, kCardNow).label,
              u"Fri, Mar 13, 8:00 PM CT · 0 entries"_s);
    // A JSON null overwrites the default name, so this covers a null column and not a missing one.
    EXPECT_EQ(creatorGiveawayCardView(card({{"host_name", nullptr}}), 0, false, {}, kCardNow).byline,
              u"GIVEAWAY BY A DADAV MEMBER"_s);
}

TEST(CreatorGiveawayCardViewTest, CountdownLineAndPastRows) {
    // 51 hours is two days and three hours, which with the four minutes gives 2d 3h 4m.
    EXPECT_EQ(creatorGiveawayCountdownLine(kCardNow + 51h + 4min, kCardNow), u"Draws in 2d 3h 4m"_s);
    EXPECT_EQ(creatorGiveawayCountdownLine(kCardNow, kCardNow), u"Drawing now"_s);

    const Json drawn = {{"entry_mode", "dadav"}, {"winner_drawn_at", "2026-03-09T00:00:00Z"}};
    // With neither winner_name nor total_entries in the row, the winner falls back to the general
    // label and the number comes from the counts map.
    const CreatorGiveawayPastRow fromCounts = creatorGiveawayPastRow(card(drawn), {{u"g1"_s, 1}});
    EXPECT_EQ(fromCounts, (CreatorGiveawayPastRow{u""_s, u"Giveaway by Mara"_s, u"Won by A DADAV member"_s,
                                                  u"1 entries"_s}));
    Json totals = drawn;
    totals["total_entries"] = 7;
    totals["winner_name"] = "Ben";
    // The total stored in the row wins over the live count: 7 is shown although the map says 1.
    EXPECT_EQ(creatorGiveawayPastRow(card(totals), {{u"g1"_s, 1}}).entries, u"7 entries"_s);
    EXPECT_EQ(creatorGiveawayPastRow(card(totals), {}).outcome, u"Won by Ben"_s);
    EXPECT_EQ(creatorGiveawayPastRow(card(drawn), {}).entries, u"0 entries"_s);
    // The draw of this row is still ahead of kCardNow, yet the text says it was drawn: the
    // function takes no clock, so the caller must pass rows that are already past.
    const CreatorGiveawayPastRow external =
        creatorGiveawayPastRow(card({{"url", "https://youtube.com/x"}}), {});
    EXPECT_EQ(external.outcome, u"Drawn on youtube.com"_s);
    EXPECT_EQ(external.entries, std::nullopt);
}

TEST(CreatorGiveawayEntryControllerTest, EntryRefreshesTheListsOrShowsItsSentence) {
    test::ScriptedWindow w;
    const QString enter = u"/rest/v1/rpc/enter_creator_giveaway"_s;
    CreatorGiveawayEntryController controller(*w.container);
    // One value is stored per signal, so the vector proves both the order and the number of
    // changes: busy on, then busy off.
    std::vector<bool> busy;
    QObject::connect(&controller, &CreatorGiveawayEntryController::stateChanged, &controller,
                     [&](const QString& id) { busy.push_back(controller.state(id).busy); });
    const auto haptics = w.container->read(hapticsProvider);

    w.backend.server.onceThen("POST", enter, ScriptedResponse::json(200, R"({"ok":true})"));
    // An empty giveaway list leaves no ids to count, so entryCounts returns without calling the
    // server and its function needs no script.
    w.backend.server.on("GET", u"/rest/v1/creator_giveaways"_s, ScriptedResponse::json(200, "[]"));
    w.backend.server.on("GET", u"/rest/v1/creator_giveaway_entries"_s, ScriptedResponse::json(200, "[]"));
    (void)runTask(test::awaited(w.container->future(creatorGiveawaysBrowseProvider)));
    // The baseline is taken after the first load, so a larger number later can come only from a
    // reload. myEntries sends this request for a signed-in viewer alone, so the check depends on
    // the window having a session.
    const auto reads = w.backend.server.requestsTo(u"/rest/v1/creator_giveaway_entries"_s).size();
    runTask(controller.enter(u"g1"_s));
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(controller.state(u"g1"_s).error, std::nullopt);
    EXPECT_EQ(haptics->feedbacks(),
              (std::vector<HapticFeedback>{HapticFeedback::SelectionClick, HapticFeedback::MediumImpact}));
    (void)runTask(test::awaited(w.container->future(creatorGiveawaysBrowseProvider)));
    EXPECT_GT(w.backend.server.requestsTo(u"/rest/v1/creator_giveaway_entries"_s).size(), reads)
        << "the list was invalidated";

    // A refusal arrives as status 200 with ok false, so the controller has to read the body. The
    // closed reason has its own sentence, while host falls to the general one.
    w.backend.server.onceThen("POST", enter,
                              ScriptedResponse::json(200, R"({"ok":false,"reason":"closed"})"));
    runTask(controller.enter(u"g1"_s));
    EXPECT_EQ(controller.state(u"g1"_s).error, kCreatorGiveawayClosed);
    w.backend.server.onceThen("POST", enter, ScriptedResponse::json(200, R"({"ok":false,"reason":"host"})"));
    runTask(controller.enter(u"g1"_s));
    EXPECT_EQ(controller.state(u"g1"_s).error, kCreatorGiveawayEntryFailed);

    // Capturing starts after the refusals, so the first line belongs to the server error that
    // follows.
    test::LogCapture log(QStringLiteral("dadav.ui"));
    haptics->clear();
    w.backend.server.onceThen("POST", enter, ScriptedResponse::json(500, R"({"message":"down"})"));
    runTask(controller.enter(u"g1"_s));
    EXPECT_EQ(controller.state(u"g1"_s).error, kCreatorGiveawayEntryFailed);
    EXPECT_FALSE(controller.state(u"g1"_s).busy);
    // Feedback may still arrive after the task has returned; the wait ends at the third one or
    // after two seconds, and the comparison below judges the result.
    test::processEventsUntil([&] { return haptics->feedbacks().size() >= 3; }, 2s);
    EXPECT_EQ(haptics->feedbacks(),
              (std::vector<HapticFeedback>{HapticFeedback::SelectionClick, HapticFeedback::HeavyImpact,
                                           HapticFeedback::HeavyImpact}));
    // A fatal check, since front() on an empty list is undefined.
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(log.lines().front().startsWith(u"Creator giveaway entry failed: "_s));
}

} // namespace
} // namespace dadav
