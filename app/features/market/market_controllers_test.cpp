// SPDX-License-Identifier: GPL-3.0-or-later
// The market screens' behaviour without a window: the finder's query, the follow button, the watch
// add flow, stop and unfollow, the comparison's preselection and the chips' tap rules.
#include "features/market/market_controllers.h"

#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/market/market_providers.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;
using Field = FinderFilters::Field;
using Choice = FinderFilters::Choice;

// Drives the market logic through plain objects and checks values, signals and recorded requests.
// The `TEST` cases work on values alone. The `MarketControllerTest` cases listen to providers,
// wait for them to settle, run a controller's task to its end and then count requests. Reads
// arrive at `window.backend.server` and web API writes at `window.site`, so a re-read caused by a
// write shows up as a higher count on the backend side.
TEST(MarketFinderFilters, TypingAloneBuildsNoQuery) {
    FinderFilters filters;
    filters.type(Field::MinIn, u" 3.5 "_s);
    filters.type(Field::MaxIn, u"abc"_s);
    filters.type(Field::MaxPrice, u"1e2"_s);
    EXPECT_EQ(filters.query(), FinderQuery{}) << "nothing until a rebuild";
    filters.rebuild(); // submit or focus leaving
    // Rebuilding trims and parses the texts: " 3.5 " gives 3.5 and "1e2" gives 100, while "abc" is
    // no number and leaves its bound unset instead of failing.
    EXPECT_EQ(filters.query(), (FinderQuery{.minIn = 3.5, .maxPrice = 100.0}));

    filters.type(Field::MinIn, u"-2"_s);
    filters.choose(Choice::Brand, u"Civivi"_s); // a choice takes the fields' texts as they are
    // The negative bound stays in the query as typed. It is the search that gives zero or negative
    // upper bounds no effect, as the end-to-end finder test expects.
    EXPECT_EQ(filters.query(), (FinderQuery{.brand = u"Civivi"_s, .minIn = -2.0, .maxPrice = 100.0}));
    filters.type(Field::MaxPrice, {});
    filters.setSort(FinderSort::Cheap);
    // An empty text clears its bound, so the maximum price goes from 100 back to unset, and the
    // sort change is what brings that into the query.
    EXPECT_EQ(filters.query(), (FinderQuery{.brand = u"Civivi"_s, .minIn = -2.0, .sort = FinderSort::Cheap}));
    filters.choose(Choice::Brand, std::nullopt); // "Any"
    EXPECT_EQ(filters.query().brand, std::nullopt);
    EXPECT_EQ(filters.selection(Choice::Brand), std::nullopt);
}

TEST(MarketFinderFilters, DropDownsShowOnlyAChoiceTheyOffer) {
    const QStringList facet{u"Civivi"_s, u"Spyderco"_s};
    EXPECT_EQ(finderChoices(facet), (QStringList{u"Any"_s, u"Civivi"_s, u"Spyderco"_s}));
    EXPECT_EQ(finderChoices({}), QStringList{u"Any"_s});
    EXPECT_EQ(finderShownChoice(u"Spyderco"_s, facet), u"Spyderco"_s);
    EXPECT_EQ(finderShownChoice(u"Gone"_s, facet), u"Any"_s);
    EXPECT_EQ(finderShownChoice(std::nullopt, facet), u"Any"_s);

    FinderFilters filters;
    filters.choose(Choice::Steel, u"Gone"_s);
    // What is shown and what is searched may differ: the drop-down has no "Gone" entry to display,
    // yet the search still filters by it.
    EXPECT_EQ(finderShownChoice(filters.selection(Choice::Steel), facet), u"Any"_s);
    EXPECT_EQ(filters.query().steel, u"Gone"_s) << "the query keeps it";
}

TEST(MarketChips, SortTapsAndFilterToggles) {
    BrandSort sort = BrandSort::Sales;
    bool ascending = false;
    tapSortChip(BrandSort::Sales, sort, ascending);
    EXPECT_TRUE(ascending) << "the current chip flips";
    tapSortChip(BrandSort::Name, sort, ascending);
    EXPECT_EQ(sort, BrandSort::Name);
    // The tap on Sales had turned ascending on, so moving to Name has to leave it true; a reset to
    // the starting false would fail here.
    EXPECT_TRUE(ascending) << "another keeps the direction";
    QSet<QString> filter = toggledSteadiness({}, u"Steady"_s);
    filter = toggledSteadiness(filter, u"Volatile"_s);
    EXPECT_EQ(filter, (QSet<QString>{u"Steady"_s, u"Volatile"_s}));
    // A second tap on a label takes it out: from {Steady, Volatile} the nested calls drop one
    // label each and end with the empty set.
    EXPECT_TRUE(toggledSteadiness(toggledSteadiness(filter, u"Steady"_s), u"Volatile"_s).isEmpty());
}

TEST(MarketFollow, FacesFromTheAnswer) {
    EXPECT_EQ(followFace(AsyncValue<bool>()), FollowFace::Pending);
    EXPECT_EQ(followFace(AsyncValue<bool>::data(true)), FollowFace::Following);
    // A reloading value still carries its data, so the button does not fall back to Pending, which
    // belongs to the value above that has no answer yet.
    EXPECT_EQ(followFace(AsyncValue<bool>::data(false).asReloading()), FollowFace::NotFollowing)
        << "the old face while the new answer loads";
    EXPECT_EQ(followFace(AsyncValue<bool>::error(std::make_exception_ptr(std::runtime_error("x")))),
              FollowFace::Hidden);
}

class MarketControllerTest : public ::testing::Test {
protected:
    // The handler reads `following` at each request, so a test changes the backend's answer by
    // setting the flag. Product follows stay an empty list throughout.
    MarketControllerTest() {
        window.backend.server.on("GET", u"/rest/v1/brand_follows"_s, [this](const test::RecordedRequest&) {
            return ScriptedResponse::json(200, following ? R"([{"brand":"Civivi"}])" : "[]");
        });
        window.backend.server.on("GET", u"/rest/v1/product_follows"_s, ScriptedResponse::json(200, "[]"));
    }
    // Runs what is still queued while the members are alive, since the scripted handlers capture
    // `this`.
    ~MarketControllerTest() override { test::drainEvents(); }
    [[nodiscard]] ProviderContainer& container() { return *window.container; }
    // The list grows over the whole test, so checks look at its front or back rather than at its
    // size.
    [[nodiscard]] std::vector<HapticFeedback> played() {
        return container().read(hapticsProvider)->feedbacks();
    }
    [[nodiscard]] qsizetype reads(const QString& path) const {
        return window.backend.server.requestsTo(path).size();
    }
    template <typename P>
    bool settles(const P& provider) {
        // Reads the provider again on each pass to get its current state. True means no longer
        // loading, not that the read succeeded; false means the five seconds ran out.
        return test::processEventsUntil([&] { return !container().read(provider).isLoading(); }, 5s);
    }

    // Declared before `window` so that it is destroyed after it: the backend's handler refers to
    // it.
    bool following = false;
    test::ScriptedWindow window;
};

TEST_F(MarketControllerTest, TheFollowButtonFlipsAndRereadsBothLists) {
    // The handles are kept in locals so that both providers stay listened to until the test ends;
    // the callbacks are empty because only states and request counts matter.
    auto watchFollowing = container().listen(followingProvider(u"civivi"_s), [](const auto&, const auto&) {});
    auto watchFollowed = container().listen(followedBrandsProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(settles(followingProvider(u"civivi"_s)));
    ASSERT_TRUE(settles(followedBrandsProvider));
    EXPECT_EQ(followFace(container().read(followingProvider(u"civivi"_s))), FollowFace::NotFollowing);
    // Both providers read this same path, so the later checks compare against this count instead
    // of a fixed number.
    const qsizetype before = reads(u"/rest/v1/brand_follows"_s);

    window.site.on("POST", u"/api/brands/follow"_s, [this](const test::RecordedRequest&) {
        // The backend starts answering with the brand only once the POST has arrived, so a re-read
        // made too early would still see the empty list.
        following = true;
        return ScriptedResponse::json(200, R"({"following":true})");
    });
    FollowToggle toggle(container(), u"civivi"_s);
    // The argument is the present state, not the wanted one: false sends the POST that follows,
    // true sends the DELETE that unfollows.
    runTask(toggle.toggle(false));
    EXPECT_EQ(window.site.last().jsonBody(), (Json{{"brand", "civivi"}}));
    // The re-read may still be under way when the task ends, so the new face is waited for rather
    // than checked at once.
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return followFace(container().read(followingProvider(u"civivi"_s))) == FollowFace::Following; },
        5s));
    ASSERT_TRUE(settles(followedBrandsProvider));
    EXPECT_EQ(reads(u"/rest/v1/brand_follows"_s), before + 2)
        << "the button's answer and the followed brands";
    // The list takes the spelling of the backend's row, "Civivi", not the "civivi" that the button
    // sent.
    EXPECT_EQ(container().read(followedBrandsProvider).value(), QStringList{u"Civivi"_s});

    // A refusal: its message, the error haptic, nothing read again.
    window.site.on("DELETE", u"/api/brands/follow"_s,
                   ScriptedResponse::json(429, R"({"error":"rate_limited","message":"Slow down."})"));
    QSignalSpy snack(&toggle, &FollowToggle::snackBar);
    const qsizetype settled = reads(u"/rest/v1/brand_follows"_s);
    runTask(toggle.toggle(true));
    ASSERT_EQ(snack.size(), 1);
    EXPECT_EQ(snack.front().front().toString(), u"Slow down."_s);
    EXPECT_EQ(played().back(), HapticFeedback::HeavyImpact);
    // Lets any queued read run first; without this, an unwanted re-read could be missed by the
    // count below.
    test::drainEvents();
    EXPECT_EQ(reads(u"/rest/v1/brand_follows"_s), settled);
}

TEST_F(MarketControllerTest, TheWatchAddFlow) {
    auto watchWatches = container().listen(watchesProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(settles(watchesProvider));
    WatchAddController add(container());
    QSignalSpy snack(&add, &WatchAddController::snackBar);
    QSignalSpy cleared(&add, &WatchAddController::clearUrl);

    runTask(add.add(u"   "_s));
    EXPECT_TRUE(window.site.requests().isEmpty()) << "blanks send nothing";

    window.site.on("POST", u"/api/products/follow"_s, [](const test::RecordedRequest&) {
        ScriptedResponse reply = ScriptedResponse::json(200, R"({"spent":10,"windowDays":7})");
        // The delay keeps the first add in flight long enough for the second press to find the
        // controller busy.
        reply.delay = 100ms;
        return reply;
    });
    add.setNews(true);
    add.setChecksPerDay(6);
    const qsizetype watchReads = reads(u"/rest/v1/product_follows"_s);
    // A QCoro task starts running at the call, so `busy()` is already true on the next line
    // although nothing has awaited the task yet.
    auto first = add.add(u" https://shop.example/p "_s);
    EXPECT_TRUE(add.busy());
    runTask(add.add(u"https://shop.example/other"_s)); // a second press while busy
    runTask(std::move(first));
    ASSERT_EQ(window.site.requests().size(), 1) << "one add at a time";
    // The address is sent trimmed, together with the two settings made before the press.
    EXPECT_EQ(window.site.last().jsonBody(),
              (Json{{"url", "https://shop.example/p"}, {"news", true}, {"checks_per_day", 6}}));
    EXPECT_FALSE(add.busy());
    EXPECT_FALSE(add.news()) << "the switch is off again";
    EXPECT_EQ(add.checksPerDay(), 6) << "the frequency stays";
    EXPECT_EQ(cleared.size(), 1);
    ASSERT_EQ(snack.size(), 1);
    // The credits and the days come from the reply (10 and 7), while the 6 is the form's own
    // setting, which the reply does not contain.
    EXPECT_EQ(snack.front().front().toString(),
              u"Watching \u2014 10 credits \u00b7 6\u00d7/day for 7 days."_s);
    EXPECT_EQ(played().back(), HapticFeedback::MediumImpact);
    ASSERT_TRUE(
        test::processEventsUntil([&] { return reads(u"/rest/v1/product_follows"_s) == watchReads + 1; }, 5s));

    window.site.on(
        "POST", u"/api/products/follow"_s,
        ScriptedResponse::json(402, R"({"error":"insufficient_credits","message":"Not enough credits."})"));
    add.setNews(true);
    runTask(add.add(u"https://shop.example/q"_s));
    EXPECT_EQ(snack.back().front().toString(), u"Not enough credits."_s);
    // The signal's first argument is the message and its last one tells whether it is an error.
    EXPECT_TRUE(snack.back().back().toBool()) << "an error bar";
    EXPECT_TRUE(add.news()) << "the form stays as it was";
    // Still the single signal from the successful add: a refusal must not clear the address the
    // member typed.
    EXPECT_EQ(cleared.size(), 1);
    EXPECT_FALSE(add.busy());

    add.setChecksPerDay(std::nullopt);
    // Choosing no frequency falls back to 3 checks a day instead of keeping the earlier 6.
    EXPECT_EQ(add.checksPerDay(), 3);
}

TEST_F(MarketControllerTest, StopAndUnfollowRereadOnlyTheirListAndSwallowFailures) {
    auto watchWatches = container().listen(watchesProvider, [](const auto&, const auto&) {});
    auto watchFollowed = container().listen(followedBrandsProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(settles(watchesProvider));
    ASSERT_TRUE(settles(followedBrandsProvider));
    window.site.on("DELETE", u"/api/products/follow"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    QObject context;
    const qsizetype watchReads = reads(u"/rest/v1/product_follows"_s);
    const qsizetype brandReads = reads(u"/rest/v1/brand_follows"_s);
    runTask(stopWatch(container(), u"w1"_s, &context));
    EXPECT_EQ(window.site.last().jsonBody(), (Json{{"id", "w1"}}));
    ASSERT_TRUE(
        test::processEventsUntil([&] { return reads(u"/rest/v1/product_follows"_s) == watchReads + 1; }, 5s));
    // The brand list has a live listener too, so an unwanted refresh of it would be counted here.
    EXPECT_EQ(reads(u"/rest/v1/brand_follows"_s), brandReads);
    EXPECT_EQ(played().front(), HapticFeedback::SelectionClick);

    window.site.on("DELETE", u"/api/brands/follow"_s,
                   ScriptedResponse::json(500, R"({"error":"x","message":"No."})"));
    // The 500 must not escape the task: the failure ends inside `unfollowBrand`.
    EXPECT_NO_THROW(runTask(unfollowBrand(container(), u"Civivi"_s, &context)));
    test::drainEvents();
    EXPECT_EQ(reads(u"/rest/v1/brand_follows"_s), brandReads) << "a failed unfollow refreshes nothing";
}

TEST(MarketCompare, ThePreselectionHappensOnceAndSurvivesReloads) {
    const auto row = [](const char* brand, const char* model) {
        return ModelValue::fromRow(Json{{"brand", brand}, {"model", model}});
    };
    const std::vector<ModelValue> rows{row("Civivi", "Elementum"), row("Spyderco", "Para 3"),
                                       row("Spyderco", "Para 3")};
    CompareSides sides;
    // Two rows match this key, yet only side `a` is filled; side `b` is left for the member to
    // choose.
    preselectOnce(sides, rows, ModelKey{u"Spyderco"_s, u"Para 3"_s});
    ASSERT_TRUE(sides.a);
    EXPECT_EQ(sides.a->model(), u"Para 3"_s);
    EXPECT_FALSE(sides.b);

    sides.a = rows[0]; // the member's own choice
    preselectOnce(sides, rows, ModelKey{u"Spyderco"_s, u"Para 3"_s});
    EXPECT_EQ(sides.a->brand(), u"Civivi"_s) << "a reload never preselects again";

    CompareSides other;
    preselectOnce(other, rows, ModelKey{u"spyderco"_s, u"Para 3"_s});
    EXPECT_FALSE(other.a) << "compared exactly";
    // A search that finds nothing also counts as the one attempt, so rows that arrive later do not
    // fill the side.
    EXPECT_TRUE(other.preselectionTried);
    CompareSides none;
    preselectOnce(none, {ModelValue::fromRow(Json::object())}, ModelKey{});
    EXPECT_TRUE(none.a) << "a missing brand and model count as empty texts";
}

} // namespace
} // namespace dadav
