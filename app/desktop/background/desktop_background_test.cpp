// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/background/background_refresh_targets.h"
#include "desktop/background/desktop_background_providers.h"

#include "core/async/future.h"
#include "core/async/timeout.h"
#include "core/backend/session_providers.h"
#include "desktop/channels/host_channels.h"
#include "engine/binary_messenger.h"
#include "features/inbox/inbox_repository.h"
#include "features/messages/messages_providers.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_host_channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace dadav;
using namespace dadav::engine;
using namespace std::chrono_literals;

namespace {

// Runs the background providers and their client against a scripted host channel and a hand-driven
// clock, so that minutes of refresh ticks pass without real waiting. The fixture joins both to a
// ProviderContainer through overrides; a test scripts the host's answers, watches a provider, lets
// the event loop turn, then moves the clock and checks what the host or the feeds saw. Answers and
// fake feeds have to be in place before the first watch, because watching starts the reads. Events
// are drained after the clock moves, since a coroutine it wakes may need further turns to finish.
const QString kGetEnabled = QStringLiteral("getEnabled");
const QString kGetLaunch = QStringLiteral("getLaunchAtLogin");
const QString kGetUpdate = QStringLiteral("getUpdateStatus");

// The member the refresh follows, set by the test.
inline const StateProvider<std::optional<QString>>
    testMemberProvider([](Ref&) -> std::optional<QString> { return QStringLiteral("member-1"); },
                       {.name = "testMemberProvider"});

// The feeds of a refresh test: each refresh is counted and ends when the test completes it.
struct FakeFeeds {
    // Counts starts, not completions, and is not reset within a test: two passes over 6 feeds read
    // 12.
    int started = 0;
    // Holds the completers in the order the refreshes started, so a test can end one chosen feed
    // by its index.
    std::vector<Completer<void>> open;
    void finishAll() {
        for (auto& c : open)
            c.complete();
        // Without this the next finishAll would complete the same completers a second time.
        open.clear();
    }
};

// Takes the completer by value so that the coroutine frame keeps its own handle on the shared
// result. A reference into `open` would dangle once that vector grows or is cleared while the
// refresh still waits.
QCoro::Task<void> fakeRefresh(Completer<void> done) {
    co_await done.future();
}

// Gives each test a signed-in member, "member-1", and a container whose messenger and clock are
// the fixture's own. A test that needs other overrides replaces the container before it watches
// anything.
class DesktopBackgroundTest : public ::testing::Test {
protected:
    DesktopBackgroundTest() { container = makeContainer({}); }
    // Listeners go before the container they belong to. The last drain lets coroutines that are
    // still queued run out while the clock, the link and the feeds exist, since members are
    // destroyed only after this body.
    ~DesktopBackgroundTest() override {
        listeners.clear();
        container.reset();
        dadav::test::drainEvents();
    }

    // Puts the shared overrides first and the test's own after them. The member comes through
    // testMemberProvider instead of a fixed value, so a test can sign in or out on a live
    // container and have dependent providers rebuild.
    std::unique_ptr<ProviderContainer> makeContainer(std::vector<Override> more) {
        std::vector<Override> overrides{
            overrideWithValue(hostMessengerProvider, &link.app()),
            overrideWithValue(desktopClockProvider, &clock),
            overrideWith(currentUserIdProvider, [](Ref& ref) { return ref.watch(testMemberProvider); }),
        };
        for (auto& o : more)
            overrides.push_back(std::move(o));
        return std::make_unique<ProviderContainer>(std::move(overrides));
    }

    // Replaces the refresh list with `feeds.count` fakes.
    void useFakeFeeds(int count) {
        // Assigning the container destroys the former one, so this has to come before the test's
        // watch calls. The fakes capture the fixture and not the container, which keeps them valid
        // across the swap.
        container = makeContainer({overrideWith(backgroundRefreshTargetsProvider, [this, count](Ref&) {
            BackgroundRefreshTargets targets;
            for (int i = 0; i < count; ++i)
                targets.list.push_back({"fake", [this](const Ref&) {
                                            ++feeds.started;
                                            // The completer is stored before the refresh starts,
                                            // so the test and the waiting coroutine share the same
                                            // one.
                                            feeds.open.emplace_back();
                                            return fakeRefresh(feeds.open.back());
                                        }});
            return targets;
        })});
    }

    // The callback does nothing; the stored listener is what matters. It keeps the provider
    // active, and an autoDispose provider alive, until `listeners` is cleared.
    template <typename P>
    void watch(const P& provider) {
        listeners.push_back(container->listen(provider, [](const auto&, const auto&) {}));
    }

    // Turns any state into one text, so that a table of cases can compare values, loading and
    // errors alike.
    template <typename T>
    static QString describe(const AsyncValue<T>& value) {
        if (value.isLoading())
            return QStringLiteral("loading");
        if (value.isError()) {
            // Rethrowing is how the type of a stored exception is found. Whatever is neither a
            // host error nor a timeout ends as "other error".
            try {
                std::rethrow_exception(value.error());
            } catch (const HostCallError& error) {
                return QStringLiteral("host error ") + error.code();
            } catch (const TimeoutError&) {
                return QStringLiteral("timed out");
            } catch (...) {
                return QStringLiteral("other error");
            }
        }
        // Decided at compile time, because the function returns a QString: a bool has to be
        // translated, while a text is returned as it is.
        if constexpr (std::is_same_v<T, bool>)
            return value.value() ? QStringLiteral("true") : QStringLiteral("false");
        else
            return value.value();
    }

    // Waits up to 2 seconds of real time while the manual clock stands still, so a provider that
    // needs the clock to move must have it advanced first. If the wait runs out the test fails and
    // the text is "loading". The provider should already be watched, otherwise an autoDispose one
    // could be dropped between two reads.
    template <typename P>
    QString settled(const P& provider) {
        EXPECT_TRUE(
            dadav::test::processEventsUntil([&] { return !container->read(provider).isLoading(); }, 2s));
        return describe(container->read(provider));
    }

    // Declared before `host`, whose initializer uses it; members are built in declaration order
    // and destroyed in reverse.
    MessengerLink link;
    dadav::test::ManualClock clock;
    dadav::test::ScriptedHostChannel host{link.host(), kDesktopBackgroundChannel};
    FakeFeeds feeds;
    std::unique_ptr<ProviderContainer> container;
    std::vector<ProviderListener> listeners;
};

} // namespace

TEST_F(DesktopBackgroundTest, TheClientSendsEachMethodWithItsArgument) {
    host.answerValue(QStringLiteral("setEnabled"), EncodableValue(true));
    // The scripted answer differs on purpose from the argument sent below: asking for false yields
    // "registered", which shows that the client returns the host's answer and does not echo the
    // request.
    host.answerValue(QStringLiteral("setLaunchAtLogin"), EncodableValue(QStringLiteral("registered")));
    host.answerValue(QStringLiteral("openLoginSettings"), EncodableValue());
    host.answerValue(QStringLiteral("checkForUpdates"), EncodableValue(QStringLiteral("checking")));
    const auto client = container->read(desktopBackgroundClientProvider);

    EXPECT_TRUE(dadav::test::runTask(client->setEnabled(true)));
    EXPECT_EQ(dadav::test::runTask(client->setLaunchAtLogin(false)), QStringLiteral("registered"));
    dadav::test::runTask(client->openLoginSettings());
    EXPECT_EQ(dadav::test::runTask(client->checkForUpdates()), QStringLiteral("checking"));

    ASSERT_EQ(host.calls().size(), 4U);
    EXPECT_EQ(host.calls()[0].arguments, EncodableValue(true));
    EXPECT_EQ(host.calls()[1].arguments, EncodableValue(false));
    // Methods without an argument send null, not an empty text or list.
    EXPECT_TRUE(host.calls()[2].arguments.isNull());
    EXPECT_TRUE(host.calls()[3].arguments.isNull());
}

TEST_F(DesktopBackgroundTest, TheReadsTakeEmptyAnswersAsTheirFallbackAndRefuseOtherTypes) {
    // One host reply is given to all three reads, and each field holds the text that describe()
    // makes of the result.
    struct Case {
        EncodableValue reply;
        QString background; // what desktopBackgroundEnabledProvider holds
        QString login;      // desktopLaunchAtLoginProvider
        QString update;     // desktopWindowsUpdateProvider
    };
    const QString wrong = QStringLiteral("host error wrong_reply");
    const std::vector<Case> cases{
        {EncodableValue(), QStringLiteral("false"), QStringLiteral("unavailable"),
         QStringLiteral("unavailable")},
        {EncodableValue(true), QStringLiteral("true"), wrong, wrong},
        {EncodableValue(QStringLiteral("enabled")), wrong, QStringLiteral("enabled"),
         QStringLiteral("enabled")},
        // An integer is not a bool, and not a text.
        {EncodableValue(std::int32_t(1)), wrong, wrong, wrong},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        for (const auto& method : {kGetEnabled, kGetLaunch, kGetUpdate})
            host.answerValue(method, c.reply);
        // A fresh container for each case, because desktopBackgroundEnabledProvider is kept alive
        // and would otherwise still hold the answer of the case before.
        container = makeContainer({});
        watch(desktopBackgroundEnabledProvider);
        watch(desktopLaunchAtLoginProvider);
        watch(desktopWindowsUpdateProvider);
        EXPECT_EQ(settled(desktopBackgroundEnabledProvider), c.background);
        EXPECT_EQ(settled(desktopLaunchAtLoginProvider), c.login);
        EXPECT_EQ(settled(desktopWindowsUpdateProvider), c.update);
        listeners.clear();
    }
}

TEST_F(DesktopBackgroundTest, HostErrorsAndMissingHandlersBecomeErrorsNotFallbacks) {
    host.answerError(kGetEnabled, QStringLiteral("window_unavailable"), QStringLiteral("DADAV is closing."));
    host.answerError(kGetLaunch, QStringLiteral("system_settings_failed"),
                     QStringLiteral("Windows could not complete this request. Try again."));
    // getUpdateStatus unscripted: "not implemented".
    watch(desktopBackgroundEnabledProvider);
    watch(desktopLaunchAtLoginProvider);
    watch(desktopWindowsUpdateProvider);
    EXPECT_EQ(settled(desktopBackgroundEnabledProvider), QStringLiteral("host error window_unavailable"));
    EXPECT_EQ(settled(desktopLaunchAtLoginProvider), QStringLiteral("host error system_settings_failed"));
    EXPECT_EQ(settled(desktopWindowsUpdateProvider), QStringLiteral("host error not_implemented"));
    // describe() shows only the error's code, so the kind is checked separately on the stored
    // exception.
    try {
        std::rethrow_exception(container->read(desktopWindowsUpdateProvider).error());
    } catch (const HostCallError& error) {
        EXPECT_EQ(error.kind(), HostCallError::Kind::NotImplemented);
    }
}

TEST_F(DesktopBackgroundTest, WithoutAHostMessengerEveryReadFails) {
    // Built by hand because makeContainer would supply the messenger. The error arises while the
    // client is being made, so it is neither a host error nor a timeout, and nothing reaches the
    // host.
    container = std::make_unique<ProviderContainer>(
        std::vector<Override>{overrideWithValue(desktopClockProvider, &clock)});
    watch(desktopBackgroundEnabledProvider);
    EXPECT_EQ(settled(desktopBackgroundEnabledProvider), QStringLiteral("other error"));
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(DesktopBackgroundTest, LoginAndUpdateReadsGiveUpAfterFifteenSecondsAndIgnoreTheLateAnswer) {
    for (const auto& method : {kGetLaunch, kGetUpdate}) {
        SCOPED_TRACE(method.toStdString());
        // Keeps the request unanswered, so that only the clock can end the read.
        host.hold(method);
        container = makeContainer({});
        const auto& provider =
            method == kGetLaunch ? desktopLaunchAtLoginProvider : desktopWindowsUpdateProvider;
        watch(provider);
        // The clock may move only once the request is out, otherwise the 15 seconds would not be
        // measured from it.
        ASSERT_TRUE(dadav::test::processEventsUntil([&] { return host.held(method) == 1; }, 2s));
        // 14 seconds leave the read loading; the further second reaches the limit of 15 and turns
        // it into an error.
        clock.advance(14s);
        dadav::test::drainEvents();
        EXPECT_TRUE(container->read(provider).isLoading());
        clock.advance(1s);
        EXPECT_EQ(settled(provider), QStringLiteral("timed out"));
        // The late answer is a valid text, so only the finished timeout keeps it from becoming the
        // value.
        host.release(method, MethodResponse::success(EncodableValue(QStringLiteral("enabled"))));
        dadav::test::drainEvents();
        EXPECT_EQ(describe(container->read(provider)), QStringLiteral("timed out"));
        listeners.clear();
    }
}

TEST_F(DesktopBackgroundTest, BackgroundModeWaitsAsLongAsTheHostTakes) {
    host.hold(kGetEnabled);
    watch(desktopBackgroundEnabledProvider);
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return host.held(kGetEnabled) == 1; }, 2s));
    // Far beyond the 15 seconds that bound the other two reads; this provider awaits the client
    // directly and sets no timer.
    clock.advance(10min);
    dadav::test::drainEvents();
    EXPECT_TRUE(container->read(desktopBackgroundEnabledProvider).isLoading());
    host.release(kGetEnabled, MethodResponse::success(EncodableValue(true)));
    EXPECT_EQ(settled(desktopBackgroundEnabledProvider), QStringLiteral("true"));
}

TEST_F(DesktopBackgroundTest, TheAutoDisposedReadsAskTheHostAgainForANewWatcher) {
    host.answerValue(kGetLaunch, EncodableValue(QStringLiteral("disabled")));
    watch(desktopLaunchAtLoginProvider);
    EXPECT_EQ(settled(desktopLaunchAtLoginProvider), QStringLiteral("disabled"));
    // Removing the last listener and draining events lets the provider be disposed. The second
    // watch then builds it anew, which the count of 2 host calls proves; a cached value would
    // leave it at 1.
    listeners.clear();
    dadav::test::drainEvents();
    watch(desktopLaunchAtLoginProvider);
    EXPECT_EQ(settled(desktopLaunchAtLoginProvider), QStringLiteral("disabled"));
    EXPECT_EQ(host.count(kGetLaunch), 2);
}

TEST_F(DesktopBackgroundTest, TheMainWindowCountsAsVisible) {
    watch(desktopMainWindowVisibleProvider);
    // The stream gets its one value before anything listens, so this also shows that a later
    // listener still receives it.
    EXPECT_EQ(settled(desktopMainWindowVisibleProvider), QStringLiteral("true"));
}

TEST_F(DesktopBackgroundTest, TheRefreshRunsAtOnceAndEveryMinuteWhileOnAndSignedIn) {
    host.answerValue(kGetEnabled, EncodableValue(true));
    useFakeFeeds(6);
    watch(desktopBackgroundRefreshProvider);
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return feeds.started == 6; }, 2s));
    // Ending the feeds clears the instance's running flag; with it set, the tick at 60 seconds
    // would be skipped.
    feeds.finishAll();
    dadav::test::drainEvents();
    // The interval is measured from the first pass: at 59 seconds the count is still 6, and one
    // second later the second pass brings it to 12.
    clock.advance(59s);
    dadav::test::drainEvents();
    EXPECT_EQ(feeds.started, 6);
    clock.advance(1s);
    dadav::test::drainEvents();
    EXPECT_EQ(feeds.started, 12);
}

TEST_F(DesktopBackgroundTest, NoRefreshWhileOffFailedOrSignedOut) {
    struct Case {
        const char* name;
        MethodResponse enabled;
        std::optional<QString> member;
    };
    // The first three cases leave background mode off for the refresh, by a false, a fallback and
    // an error. The last has the mode on and fails on the member alone.
    const std::vector<Case> cases{
        {"off", MethodResponse::success(EncodableValue(false)), QStringLiteral("member-1")},
        {"empty answer", MethodResponse::success(EncodableValue()), QStringLiteral("member-1")},
        {"host error",
         MethodResponse::error(QStringLiteral("window_unavailable"), QStringLiteral("DADAV is closing.")),
         QStringLiteral("member-1")},
        {"signed out", MethodResponse::success(EncodableValue(true)), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.answer(kGetEnabled, c.enabled);
        useFakeFeeds(1);
        // Set before the watch, since the default "member-1" would otherwise start a pass in the
        // signed-out case.
        container->notifier(testMemberProvider).setState(c.member);
        watch(desktopBackgroundRefreshProvider);
        dadav::test::drainEvents();
        // Time for five ticks, so a loop started by mistake would show.
        clock.advance(5min);
        dadav::test::drainEvents();
        EXPECT_EQ(feeds.started, 0);
        // A failed getEnabled counts as off and must not surface as an error of the refresh
        // itself.
        EXPECT_NO_THROW((void)container->read(desktopBackgroundRefreshProvider));
        listeners.clear();
    }
}

TEST_F(DesktopBackgroundTest, SigningInStartsAPassAtOnceAndSigningOutStopsTheTimer) {
    host.answerValue(kGetEnabled, EncodableValue(true));
    useFakeFeeds(1);
    container->notifier(testMemberProvider).setState(std::nullopt);
    watch(desktopBackgroundRefreshProvider);
    dadav::test::drainEvents();
    EXPECT_EQ(feeds.started, 0);

    // The new member rebuilds the refresh provider, and that build starts its own loop with an
    // immediate pass; the clock has not moved yet.
    container->notifier(testMemberProvider).setState(QStringLiteral("member-2"));
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return feeds.started == 1; }, 2s));
    feeds.finishAll();
    clock.advance(60s);
    dadav::test::drainEvents();
    EXPECT_EQ(feeds.started, 2);
    // With no feed left open, the silence that follows can come only from signing out and not from
    // a pass that is still running.
    feeds.finishAll();

    // Signing out disposes the previous build, which marks its instance inactive. The loop is
    // still asleep on the clock and finds this out when the next tick wakes it.
    container->notifier(testMemberProvider).setState(std::nullopt);
    dadav::test::drainEvents();
    clock.advance(5min);
    dadav::test::drainEvents();
    EXPECT_EQ(feeds.started, 2);
}

TEST_F(DesktopBackgroundTest, TurningBackgroundModeOffStopsTheRefreshOnceReRead) {
    host.answerValue(kGetEnabled, EncodableValue(true));
    useFakeFeeds(1);
    watch(desktopBackgroundRefreshProvider);
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return feeds.started == 1; }, 2s));
    feeds.finishAll();
    host.answerValue(kGetEnabled, EncodableValue(false));
    // A changed answer on the host is not noticed by itself; the provider has to be invalidated to
    // ask again.
    container->invalidate(desktopBackgroundEnabledProvider);
    // Waits for the second request, so that the clock moves only after the new answer was asked
    // for.
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return host.count(kGetEnabled) == 2; }, 2s));
    dadav::test::drainEvents();
    clock.advance(5min);
    dadav::test::drainEvents();
    EXPECT_EQ(feeds.started, 1);
}

TEST_F(DesktopBackgroundTest, AHangingPassHoldsOffLaterTicksUntilItsFeedsReallyEnd) {
    host.answerValue(kGetEnabled, EncodableValue(true));
    useFakeFeeds(2);
    watch(desktopBackgroundRefreshProvider);
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return feeds.started == 2; }, 2s));
    // The pass stops waiting after 15 seconds, but the feeds still run: the next three ticks skip.
    feeds.open[0].complete();
    // The first advance passes the 15-second limit as well as the tick. Running stays set because
    // feed 1 is open, so each of the three ticks returns without starting a feed.
    for (int tick = 0; tick < 3; ++tick) {
        clock.advance(60s);
        dadav::test::drainEvents();
    }
    EXPECT_EQ(feeds.started, 2);
    feeds.open[1].complete();
    // Emptied so that the list holds only the completers of the next pass.
    feeds.open.clear();
    dadav::test::drainEvents();
    // Skipped ticks are not made up for: one tick after the feeds end starts one pass, 2 + 2 = 4.
    clock.advance(60s);
    dadav::test::drainEvents();
    EXPECT_EQ(feeds.started, 4);
}

TEST_F(DesktopBackgroundTest, AFailingFeedNeitherStopsTheOthersNorTheNextPass) {
    host.answerValue(kGetEnabled, EncodableValue(true));
    useFakeFeeds(3);
    watch(desktopBackgroundRefreshProvider);
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return feeds.started == 3; }, 2s));
    // A failure settles a feed just as a completion does, so the pass ends, running is cleared and
    // the next tick starts all three again: 3 + 3 = 6.
    feeds.open[0].fail(std::make_exception_ptr(std::runtime_error("offline")));
    feeds.open[1].complete();
    feeds.open[2].complete();
    feeds.open.clear();
    dadav::test::drainEvents();
    clock.advance(60s);
    dadav::test::drainEvents();
    EXPECT_EQ(feeds.started, 6);
}

// The refresh of a real provider: invalidated, and the pass waits for its next value.
namespace {
// Global because the provider's function captures nothing. Each build returns its own number, so
// the value held tells which build it came from.
int g_builds = 0;
inline const FutureProvider<int> countedFeedProvider([](Ref&) -> QCoro::Task<int> { co_return ++g_builds; },
                                                     {.name = "countedFeedProvider"});
} // namespace

TEST_F(DesktopBackgroundTest, ATargetInvalidatesItsProviderAndWaitsForTheNextValue) {
    // Reset here because the counter outlives a single test run in the same process.
    g_builds = 0;
    host.answerValue(kGetEnabled, EncodableValue(true));
    container = makeContainer({overrideWith(backgroundRefreshTargetsProvider, [](Ref&) {
        return BackgroundRefreshTargets{
            {backgroundRefreshTargetOf(countedFeedProvider, "countedFeedProvider")}};
    })});
    // Nobody shows the feed (the window is hidden): the refresh still reads it.
    watch(desktopBackgroundRefreshProvider);
    // The first pass gives one build and not two: invalidating a provider that was never built
    // costs nothing, and the read that follows builds it.
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return g_builds == 1; }, 2s));
    clock.advance(60s);
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return g_builds == 2; }, 2s));
    // A screen that shows it meanwhile gets each new value.
    watch(countedFeedProvider);
    dadav::test::drainEvents();
    // Watching the feed did not build it again, so this tick leads to build 3 and not 4.
    clock.advance(60s);
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return g_builds == 3; }, 2s));
    dadav::test::drainEvents();
    EXPECT_EQ(*container->read(countedFeedProvider).valueOrNull(), 3);
}

TEST_F(DesktopBackgroundTest, TheFeedsOfTheAppInTheirOrder) {
    // Uses the fixture's plain container, so this is the app's own list. Only names and order are
    // checked; no feed is read.
    const auto targets = container->read(backgroundRefreshTargetsProvider).list;
    std::vector<std::string> names;
    for (const auto& t : targets)
        names.emplace_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"creatorFeedProvider", "dropsProvider", "watchesProvider",
                                               "followedBrandsProvider", "inboxCountsProvider",
                                               "conversationsProvider"}));
}

TEST_F(DesktopBackgroundTest, EachPassReReadsTheInboxCountsAndTheConversations) {
    host.answerValue(kGetEnabled, EncodableValue(true));
    int counts = 0;
    int conversations = 0;
    container = makeContainer({
        overrideWith(inboxCountsProvider,
                     [&counts](Ref&) -> QCoro::Task<InboxCounts> {
                         ++counts;
                         // The count travels in the value, so a later read can tell which build
                         // the watcher sees.
                         co_return InboxCounts{.messages = counts};
                     }),
        overrideWith(conversationsProvider,
                     [&conversations](Ref&) -> QCoro::Task<std::vector<Conversation>> {
                         ++conversations;
                         co_return std::vector<Conversation>{};
                     }),
    });
    // The inbox badge shows the counts meanwhile and gets each new value.
    watch(inboxCountsProvider);
    // The badge's own watch accounts for the first build of the counts. The first pass then makes
    // them 2, while the conversations, which nobody watched, reach 1.
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return counts == 1; }, 2s));
    watch(desktopBackgroundRefreshProvider);
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return counts == 2 && conversations == 1; }, 2s))
        << "the first pass comes at once";
    clock.advance(59s);
    dadav::test::drainEvents();
    EXPECT_EQ(counts, 2);
    EXPECT_EQ(conversations, 1);
    clock.advance(1s);
    ASSERT_TRUE(dadav::test::processEventsUntil([&] { return counts == 3 && conversations == 2; }, 2s))
        << "and the next a minute later";
    dadav::test::drainEvents();
    // The pass replaced the value on display: the container now holds the result of the third
    // build.
    EXPECT_EQ(container->read(inboxCountsProvider).valueOrNull()->messages, 3);

    container->notifier(testMemberProvider).setState(std::nullopt);
    dadav::test::drainEvents();
    clock.advance(5min);
    dadav::test::drainEvents();
    EXPECT_EQ(conversations, 2) << "signed out, nothing is read";
}
