// SPDX-License-Identifier: GPL-3.0-or-later
// The upcoming-shows banner without a window: its day and exhibitor line, the days between local
// midnights, and dismissals kept on the device for every member who signs in on it.
#include "features/shows/upcoming_shows_banner_controller.h"

#include "core/backend/session_providers.h"
#include "core/platform/app_environment_providers.h"
#include "core/prefs/preferences.h"
#include "core/state/provider_container.h"
#include "features/shows/shows_providers.h"
#include "testing/held_answers.h"
#include "testing/run_task.h"
#include "testing/time_zone_scope.h"
#include "testing/window_container.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// Checks the controller and its two text helpers without any widget. The helpers are called
// directly with fixed days and dates. The controller runs in scripted windows whose list of shows
// is either set at will or held back until the test completes it, so loading, refresh and a change
// of member can each be looked at. Because answers arrive through coroutines, events are drained
// between a cause and the check of its effect.
TEST(ShowBannerLineTest, DaysAndExhibitorsReadInTheSingularOnlyForOne) {
    const struct {
        int days;
        std::int64_t exhibitors;
        QString line;
    } cases[] = {
        {0, 1, u"is today \u2014 1 exhibitor listed"_s},
        {1, 1, u"is in 1 day \u2014 1 exhibitor listed"_s},
        {12, 3, u"is in 12 days \u2014 3 exhibitors listed"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(showBannerLine(c.days, c.exhibitors), c.line);
}

TEST(ShowBannerLineTest, DaysRunBetweenLocalMidnightsFromZeroToThirty) {
    const test::TimeZoneScope zone{"America/Chicago"};
    const LocalDate today(2026, 3, 1);
    EXPECT_EQ(showBannerDays(today, LocalDate(2026, 2, 26)), 0) << "a start already past reads as today";
    EXPECT_EQ(showBannerDays(today, today), 0);
    EXPECT_EQ(showBannerDays(today, LocalDate(2026, 3, 2)), 1);
    // The real distance is 61 days, cut to the upper limit.
    EXPECT_EQ(showBannerDays(today, LocalDate(2026, 5, 1)), 30);
    // 8 March is 23 hours long here: eleven calendar days are ten whole days of elapsed time.
    EXPECT_EQ(showBannerDays(today, LocalDate(2026, 3, 12)), 10);
}

// A plain list the tests can set, standing behind the overridden upcomingShowsProvider, so shows
// are supplied without a backend answer.
const StateProvider<std::vector<UpcomingShow>> bannerShows([](Ref&) { return std::vector<UpcomingShow>{}; },
                                                           {.name = "bannerShows"});

UpcomingShow upcoming(const QString& id, int inDays, std::int64_t exhibitors) {
    Show show;
    show.id = id;
    show.name = u"Show "_s + id;
    // The scripted clock's today is 1 January 2026.
    show.startDate = LocalDate(2026, 1, 1).addDays(inDays);
    return {.show = show, .exhibitorCount = exhibitors};
}

class BannerTest : public ::testing::Test {
protected:
    // Builds a separate window and container per member, but hands the same `device` to each. That
    // is how a second member on one device is played.
    std::unique_ptr<test::ScriptedWindow> windowFor(const QString& member) {
        auto window = std::make_unique<test::ScriptedWindow>(
            member,
            std::vector<Override>{
                overrideWithValue(preferencesProvider, std::shared_ptr<Preferences>(device)),
                overrideWith(upcomingShowsProvider, [](Ref& ref) -> QCoro::Task<std::vector<UpcomingShow>> {
                    co_return ref.watch(bannerShows);
                })});
        // Set after the window exists because the state lives in its container; the override
        // watches bannerShows and so picks the list up.
        window->container->notifier(bannerShows).setState(shows);
        return window;
    }

    test::TimeZoneScope zone{"UTC"};
    std::shared_ptr<InMemoryPreferences> device = std::make_shared<InMemoryPreferences>();
    // In list order these are today, in 12 days and in 20 days, so dismissing a leaves b first
    // with one more behind it.
    std::vector<UpcomingShow> shows{upcoming(u"a"_s, 0, 1), upcoming(u"b"_s, 12, 3), upcoming(u"c"_s, 20, 2)};
};

TEST_F(BannerTest, ADismissalHidesTheShowForTheNextMemberOnTheDevice) {
    const auto ava = windowFor(test::kScriptedMember);
    UpcomingShowsBannerController banner(*ava->container);
    test::drainEvents();
    std::optional<ShowBannerView> view = banner.view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->show.id, u"a"_s);
    EXPECT_EQ(view->line, u"is today \u2014 1 exhibitor listed"_s);
    EXPECT_EQ(view->more, 2);

    // The spy starts after the first load, so the count below holds only what dismiss() emitted.
    QSignalSpy changed(&banner, &UpcomingShowsBannerController::changed);
    banner.dismiss();
    EXPECT_EQ(changed.count(), 1);
    view = banner.view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->show.id, u"b"_s);
    EXPECT_EQ(view->line, u"is in 12 days \u2014 3 exhibitors listed"_s);
    EXPECT_EQ(view->more, 1);
    EXPECT_EQ(device->getStringList(kDismissedShowBannersKey), QStringList{u"a"_s});

    const auto ben = windowFor(u"22222222-2222-4222-8222-222222222222"_s);
    // A new controller reads the stored ids in its constructor; that is the only way the dismissal
    // of a can reach it.
    UpcomingShowsBannerController other(*ben->container);
    test::drainEvents();
    ASSERT_TRUE(other.view());
    EXPECT_EQ(other.view()->show.id, u"b"_s) << "dismissed on this device, whoever signs in";
    // The first call takes b, the second c, since each dismisses the show that is first at that
    // moment.
    other.dismiss();
    other.dismiss();
    EXPECT_FALSE(other.view()) << "the last one gone: nothing";
    // The stored list holds a from the first controller as well: each write replaces the whole
    // set, so the ids loaded at the start must be part of it.
    EXPECT_EQ(device->getStringList(kDismissedShowBannersKey), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
}

TEST_F(BannerTest, NothingWhileTheListLoadsOrFailsAndNothingOnceAllAreDismissed) {
    // Stored before the controller is made, because it reads the preferences only once, in its
    // constructor. The last id matches none of the three shows.
    device->setStringList(kDismissedShowBannersKey, {u"a"_s, u"b"_s, u"c"_s, u"gone-long-ago"_s});
    const auto ava = windowFor(test::kScriptedMember);
    UpcomingShowsBannerController banner(*ava->container);
    test::drainEvents();
    EXPECT_FALSE(banner.view());
    EXPECT_EQ(banner.dismissed().size(), 4) << "never pruned";

    // This window does not override the list of shows, so the request reaches the scripted server
    // and gets the 500 set below.
    test::ScriptedWindow failing;
    failing.backend.server.on("GET", u"/rest/v1/shows"_s,
                              test::ScriptedResponse::json(500, R"({"message":"down"})"));
    UpcomingShowsBannerController failed(*failing.container);
    // Checked before any event is drained, while the answer is still outstanding; the check after
    // draining sees the error instead.
    EXPECT_FALSE(failed.view()) << "loading";
    test::drainEvents(40);
    EXPECT_FALSE(failed.view()) << "failed";
}

// Stands in for the signed-in member, so the test can switch from ava to ben within one container.
const StateProvider<std::optional<QString>>
    bannerMember([](Ref&) { return std::optional<QString>(u"ava"_s); }, {.name = "bannerMember"});
// A global pointer lets the capture-free override reach the answers held by the running test. It
// must be set before the window first loads the list and is cleared at the end, as `held` is a
// local.
test::HeldAnswers<std::vector<UpcomingShow>>* heldBannerShows = nullptr;

TEST(BannerMemberTest, ARefreshKeepsTheShowButAnotherMembersReloadShowsNothing) {
    test::HeldAnswers<std::vector<UpcomingShow>> held;
    heldBannerShows = &held;
    test::ScriptedWindow window(
        test::kScriptedMember,
        {overrideWith(currentUserIdProvider, [](Ref& ref) { return ref.watch(bannerMember); }),
         overrideWith(upcomingShowsProvider, [](Ref& ref) -> QCoro::Task<std::vector<UpcomingShow>> {
             (void)ref.watch(bannerMember);
             // Each load stops here until the test calls complete(). The override also watches
             // bannerMember, so a change of member starts a new load.
             co_return co_await heldBannerShows->hold();
         })});
    UpcomingShowsBannerController banner(*window.container);
    EXPECT_FALSE(banner.view()) << "first load";
    // This data arrives while ava is the member, so the controller records ava as the owner of the
    // list.
    held.complete({upcoming(u"a"_s, 3, 2)});
    test::drainEvents();
    ASSERT_TRUE(banner.view());

    // The reload is for the same member, so the recorded owner still matches and the old show
    // stays up while the new answer is held.
    window.container->invalidate(upcomingShowsProvider);
    test::drainEvents();
    ASSERT_TRUE(banner.view()) << "a refresh keeps the list it had";
    // Finishes the refresh, so the load that follows is caused by the change of member alone.
    held.complete({upcoming(u"a"_s, 3, 2)});
    test::drainEvents();

    // The list is now loading with ava recorded as its owner and ben signed in; the mismatch makes
    // view() empty until ben's answer comes.
    window.container->notifier(bannerMember).setState(u"ben"_s);
    test::drainEvents();
    EXPECT_FALSE(banner.view()) << "the list in hand is the previous member's";
    held.complete({upcoming(u"b"_s, 5, 1)});
    test::drainEvents();
    ASSERT_TRUE(banner.view());
    EXPECT_EQ(banner.view()->show.id, u"b"_s);
    heldBannerShows = nullptr;
}

} // namespace
} // namespace dadav
