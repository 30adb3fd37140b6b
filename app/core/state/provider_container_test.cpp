// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/state/provider.h"

#include "testing/run_task.h"

#include <QCoroTimer>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>

namespace dadav {
namespace {

using test::drainEvents;
using test::runTask;

// Counts computations per provider and remembers what each saw, so a test can tell duplicate
// work and glitches (a value computed from a half-updated graph) apart.
struct Log {
    std::map<QString, int> runs;
    QStringList events;
    void ran(const QString& name) { ++runs[name]; }
};
Log* g_log = nullptr;

class ProviderTest : public ::testing::Test {
protected:
    ProviderTest() { g_log = &log; }
    ~ProviderTest() override {
        drainEvents();
        g_log = nullptr;
    }
    Log log;
};

// A source, two providers derived from it, and one that combines both (a diamond).
inline const StateProvider<int> sourceProvider([](Ref&) { return 1; }, {.name = "sourceProvider"});
inline const StateProvider<int> offsetProvider([](Ref&) { return 0; }, {.name = "offsetProvider"});
inline const Provider<int> doubledProvider(
    [](Ref& ref) {
        g_log->ran(QStringLiteral("doubled"));
        return ref.watch(sourceProvider) * 2;
    },
    {.name = "doubledProvider"});
inline const Provider<int> shiftedProvider(
    [](Ref& ref) {
        g_log->ran(QStringLiteral("shifted"));
        return ref.watch(sourceProvider) + ref.watch(offsetProvider);
    },
    {.name = "shiftedProvider"});
inline const Provider<QString> combinedProvider(
    [](Ref& ref) {
        g_log->ran(QStringLiteral("combined"));
        const int doubled = ref.watch(doubledProvider);
        const int shifted = ref.watch(shiftedProvider);
        const int source = ref.read(sourceProvider);
        const int offset = ref.read(offsetProvider);
        if (doubled != source * 2 || shifted != source + offset)
            g_log->events << QStringLiteral("glitch");
        return QStringLiteral("%1/%2").arg(doubled).arg(shifted);
    },
    {.name = "combinedProvider"});

TEST_F(ProviderTest, ADependentRecomputesOncePerTurnAfterItsDependenciesWhateverChanged) {
    ProviderContainer container;
    std::vector<std::pair<std::optional<QString>, QString>> heard;
    auto listener =
        container.listen(combinedProvider, [&](const std::optional<QString>& previous, const QString& next) {
            heard.emplace_back(previous, next);
        });
    EXPECT_EQ(container.read(combinedProvider), QStringLiteral("2/1"));
    log.runs.clear();

    // Three changes to two sources in one turn.
    container.notifier(sourceProvider).setState(2);
    container.notifier(offsetProvider).setState(10);
    container.notifier(sourceProvider).update([](int v) { return v + 1; });
    EXPECT_EQ(log.runs[QStringLiteral("combined")], 0) << "nothing recomputes before the turn ends";
    drainEvents();

    EXPECT_EQ(log.runs[QStringLiteral("doubled")], 1);
    EXPECT_EQ(log.runs[QStringLiteral("shifted")], 1);
    EXPECT_EQ(log.runs[QStringLiteral("combined")], 1);
    EXPECT_TRUE(log.events.isEmpty()) << log.events.join(u',').toStdString();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, QStringLiteral("2/1"));
    EXPECT_EQ(heard[0].second, QStringLiteral("6/13"));
}

TEST_F(ProviderTest, AReadBeforeTheTurnEndsSeesTheNewStateThroughTheWholeChain) {
    ProviderContainer container;
    EXPECT_EQ(container.read(combinedProvider), QStringLiteral("2/1"));
    container.notifier(sourceProvider).setState(5);
    EXPECT_EQ(container.read(combinedProvider), QStringLiteral("10/5"));
    EXPECT_TRUE(log.events.isEmpty());
    // An unchanged value stops the walk: offset is set to what it was, nothing recomputes.
    log.runs.clear();
    container.notifier(offsetProvider).setState(0);
    EXPECT_EQ(container.read(combinedProvider), QStringLiteral("10/5"));
    EXPECT_EQ(log.runs[QStringLiteral("combined")], 0);
}

// --- asynchronous providers -------------------------------------------------------------------

// Each run of the gated provider waits for the test to open its gate.
std::map<int, Completer<void>>* g_gates = nullptr;

inline const StateProvider<int> memberProvider([](Ref&) { return 1; }, {.name = "memberProvider"});
inline const FutureProvider<int> gatedProvider(
    [](Ref& ref) -> QCoro::Task<int> {
        const int member = ref.watch(memberProvider);
        g_log->ran(QStringLiteral("gated"));
        co_await (*g_gates)[member].future();
        co_return member * 10;
    },
    {.name = "gatedProvider"});

class AsyncProviderTest : public ProviderTest {
protected:
    AsyncProviderTest() { g_gates = &gates; }
    ~AsyncProviderTest() override { g_gates = nullptr; }
    std::map<int, Completer<void>> gates;
};

TEST_F(AsyncProviderTest, OnlyTheLatestRunPublishesItsResult) {
    ProviderContainer container;
    std::vector<AsyncValue<int>> heard;
    auto listener = container.listen(
        gatedProvider, [&](const auto&, const AsyncValue<int>& next) { heard.push_back(next); });
    EXPECT_TRUE(container.read(gatedProvider).isLoading());
    auto next = container.future(gatedProvider);

    // The member changes while the first run still waits.
    container.notifier(memberProvider).setState(2);
    drainEvents();
    EXPECT_EQ(log.runs[QStringLiteral("gated")], 2);

    gates[2].complete();
    drainEvents();
    gates[1].complete(); // the stale run ends last
    drainEvents();

    const auto state = container.read(gatedProvider);
    ASSERT_TRUE(state.isData());
    EXPECT_EQ(state.value(), 20);
    EXPECT_EQ(runTask([](SharedFuture<int> f) -> QCoro::Task<int> { co_return co_await f; }(next)), 20);
    for (const auto& value : heard)
        EXPECT_NE(value.valueOrNull() ? *value.valueOrNull() : 0, 10) << "the stale result was published";
}

TEST_F(AsyncProviderTest, ARefreshKeepsThePreviousDataAndAFailureBecomesAnErrorValue) {
    int calls = 0;
    const FutureProvider<int> flaky(
        [&calls](Ref&) -> QCoro::Task<int> {
            if (++calls == 2)
                throw std::runtime_error("network down");
            co_return calls;
        },
        {.name = "flaky"});
    ProviderContainer container;
    auto listener = container.listen(flaky, [](const auto&, const auto&) {});
    EXPECT_EQ(container.read(flaky).value(), 1);

    container.invalidate(flaky);
    drainEvents();
    const auto failed = container.read(flaky);
    EXPECT_TRUE(failed.isError());
    ASSERT_NE(failed.valueOrNull(), nullptr);
    EXPECT_EQ(*failed.valueOrNull(), 1) << "the previous data stays available";

    // Recovery: the next run's data replaces the error.
    EXPECT_EQ(container.refresh(flaky).value(), 3);
}

TEST_F(AsyncProviderTest, WhileReloadingTheListStaysVisible) {
    ProviderContainer container;
    auto listener = container.listen(gatedProvider, [](const auto&, const auto&) {});
    gates[1].complete();
    drainEvents();
    ASSERT_EQ(container.read(gatedProvider).value(), 10);

    gates.erase(1);
    container.invalidate(gatedProvider);
    drainEvents();
    const auto reloading = container.read(gatedProvider);
    EXPECT_TRUE(reloading.isRefreshing());
    EXPECT_EQ(*reloading.valueOrNull(), 10);
    gates[1].complete();
    drainEvents();
    EXPECT_TRUE(container.read(gatedProvider).isData());
}

// A provider that awaits another's next value reruns when that one starts a new run, not on
// every state change of it.
inline const FutureProvider<QString> labelProvider(
    [](Ref& ref) -> QCoro::Task<QString> {
        g_log->ran(QStringLiteral("label"));
        const int value = co_await ref.watchFuture(gatedProvider);
        co_return QStringLiteral("#%1").arg(value);
    },
    {.name = "labelProvider"});

TEST_F(AsyncProviderTest, AwaitingTheNextValueOfAnotherProvider) {
    ProviderContainer container;
    auto listener = container.listen(labelProvider, [](const auto&, const auto&) {});
    gates[1].complete();
    drainEvents();
    EXPECT_EQ(container.read(labelProvider).value(), QStringLiteral("#10"));
    EXPECT_EQ(log.runs[QStringLiteral("label")], 1) << "loading -> data of the awaited one is no rerun";

    container.notifier(memberProvider).setState(3);
    gates[3].complete();
    drainEvents();
    EXPECT_EQ(container.read(labelProvider).value(), QStringLiteral("#30"));
    EXPECT_EQ(log.runs[QStringLiteral("label")], 2);
}

// --- cycles --------------------------------------------------------------------------------------

extern const Provider<int> ringB;
const Provider<int> ringA([](Ref& ref) { return ref.watch(ringB) + 1; }, {.name = "ringA"});
const Provider<int> ringB([](Ref& ref) { return ref.watch(ringA) + 1; }, {.name = "ringB"});

const FutureProviderFamily<int, int> ringFamily(
    [](Ref& ref, const int& n) -> QCoro::Task<int> {
        // Member 0 waits for member 1, which waits for member 0 after an await.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return co_await ref.watchFuture(ringFamily(1 - n));
    },
    {.name = "ringFamily"});

TEST_F(ProviderTest, ADependencyCycleThrowsAnErrorNamingTheProviders) {
    ProviderContainer container;
    try {
        (void)container.read(ringA);
        FAIL() << "no cycle error";
    } catch (const ProviderCycleError& e) {
        EXPECT_STREQ(e.what(), "Providers depend on each other in a cycle: ringA -> ringB -> ringA");
    }
    // The failure is the state of both, not a crash of a later turn.
    EXPECT_THROW((void)container.read(ringB), ProviderCycleError);
    drainEvents();
}

TEST_F(ProviderTest, ACycleClosedAfterAnAwaitBecomesAnErrorValue) {
    ProviderContainer container;
    auto listener = container.listen(ringFamily(0), [](const auto&, const auto&) {});
    ASSERT_TRUE(test::processEventsUntil([&] { return !container.read(ringFamily(1)).isLoading(); },
                                         std::chrono::seconds(2)));
    const auto state = container.read(ringFamily(1));
    ASSERT_TRUE(state.isError());
    try {
        std::rethrow_exception(state.error());
    } catch (const ProviderCycleError& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("ringFamily(1) -> ringFamily(0)")), -1)
            << e.what();
    }
}

// --- invalidation and disposal --------------------------------------------------------------------

TEST_F(ProviderTest, AnInvalidatedProviderRerunsOnItsNextReadOrAtOnceWhenListened) {
    int runs = 0;
    const Provider<int> counted(
        [&](Ref& ref) {
            const int run = ++runs;
            ref.onDispose([&, run] { log.events << QStringLiteral("dispose %1").arg(run); });
            return run;
        },
        {.name = "counted"});
    ProviderContainer container;
    EXPECT_EQ(container.read(counted), 1);
    container.invalidate(counted);
    drainEvents();
    EXPECT_EQ(runs, 1) << "nobody listens: it waits for a read";
    EXPECT_EQ(container.read(counted), 2);
    EXPECT_EQ(log.events, QStringList{QStringLiteral("dispose 1")}) << "onDispose runs before the rerun";

    auto listener = container.listen(
        counted, [&](const auto&, const int& next) { log.events << QStringLiteral("heard %1").arg(next); });
    container.invalidate(counted);
    container.invalidate(counted);
    drainEvents();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("dispose 1"), QStringLiteral("dispose 2"),
                                       QStringLiteral("heard 3")}));
}

TEST_F(ProviderTest, AutoDisposedStateIsDroppedAfterTheTurnOnceNothingListens) {
    int builds = 0;
    const Provider<int> temporary(
        [&](Ref& ref) {
            ++builds;
            ref.onDispose([&] { log.events << QStringLiteral("disposed"); });
            return ref.watch(sourceProvider);
        },
        {.name = "temporary", .autoDispose = true});
    ProviderContainer container;

    (void)container.read(temporary);
    EXPECT_TRUE(container.exists(temporary)) << "kept for the rest of the turn";
    drainEvents();
    EXPECT_FALSE(container.exists(temporary));
    EXPECT_EQ(log.events, QStringList{QStringLiteral("disposed")});

    auto listener = container.listen(temporary, [](const auto&, const auto&) {});
    drainEvents();
    EXPECT_TRUE(container.exists(temporary));
    listener.close();
    EXPECT_TRUE(container.exists(temporary));
    drainEvents();
    EXPECT_FALSE(container.exists(temporary));
    EXPECT_EQ(builds, 2);
    EXPECT_TRUE(container.exists(sourceProvider)) << "a provider without auto-dispose stays";
}

TEST_F(ProviderTest, KeepAliveHoldsTheStateUntilTheLinkCloses) {
    std::optional<KeepAliveLink> link;
    const Provider<int> held(
        [&](Ref& ref) {
            link = ref.keepAlive();
            return 1;
        },
        {.name = "held", .autoDispose = true});
    ProviderContainer container;
    (void)container.read(held);
    drainEvents();
    EXPECT_TRUE(container.exists(held));
    link->close();
    drainEvents();
    EXPECT_FALSE(container.exists(held));
}

TEST_F(ProviderTest, AnAutoDisposedDependencyLivesAsLongAsItsDependent) {
    const Provider<int> inner([](Ref&) { return 2; }, {.name = "inner", .autoDispose = true});
    const Provider<int> outer([&](Ref& ref) { return ref.watch(inner) + 1; },
                              {.name = "outer", .autoDispose = true});
    ProviderContainer container;
    auto listener = container.listen(outer, [](const auto&, const auto&) {});
    drainEvents();
    EXPECT_TRUE(container.exists(inner));
    listener.close();
    drainEvents();
    EXPECT_FALSE(container.exists(outer));
    EXPECT_FALSE(container.exists(inner));
}

TEST_F(AsyncProviderTest, DisposingTheContainerRunsOnDisposeAndFailsWhatStillWaits) {
    auto container = std::make_unique<ProviderContainer>();
    const Provider<int> tracked(
        [&](Ref& ref) {
            ref.onDispose([&] { log.events << QStringLiteral("tracked disposed"); });
            return 1;
        },
        {.name = "tracked"});
    (void)container->read(tracked);
    auto pending = container->future(gatedProvider);
    container->dispose();
    EXPECT_EQ(log.events, QStringList{QStringLiteral("tracked disposed")});
    EXPECT_THROW(runTask([](SharedFuture<int> f) -> QCoro::Task<int> { co_return co_await f; }(pending)),
                 ProviderDisposedError);
    EXPECT_THROW((void)container->read(tracked), ProviderDisposedError);
    // The stale run ends later and goes nowhere.
    gates[1].complete();
    container.reset();
    drainEvents();
}

// --- failures ------------------------------------------------------------------------------------

TEST_F(ProviderTest, ASynchronousFailureRethrowsOnReadAndNeverReachesTheLoop) {
    const Provider<int> fragile(
        [](Ref& ref) {
            if (ref.watch(sourceProvider) == 2)
                throw std::runtime_error("bad row");
            return 7;
        },
        {.name = "fragile"});
    const Provider<int> downstream([&](Ref& ref) { return ref.watch(fragile) + 1; }, {.name = "downstream"});
    ProviderContainer container;
    std::vector<int> heard;
    auto listener =
        container.listen(downstream, [&](const auto&, const int& next) { heard.push_back(next); });
    EXPECT_EQ(container.read(downstream), 8);

    container.notifier(sourceProvider).setState(2);
    drainEvents(); // recomputes a failing provider inside the flush: must not throw out of it
    EXPECT_THROW((void)container.read(fragile), std::runtime_error);
    EXPECT_THROW((void)container.read(downstream), std::runtime_error);

    container.notifier(sourceProvider).setState(3);
    drainEvents();
    EXPECT_EQ(container.read(downstream), 8);
    EXPECT_TRUE(heard.empty()) << "8 -> failure -> 8 is no change for the listener";
}

// --- listeners -----------------------------------------------------------------------------------

TEST_F(ProviderTest, ListenersHearPreviousAndNextAfterTheChange) {
    ProviderContainer container;
    std::optional<int> previousSeen;
    int nextSeen = 0;
    int readInside = 0;
    auto listener =
        container.listen(sourceProvider, [&](const std::optional<int>& previous, const int& next) {
            previousSeen = previous;
            nextSeen = next;
            readInside = container.read(sourceProvider);
        });
    container.notifier(sourceProvider).setState(4);
    drainEvents();
    EXPECT_EQ(previousSeen, 1);
    EXPECT_EQ(nextSeen, 4);
    EXPECT_EQ(readInside, 4);

    std::optional<int> immediatePrevious = 99;
    int immediateNext = 0;
    auto immediate = container.listen(sourceProvider,
                                      [&](const std::optional<int>& previous, const int& next) {
                                          immediatePrevious = previous;
                                          immediateNext = next;
                                      },
                                      {.fireImmediately = true});
    EXPECT_EQ(immediatePrevious, std::nullopt);
    EXPECT_EQ(immediateNext, 4);
}

TEST_F(ProviderTest, AListenerMayUnsubscribeItselfOrAnotherInsideItsCallback) {
    ProviderContainer container;
    ProviderListener first;
    ProviderListener second;
    ProviderListener third;
    int firstCalls = 0;
    int thirdCalls = 0;
    first = container.listen(sourceProvider, [&](const auto&, const auto&) {
        ++firstCalls;
        first.close();
    });
    second = container.listen(sourceProvider, [&](const auto&, const auto&) { third.close(); });
    third = container.listen(sourceProvider, [&](const auto&, const auto&) { ++thirdCalls; });

    container.notifier(sourceProvider).setState(2);
    drainEvents();
    container.notifier(sourceProvider).setState(3);
    drainEvents();
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(thirdCalls, 0) << "closed by an earlier listener of the same change";
    EXPECT_FALSE(first.isActive());
    EXPECT_TRUE(second.isActive());
}

TEST_F(ProviderTest, AnOwnedSubscriptionEndsWithItsOwner) {
    const Provider<int> watched([](Ref& ref) { return ref.watch(sourceProvider); },
                                {.name = "watched", .autoDispose = true});
    ProviderContainer container;
    auto owner = std::make_unique<QObject>();
    int calls = 0;
    auto* subscription = container.listen(owner.get(), watched, [&](const auto&, const int&) { ++calls; });
    EXPECT_EQ(subscription->parent(), owner.get());
    container.notifier(sourceProvider).setState(2);
    drainEvents();
    EXPECT_EQ(calls, 1);

    container.notifier(sourceProvider).setState(3);
    owner.reset(); // destroyed before the turn ends
    drainEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(container.exists(watched)) << "the owner's subscription let go of the provider";
}

TEST_F(ProviderTest, AListenerMayDestroyTheWholeContainer) {
    // A window that closes itself on a change takes its container with it, mid-flush.
    auto container = std::make_unique<ProviderContainer>();
    int calls = 0;
    auto first = container->listen(doubledProvider, [&](const auto&, const int&) {
        ++calls;
        container.reset();
    });
    auto second = container->listen(doubledProvider, [&](const auto&, const int&) { ++calls; });
    container->notifier(sourceProvider).setState(2);
    drainEvents();
    EXPECT_EQ(container, nullptr);
    EXPECT_EQ(calls, 1) << "the second listener belonged to the disposed container";
    first.close(); // outliving the container is harmless
}

TEST_F(ProviderTest, ARefListenerEndsWhenItsProviderRebuilds) {
    const Provider<int> observer(
        [&](Ref& ref) {
            ref.listen(sourceProvider,
                       [&](const auto&, const int& next) { log.events << QString::number(next); });
            return ref.watch(offsetProvider);
        },
        {.name = "observer"});
    ProviderContainer container;
    (void)container.read(observer);
    container.notifier(sourceProvider).setState(5);
    drainEvents();
    container.notifier(offsetProvider).setState(1);
    (void)container.read(observer); // rebuilt: one listener again, not two
    container.notifier(sourceProvider).setState(6);
    drainEvents();
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("5"), QStringLiteral("6")}));
}

TEST_F(AsyncProviderTest, ARefOfAReplacedRunIsNoLongerAlive) {
    std::optional<Ref> first;
    const Provider<int> remembering(
        [&](Ref& ref) {
            if (!first)
                first = ref;
            return ref.watch(sourceProvider);
        },
        {.name = "remembering"});
    ProviderContainer container;
    (void)container.read(remembering);
    EXPECT_TRUE(first->isAlive());
    container.notifier(sourceProvider).setState(2);
    (void)container.read(remembering);
    EXPECT_FALSE(first->isAlive());
    EXPECT_THROW((void)first->read(offsetProvider), ProviderDisposedError);
}

// --- families and overrides ------------------------------------------------------------------------

inline const ProviderFamily<QString, std::pair<QString, int>> labelFamily(
    [](Ref& ref, const std::pair<QString, int>& key) {
        g_log->ran(key.first);
        return QStringLiteral("%1:%2:%3").arg(key.first).arg(key.second).arg(ref.watch(sourceProvider));
    },
    {.name = "labelFamily"});

TEST_F(ProviderTest, EachFamilyMemberHasItsOwnState) {
    ProviderContainer container;
    EXPECT_EQ(container.read(labelFamily({QStringLiteral("a"), 1})), QStringLiteral("a:1:1"));
    EXPECT_EQ(container.read(labelFamily({QStringLiteral("b"), 2})), QStringLiteral("b:2:1"));
    EXPECT_EQ(container.read(labelFamily({QStringLiteral("a"), 1})), QStringLiteral("a:1:1"));
    EXPECT_EQ(log.runs[QStringLiteral("a")], 1) << "the same argument names the same provider";

    container.invalidate(labelFamily);
    (void)container.read(labelFamily({QStringLiteral("a"), 1}));
    (void)container.read(labelFamily({QStringLiteral("b"), 2}));
    EXPECT_EQ(log.runs[QStringLiteral("a")], 2);
    EXPECT_EQ(log.runs[QStringLiteral("b")], 2);
}

TEST_F(AsyncProviderTest, OverridesReplaceProvidersInOneContainerOnly) {
    ProviderContainer overridden({
        overrideWithValue(gatedProvider, 99),
        overrideWithValue(sourceProvider, 7),
        overrideWith(doubledProvider, [](Ref&) { return -1; }),
        overrideWith(labelFamily, [](Ref&, const std::pair<QString, int>& key) { return key.first; }),
    });
    EXPECT_EQ(overridden.read(gatedProvider).value(), 99);
    EXPECT_EQ(overridden.read(sourceProvider), 7);
    EXPECT_EQ(overridden.read(doubledProvider), -1);
    EXPECT_EQ(overridden.read(labelFamily({QStringLiteral("z"), 3})), QStringLiteral("z"));
    // A provider that was not overridden reads the overridden one.
    EXPECT_EQ(overridden.read(shiftedProvider), 7);

    ProviderContainer plain;
    EXPECT_EQ(plain.read(sourceProvider), 1);
    EXPECT_EQ(plain.read(doubledProvider), 2);
}

// --- notifiers and streams ----------------------------------------------------------------------

class CartNotifier final : public Notifier<QStringList> {
public:
    QStringList build(Ref& ref) override {
        // A change of member starts an empty cart.
        (void)ref.watch(memberProvider);
        return {};
    }
    void add(const QString& item) {
        update([&](QStringList items) {
            items << item;
            return items;
        });
    }
};
inline const NotifierProvider<CartNotifier> cartProvider(ProviderOptions{.name = "cartProvider"});

TEST_F(ProviderTest, ANotifierChangesItsStateThroughItsMethods) {
    ProviderContainer container;
    int heard = 0;
    auto listener = container.listen(cartProvider, [&](const auto&, const QStringList&) { ++heard; });
    container.notifier(cartProvider).add(QStringLiteral("Para 3"));
    container.notifier(cartProvider).add(QStringLiteral("Mini Grip"));
    drainEvents();
    EXPECT_EQ(container.read(cartProvider),
              (QStringList{QStringLiteral("Para 3"), QStringLiteral("Mini Grip")}));
    EXPECT_EQ(heard, 1) << "two changes in one turn, one notification";

    container.notifier(memberProvider).setState(2);
    drainEvents();
    EXPECT_TRUE(container.read(cartProvider).isEmpty());
}

class ProfileNotifier final : public AsyncNotifier<QString> {
public:
    QCoro::Task<QString> build(Ref& ref) override {
        const int member = ref.watch(memberProvider);
        co_await (*g_gates)[member].future();
        co_return QStringLiteral("member %1").arg(member);
    }
    void rename(const QString& name) { setState(AsyncValue<QString>::data(name)); }
    QCoro::Task<bool> saveAfter(SharedFuture<void> gate) {
        const auto self = retain();
        co_await gate;
        if (!isAlive())
            co_return false;
        setState(AsyncValue<QString>::data(QStringLiteral("saved")));
        co_return true;
    }
};
inline const AsyncNotifierProvider<ProfileNotifier> profileProvider(ProviderOptions{
    .name = "profileProvider"});

class GreetingNotifier : public Notifier<QString> {
public:
    QString build(Ref&) override { return QStringLiteral("Welcome back"); }
};
class QuietGreetingNotifier final : public GreetingNotifier {
public:
    QString build(Ref&) override { return QString(); }
};
inline const NotifierProvider<GreetingNotifier> greetingProvider(ProviderOptions{.name = "greetingProvider"});

TEST_F(ProviderTest, ATestReplacesAControllerWithItsOwnSubclass) {
    ProviderContainer container(
        {overrideWith(greetingProvider, [] { return std::make_shared<QuietGreetingNotifier>(); })});
    EXPECT_TRUE(container.read(greetingProvider).isEmpty());
    EXPECT_NE(dynamic_cast<QuietGreetingNotifier*>(&container.notifier(greetingProvider)), nullptr);
}

TEST_F(AsyncProviderTest, AnAsyncNotifierStateSetByAMethodWinsOverARunningBuild) {
    ProviderContainer container;
    auto listener = container.listen(profileProvider, [](const auto&, const auto&) {});
    EXPECT_TRUE(container.read(profileProvider).isLoading());
    auto next = container.notifier(profileProvider).future();
    container.notifier(profileProvider).rename(QStringLiteral("Sharp Collector"));
    gates[1].complete();
    drainEvents();
    EXPECT_EQ(container.read(profileProvider).value(), QStringLiteral("Sharp Collector"));
    EXPECT_EQ(runTask([](SharedFuture<QString> f) -> QCoro::Task<QString> { co_return co_await f; }(next)),
              QStringLiteral("Sharp Collector"));
}

TEST_F(AsyncProviderTest, AControllerMethodThatOutlivesItsProviderSeesItIsGone) {
    auto container = std::make_unique<ProviderContainer>();
    Completer<void> gate;
    auto saving = container->notifier(profileProvider).saveAfter(gate.future());
    container.reset();
    gate.complete();
    EXPECT_FALSE(runTask(std::move(saving)));
    gates[1].complete(); // lets the build that was running end too
    drainEvents();
}

TEST_F(ProviderTest, AStreamProviderFollowsItsStreamAndANewListenerFirstGetsTheLatest) {
    ValueStreamSource<QString> events;
    int subscriptions = 0;
    const StreamProvider<QString> authState(
        [&](Ref&) {
            ++subscriptions;
            return events.stream();
        },
        {.name = "authStateProvider", .autoDispose = true});
    events.add(QStringLiteral("initialSession"));

    ProviderContainer container;
    EXPECT_EQ(container.read(authState).value(), QStringLiteral("initialSession"))
        << "the stream's latest event is there at once";
    std::vector<QString> first;
    auto firstListener = container.listen(
        authState, [&](const auto&, const AsyncValue<QString>& next) { first.push_back(next.value()); },
        {.fireImmediately = true});
    events.add(QStringLiteral("signedIn"));
    drainEvents();
    std::vector<QString> late;
    auto lateListener = container.listen(
        authState, [&](const auto&, const AsyncValue<QString>& next) { late.push_back(next.value()); },
        {.fireImmediately = true});
    EXPECT_EQ(first, (std::vector<QString>{QStringLiteral("initialSession"), QStringLiteral("signedIn")}));
    EXPECT_EQ(late, std::vector<QString>{QStringLiteral("signedIn")});

    firstListener.close();
    lateListener.close();
    drainEvents();
    EXPECT_FALSE(container.exists(authState));
    events.add(QStringLiteral("signedOut")); // no subscriber left to reach a disposed provider
    EXPECT_EQ(subscriptions, 1);
}

TEST_F(ProviderTest, AStreamProviderOverAQtSignal) {
    QObject session;
    const StreamProvider<QString> names(
        [&](Ref&) { return streamFromSignal<QString>(&session, &QObject::objectNameChanged); },
        {.name = "names"});
    ProviderContainer container;
    std::vector<QString> heard;
    auto listener = container.listen(names, [&](const auto&, const AsyncValue<QString>& next) {
        if (next.isData())
            heard.push_back(next.value());
    });
    EXPECT_TRUE(container.read(names).isLoading());
    session.setObjectName(QStringLiteral("member-1"));
    session.setObjectName(QStringLiteral("member-2"));
    drainEvents();
    EXPECT_EQ(heard, std::vector<QString>{QStringLiteral("member-2")})
        << "coalesced to the turn's last value";
}

} // namespace
} // namespace dadav
