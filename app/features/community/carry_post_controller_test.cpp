// SPDX-License-Identifier: GPL-3.0-or-later
// The post sheet's draft without a window, on the manual clock over a scripted backend: which
// pieces may be shared, the draft's fill, the search, what a post writes, the button's rule, and the
// notices of a turned day and a changed account; the invalidations of a post whose sheet went.
#include "features/community/carry_post_controller.h"

#include "core/async/detached.h"
#include "core/platform/connectivity_providers.h"
#include "core/state/provider_container.h"
#include "features/community/carry_feed_providers.h"
#include "features/daily_carry/daily_carry_providers.h"
#include "features/profile/profile_providers.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_screen_test_overrides.h"
#include "features/vault/vault_test_harness.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/time_zone_scope.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::ScriptedResponse;

// Checks the post sheet's controller by feeding it through a container in which the vault, today's
// carry, the profile, the online flag and the signed-in member are overridden with the small state
// providers below, so a test changes one input by setting one state. Posts go through a real
// DailyCarryRepository to a scripted server, and the tests judge the request bodies recorded
// there. Values reach the controller through the event loop: open() pumps until the reads are in,
// and a test that changes an input later has to pump again before it looks. Two build counters in
// the fixture show which providers were invalidated.
const QString kCarryTable = u"/rest/v1/daily_carry"_s;
// The fixture's clock has to start on this day: tests expect both the draft's date and the posted
// carry_date to equal it.
const QString kToday = u"2026-01-01"_s;

// Setting another id here is how a test signs someone else in while a sheet is open.
const StateProvider<std::optional<QString>>
    cpMember([](Ref&) { return std::optional<QString>(test::kScriptedMember); }, {.name = "cpMember"});
const StateProvider<std::vector<Knife>> cpItems([](Ref&) { return std::vector<Knife>(); },
                                                {.name = "cpItems"});
// An empty optional stands for a day without a saved carry, and the fixture starts that way.
const StateProvider<std::optional<DailyCarry>> cpToday([](Ref&) { return std::optional<DailyCarry>(); },
                                                       {.name = "cpToday"});
const StateProvider<Json> cpMe(
    [](Ref&) {
        // Kept as JSON so that the profile passes through Me::fromJson and a case can vary just
        // the public flag or the username, which is stored under "handle".
        return Json{{"id", "me"}, {"is_public", true}, {"handle", "ann"}};
    },
    {.name = "cpMe"});
const StateProvider<bool> cpOnline([](Ref&) { return true; }, {.name = "cpOnline"});

// Fields not set here keep the defaults of Knife, and such a piece counts as a candidate;
// collection() then changes one field at a time.
Knife piece(const char* id, const char* brand, const char* model, const char* category = "knife") {
    Knife knife;
    knife.id = QString::fromUtf8(id);
    knife.brand = QString::fromUtf8(brand);
    knife.model = QString::fromUtf8(model);
    knife.category = QString::fromUtf8(category);
    return knife;
}

// One piece for each reason to be left out, standing between pieces that stay. Of the seven, para,
// light, shownOnce and pen remain, and comparing them in this order also proves that leaving
// pieces out does not reorder the rest.
std::vector<Knife> collection() {
    Knife archived = piece("archived", "Buck", "110");
    archived.isArchived = true;
    Knife sold = piece("sold", "Case", "Trapper");
    sold.soldAt = u"2025-12-01T00:00:00Z"_s;
    Knife hidden = piece("hidden", "Opinel", "No. 8");
    hidden.showcaseHidden = true;
    Knife shown = piece("shownOnce", "Kizer", "Drop Bear");
    // An explicit false has to count like the untouched default: only true hides a piece.
    shown.showcaseHidden = false;
    return {piece("para", "Spyderco", "Para 3"),
            archived,
            piece("light", "Olight", "i3T", "flashlight"),
            sold,
            hidden,
            shown,
            piece("pen", "Tactile Turn", "Bolt", "Pen")};
}

// Order matters in the result, so a comparison checks the sequence as well as the members.
QStringList ids(const std::vector<const Knife*>& items) {
    QStringList out;
    for (const Knife* item : items)
        out << item->id;
    return out;
}

class CarryPostTest : public ::testing::Test {
protected:
    CarryPostTest() {
        backend.server.on("POST", kCarryTable, ScriptedResponse::json(201, "[]"));
        backend.server.on("GET", kCarryTable, ScriptedResponse::json(200, "[]"));
        // Set before a controller exists, so its first read already finds the pieces.
        container.notifier(cpItems).setState(collection());
    }
    // Runs queued work while the container, the backend and the counters still exist; members are
    // destroyed only after this body.
    ~CarryPostTest() override { test::drainEvents(); }

    // A controller whose reads have all come in.
    std::unique_ptr<CarryPostController> open() {
        auto controller = std::make_unique<CarryPostController>(container);
        // EXPECT is used because ASSERT needs a function returning void; after a timeout the test
        // goes on with a controller that is not ready.
        EXPECT_TRUE(test::processEventsUntil([&] { return controller->ready(); }, 2s));
        return controller;
    }
    // The table also receives reads, so only POST requests count. A body may be one row or an
    // array of rows; of an array the first row is taken.
    [[nodiscard]] std::vector<Json> writes() const {
        std::vector<Json> bodies;
        for (const auto& r : backend.server.requestsTo(kCarryTable))
            if (r.method == "POST")
                bodies.push_back(r.jsonBody().is_array() ? r.jsonBody().at(0) : r.jsonBody());
        return bodies;
    }

    // Fixes what "local day" means. The turned-day test moves to 00:00:01Z on 2 January, which in
    // New York would still be 19:00 on 1 January and no new day.
    test::TimeZoneScope zone{"UTC"};
    test::ScriptedBackend backend;
    test::VaultHarness harness{backend.client};
    // The tests compare these counts before and after an action, since a provider that was
    // invalidated shows it by being built again.
    int feedBuilds = 0;
    int todayBuilds = 0;
    // Declared last because its overrides use the backend, the harness and the counters;
    // destruction runs the other way round, so the container goes before what it refers to.
    ProviderContainer container{{
        test::overrideSignedInMember([](Ref& ref) { return ref.watch(cpMember); }),
        overrideWith(vaultListProvider,
                     [](Ref& ref) -> QCoro::Task<std::vector<Knife>> { co_return ref.watch(cpItems); }),
        overrideWith(todaysCarryProvider,
                     [this](Ref& ref) -> QCoro::Task<std::optional<DailyCarry>> {
                         // Setting cpToday causes a build too, so a test takes its starting count
                         // after setting it.
                         ++todayBuilds;
                         co_return ref.watch(cpToday);
                     }),
        overrideWith(latestDailyCarryProvider,
                     [](Ref&) -> QCoro::Task<std::optional<DailyCarry>> { co_return std::nullopt; }),
        overrideWith(
            meProvider,
            [](Ref& ref) -> QCoro::Task<std::optional<Me>> { co_return Me::fromJson(ref.watch(cpMe)); }),
        overrideWith(isOnlineProvider, [](Ref& ref) { return ref.watch(cpOnline); }),
        overrideWithValue(carryPostNowProvider, static_cast<Clock*>(&backend.clock)),
        overrideWithValue(
            dailyCarryRepositoryProvider,
            std::make_shared<DailyCarryRepository>(backend.client, harness.sharedCache(), backend.clock)),
        overrideWith(carryFeedProvider,
                     [this](Ref&) -> QCoro::Task<std::vector<CarryFeedEntry>> {
                         // The feed watches no other provider here, so no changed input can raise
                         // this count.
                         ++feedBuilds;
                         co_return {};
                     }),
    }};
};

TEST_F(CarryPostTest, OnlyPiecesNotArchivedSoldOrHiddenAreCandidatesAndTheSearchMatchesTitleAndCategory) {
    auto sheet = open();
    EXPECT_EQ(ids(sheet->candidates()), (QStringList{u"para"_s, u"light"_s, u"shownOnce"_s, u"pen"_s}));
    const struct {
        QString query;
        QStringList shown;
    } cases[] = {
        {u""_s, {u"para"_s, u"light"_s, u"shownOnce"_s, u"pen"_s}},
        {u"  SPYDERCO para "_s, {u"para"_s}},
        {u"flashlight"_s, {u"light"_s}},
        {u"pen"_s, {u"pen"_s}}, // "Pen" as stored, matched in lower case
        {u"knife"_s, {u"para"_s, u"shownOnce"_s}},
        {u"buck"_s, {}}, // archived pieces are not searched
    };
    for (const auto& c : cases) {
        // One controller takes all the searches in turn, so each has to start from the candidates
        // and not from the last result: "flashlight" finds light although only para was shown just
        // before.
        sheet->setQuery(c.query);
        EXPECT_EQ(ids(sheet->shown()), c.shown) << c.query.toStdString();
    }
}

// In the first case the saved ids are pen, sold, para. The sold piece drops out and the other two
// keep the saved order, pen before para, although the collection lists para first.
TEST_F(CarryPostTest, TheDraftTakesTodaysCarryOnlyAndLeavesOutPiecesThatAreNoLongerCandidates) {
    const struct {
        const char* name;
        std::optional<DailyCarry> carry;
        QStringList ticked;
        QString caption;
    } cases[] = {
        {"today's carry",
         DailyCarry{
             .carryDate = kToday, .itemIds = {u"pen"_s, u"sold"_s, u"para"_s}, .caption = u"Office day"_s},
         {u"pen"_s, u"para"_s},
         u"Office day"_s},
        {"today's carry without a caption",
         DailyCarry{.carryDate = kToday, .itemIds = {u"light"_s}},
         {u"light"_s},
         u""_s},
        {"an older carry",
         DailyCarry{.carryDate = u"2025-12-31"_s, .itemIds = {u"para"_s}, .caption = u"Yesterday"_s},
         {},
         u""_s},
        {"no carry", std::nullopt, {}, u""_s},
    };
    for (const auto& c : cases) {
        container.notifier(cpToday).setState(c.carry);
        // The draft is filled only once per controller, so each case sets the carry first and then
        // opens a new one.
        auto sheet = open();
        EXPECT_EQ(sheet->state().selectedIds, c.ticked) << c.name;
        EXPECT_EQ(sheet->state().caption, c.caption) << c.name;
        // The date is set even when nothing was saved for today, because posting compares it with
        // the current day.
        EXPECT_EQ(sheet->state().draftDate, kToday) << c.name;
        EXPECT_EQ(sheet->state().draftUserId, test::kScriptedMember) << c.name;
    }
}

// A saved carry passes its categories and excluded labels on unchanged, even "coin", which no
// ticked piece has. Without one the categories come from the ticked pieces: pen, light and para
// are ticked in that order, yet the result is knife, flashlight, pen, and "Pen" is written in
// lower case.
TEST_F(CarryPostTest, APostWritesTheTickedCandidatesWithTodaysCategoriesAndLabelsOrThePostedOnesCategories) {
    const struct {
        const char* name;
        std::optional<DailyCarry> carry;
        Json categories;
        Json excluded;
    } cases[] = {
        {"with today's carry",
         DailyCarry{
             .carryDate = kToday, .categories = {u"knife"_s, u"coin"_s}, .excludedLabelIds = {u"lab-1"_s}},
         Json::array({"knife", "coin"}), Json::array({"lab-1"})},
        {"without it", std::nullopt, Json::array({"knife", "flashlight", "pen"}), Json::array()},
    };
    for (const auto& c : cases) {
        // The server is shared by the cases; without this the second would find two writes instead
        // of one.
        backend.server.clearRequests();
        container.notifier(cpToday).setState(c.carry);
        auto sheet = open();
        // Ticking order is kept; the categories follow the collection's order.
        for (const char* id : {"pen", "light", "para", "shownOnce"})
            sheet->setTicked(QString::fromUtf8(id), true);
        // Removing a tick must take just that id out and leave the order of the others alone.
        sheet->setTicked(u"shownOnce"_s, false);
        sheet->setCaption(u"   "_s);
        const int feedBefore = feedBuilds;
        EXPECT_EQ(test::runTask(sheet->post()), CarryPostOutcome::Posted) << c.name;
        const auto bodies = writes();
        ASSERT_EQ(bodies.size(), 1u) << c.name;
        EXPECT_EQ(bodies[0].at("item_ids"), Json::array({"pen", "light", "para"})) << c.name;
        EXPECT_EQ(bodies[0].at("categories"), c.categories) << c.name;
        EXPECT_EQ(bodies[0].at("excluded_label_ids"), c.excluded) << c.name;
        EXPECT_EQ(bodies[0].at("is_public"), true) << c.name;
        EXPECT_TRUE(bodies[0].at("caption").is_null()) << c.name; // blanks are no caption
        EXPECT_EQ(bodies[0].at("carry_date"), "2026-01-01") << c.name;
        (void)container.read(carryFeedProvider);
        // Nothing listens to the feed in this test, so the read above is what asks for the new
        // build.
        EXPECT_TRUE(test::processEventsUntil([&] { return feedBuilds > feedBefore; }, 2s)) << c.name;
    }
}

// Every row after the first breaks one condition, and profileReady() must react only to the two
// that concern the profile.
TEST_F(CarryPostTest, TheButtonNeedsOnlineAPublicProfileWithAUsernameATickAndACandidate) {
    const struct {
        const char* name;
        Json me;
        bool online;
        bool tick;
        bool emptyVault;
        bool enabled;
    } cases[] = {
        {"everything in place", Json{{"id", "me"}, {"is_public", true}, {"handle", "ann"}}, true, true, false,
         true},
        {"offline", Json{{"id", "me"}, {"is_public", true}, {"handle", "ann"}}, false, true, false, false},
        {"private", Json{{"id", "me"}, {"is_public", false}, {"handle", "ann"}}, true, true, false, false},
        {"no username", Json{{"id", "me"}, {"is_public", true}, {"handle", ""}}, true, true, false, false},
        {"nothing ticked", Json{{"id", "me"}, {"is_public", true}, {"handle", "ann"}}, true, false, false,
         false},
        {"no candidate left", Json{{"id", "me"}, {"is_public", true}, {"handle", "ann"}}, true, true, true,
         false},
    };
    for (const auto& c : cases) {
        // All inputs are set again on each pass because the container keeps its state between
        // cases.
        container.notifier(cpItems).setState(collection());
        container.notifier(cpMe).setState(c.me);
        container.notifier(cpOnline).setState(c.online);
        auto sheet = open();
        if (c.tick)
            sheet->setTicked(u"para"_s, true);
        if (c.emptyVault) {
            // A ticked piece that stops being a candidate still counts, but nothing is posted.
            container.notifier(cpItems).setState({});
            // The new collection arrives through the event loop, so the wait is on the
            // controller's own list.
            ASSERT_TRUE(test::processEventsUntil([&] { return sheet->candidates().empty(); }, 2s));
            // The label counts ticks and not candidates: one tick and an empty vault still give
            // "(1)".
            EXPECT_EQ(sheet->postLabel(), u"Post to public Rizaz Aviv (1)"_s);
        }
        EXPECT_EQ(sheet->canPost(), c.enabled) << c.name;
        EXPECT_EQ(sheet->profileReady(), c.me.at("is_public") == true && c.me.at("handle") != "") << c.name;
        if (!c.enabled) {
            // post() has to refuse by itself, without a request, even when the caller did not look
            // at canPost().
            EXPECT_EQ(test::runTask(sheet->post()), CarryPostOutcome::Nothing) << c.name;
            EXPECT_TRUE(writes().empty()) << c.name;
        }
    }
}

TEST_F(CarryPostTest, ADayThatTurnedWhileTheSheetWasOpenGivesTheDraftUpAtPosting) {
    // The draft starts with a ticked piece, so the turned day is the only thing that stands in the
    // way of this post.
    container.notifier(cpToday).setState(DailyCarry{.carryDate = kToday, .itemIds = {u"para"_s}});
    auto sheet = open();
    sheet->setCaption(u"Late night"_s);
    sheet->setQuery(u"spy"_s);
    const int before = todayBuilds;
    // Moving the clock sends no event; the controller learns of the new day when post() compares
    // dates.
    backend.clock.setNow(Timestamp::parse(std::string_view("2026-01-02T00:00:01Z")));
    EXPECT_EQ(test::runTask(sheet->post()), CarryPostOutcome::Expired);
    EXPECT_EQ(sheet->state().expiredNotice, kCarryPostNewDay);
    EXPECT_TRUE(sheet->state().selectedIds.isEmpty());
    EXPECT_TRUE(sheet->state().caption.isEmpty());
    EXPECT_EQ(sheet->state().query, u"spy"_s); // the search stays
    EXPECT_FALSE(sheet->canPost());
    EXPECT_TRUE(writes().empty());
    // No read is made here: the rise shows that today's carry was invalidated while the controller
    // still listened to it.
    EXPECT_TRUE(test::processEventsUntil([&] { return todayBuilds > before; }, 2s));
    // The first notice stays whatever comes next.
    container.notifier(cpMember).setState(u"someone-else"_s);
    // Lets the member change reach the controller; without it the next check would pass before
    // anything had happened.
    test::drainEvents();
    EXPECT_EQ(sheet->state().expiredNotice, kCarryPostNewDay);
}

TEST_F(CarryPostTest, AnotherMemberSigningInGivesTheDraftUpAtOnce) {
    auto sheet = open();
    sheet->setTicked(u"para"_s, true);
    container.notifier(cpMember).setState(u"22222222-2222-4222-8222-222222222222"_s);
    // No post is needed for this notice, because the controller listens to the signed-in member.
    EXPECT_TRUE(test::processEventsUntil([&] { return sheet->state().expiredNotice.has_value(); }, 2s));
    EXPECT_EQ(sheet->state().expiredNotice, kCarryPostAccountChanged);
    EXPECT_TRUE(sheet->state().selectedIds.isEmpty());
    EXPECT_FALSE(sheet->editable());
    sheet->setTicked(u"para"_s, true); // a notice freezes the draft
    EXPECT_TRUE(sheet->state().selectedIds.isEmpty());
    // Nothing rather than Expired, since the notice was already there when the post was asked for.
    EXPECT_EQ(test::runTask(sheet->post()), CarryPostOutcome::Nothing);
    EXPECT_TRUE(writes().empty());
}

TEST_F(CarryPostTest, AFailedSaveKeepsTheDraftAndSaysSo) {
    // The test relies on this answer taking the place of the 201 set in the fixture's constructor.
    backend.server.on("POST", kCarryTable, ScriptedResponse::json(500, R"({"message":"down"})"));
    auto sheet = open();
    sheet->setTicked(u"para"_s, true);
    sheet->setCaption(u"Again"_s);
    EXPECT_EQ(test::runTask(sheet->post()), CarryPostOutcome::Failed);
    EXPECT_EQ(sheet->state().postError, kCarryPostFailed);
    EXPECT_FALSE(sheet->state().posting);
    EXPECT_EQ(sheet->state().selectedIds, QStringList{u"para"_s});
    EXPECT_EQ(sheet->state().caption, u"Again"_s);
    // The error does not block the button: with the ticks kept and posting cleared, the member can
    // try again at once.
    EXPECT_TRUE(sheet->canPost());
}

TEST_F(CarryPostTest, APostWhoseSheetWentStillInvalidatesTheWindowsProviders) {
    // The delay keeps the save under way long enough for the controller to be destroyed before the
    // answer arrives.
    backend.server.on("POST", kCarryTable, [](const test::RecordedRequest&) {
        ScriptedResponse answer = ScriptedResponse::json(201, "[]");
        answer.delay = 150ms;
        return answer;
    });
    auto sheet = open();
    sheet->setTicked(u"para"_s, true);
    (void)container.read(carryFeedProvider);
    // Finishes a first build of the feed, so that a later rise of the count means it was built
    // anew.
    test::drainEvents();
    const int feedBefore = feedBuilds;
    const int todayBefore = todayBuilds;
    std::optional<CarryPostOutcome> outcome;
    // The lambda takes its references as parameters because a coroutine copies those into its
    // frame; captures would live in the temporary closure, which is gone after this statement
    // while the post still runs.
    runDetached(
        [](CarryPostController& c, std::optional<CarryPostOutcome>& out) -> QCoro::Task<void> {
            out = co_await c.post();
        }(*sheet, outcome),
        u"test post"_s);
    // The task runs up to its first wait straight away, so the save is already under way here.
    ASSERT_TRUE(sheet->state().posting);
    sheet->sheetClosed();
    sheet.reset();
    ASSERT_TRUE(test::processEventsUntil([&] { return outcome.has_value(); }, 3s));
    // The save went through, as the single write shows, but Stopped tells the caller that there is
    // no sheet left to close.
    EXPECT_EQ(*outcome, CarryPostOutcome::Stopped);
    EXPECT_EQ(writes().size(), 1u);
    (void)container.read(carryFeedProvider);
    (void)container.read(todaysCarryProvider);
    EXPECT_TRUE(
        test::processEventsUntil([&] { return feedBuilds > feedBefore && todayBuilds > todayBefore; }, 2s));
}

} // namespace
} // namespace dadav
