// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/background/desktop_background_providers.h"

#include "core/async/detached.h"
#include "core/async/timeout.h"
#include "core/async/value_stream.h"
#include "core/backend/session_providers.h"
#include "desktop/background/background_refresh_targets.h"
#include "desktop/channels/host_channels.h"
#include "features/creators/creators_providers.h"
#include "features/inbox/inbox_repository.h"
#include "features/market/market_providers.h"
#include "features/messages/messages_providers.h"

#include <QCoroTimer>

#include <chrono>

namespace dadav {

using namespace std::chrono_literals;

namespace {

constexpr auto kReadLimit = 15s;
constexpr auto kRefreshInterval = 60s;
constexpr auto kRefreshPassLimit = 15s;

// Background mode as the refresh follows it: false while loading or failed, and equal values stop
// here, so a re-read that changes nothing leaves the refresh's timer alone.
const Provider<bool> backgroundModeOnProvider(
    [](Ref& ref) {
        const auto enabled = ref.watch(desktopBackgroundEnabledProvider);
        if (enabled.hasError())
            return false;
        const bool* on = enabled.valueOrNull();
        return on && *on;
    },
    {.name = "backgroundModeOnProvider"});

// Whether a member is signed in, false also for a window without a backend client.
const Provider<bool> backgroundRefreshMemberProvider(
    [](Ref& ref) {
        try {
            return ref.watch(currentUserIdProvider).has_value();
        } catch (...) {
            return false;
        }
    },
    {.name = "backgroundRefreshMemberProvider"});

// One instance of the refresh, from a build of its provider to the next build or disposal.
struct RefreshInstance {
    bool active = true;
    bool running = false;
};

QCoro::Task<void> refreshPass(std::shared_ptr<RefreshInstance> instance, Ref ref,
                              std::vector<BackgroundRefreshTarget> targets, Clock* clock) {
    if (!instance->active || instance->running)
        co_return;
    instance->running = true;
    std::vector<SharedFuture<void>> started;
    started.reserve(targets.size());
    for (const auto& target : targets)
        started.push_back(share(target.refresh(ref)));
    // Running ends when every refresh has really ended, not when this pass stops waiting, so that a
    // hanging feed holds off later passes.
    const auto all = share(awaitAllSettled(std::move(started)));
    all.onSettled([instance] { instance->running = false; });
    try {
        auto wait = [](SharedFuture<void> f) -> QCoro::Task<void> { co_await f; }(all);
        co_await withTimeout(*clock, std::move(wait), kRefreshPassLimit);
    } catch (...) {
        // A slow or failing feed shows itself where the feed is shown, not here.
    }
}

QCoro::Task<void> refreshLoop(std::shared_ptr<RefreshInstance> instance, Ref ref,
                              std::vector<BackgroundRefreshTarget> targets, Clock* clock) {
    // The first pass comes on the next turn, so that it invalidates other providers outside this
    // provider's build.
    constexpr std::chrono::milliseconds nextTurn(0);
    co_await QCoro::sleepFor(nextTurn);
    if (!instance->active)
        co_return;
    runDetached(refreshPass(instance, ref, targets, clock), QStringLiteral("background refresh"));
    while (instance->active) {
        co_await clock->sleep(kRefreshInterval);
        if (!instance->active)
            co_return;
        runDetached(refreshPass(instance, ref, targets, clock), QStringLiteral("background refresh"));
    }
}

template <typename T>
QCoro::Task<T> bounded(Clock* clock, QCoro::Task<T> task) {
    co_return co_await withTimeout(*clock, std::move(task), kReadLimit);
}

} // namespace

const Provider<std::shared_ptr<DesktopBackgroundClient>> desktopBackgroundClientProvider(
    [](Ref& ref) { return std::make_shared<DesktopBackgroundClient>(*ref.watch(hostMessengerProvider)); },
    {.name = "desktopBackgroundClientProvider"});

const FutureProvider<bool> desktopBackgroundEnabledProvider(
    [](Ref& ref) -> QCoro::Task<bool> {
        const auto client = ref.watch(desktopBackgroundClientProvider);
        co_return co_await client->getEnabled();
    },
    {.name = "desktopBackgroundEnabledProvider"});

const FutureProvider<QString> desktopLaunchAtLoginProvider(
    [](Ref& ref) -> QCoro::Task<QString> {
        const auto client = ref.watch(desktopBackgroundClientProvider);
        Clock* clock = ref.watch(desktopClockProvider);
        co_return co_await bounded(clock, client->getLaunchAtLogin());
    },
    {.name = "desktopLaunchAtLoginProvider", .autoDispose = true});

const FutureProvider<QString> desktopWindowsUpdateProvider(
    [](Ref& ref) -> QCoro::Task<QString> {
        const auto client = ref.watch(desktopBackgroundClientProvider);
        Clock* clock = ref.watch(desktopClockProvider);
        co_return co_await bounded(clock, client->getUpdateStatus());
    },
    {.name = "desktopWindowsUpdateProvider", .autoDispose = true});

const StreamProvider<bool> desktopMainWindowVisibleProvider(
    [](Ref&) {
        ValueStreamSource<bool> source;
        source.add(true);
        return source.stream();
    },
    {.name = "desktopMainWindowVisibleProvider", .autoDispose = true});

const Provider<BackgroundRefreshTargets> backgroundRefreshTargetsProvider(
    [](Ref&) {
        return BackgroundRefreshTargets{{
            backgroundRefreshTargetOf(creatorFeedProvider, "creatorFeedProvider"),
            backgroundRefreshTargetOf(dropsProvider, "dropsProvider"),
            backgroundRefreshTargetOf(watchesProvider, "watchesProvider"),
            backgroundRefreshTargetOf(followedBrandsProvider, "followedBrandsProvider"),
            backgroundRefreshTargetOf(inboxCountsProvider, "inboxCountsProvider"),
            backgroundRefreshTargetOf(conversationsProvider, "conversationsProvider"),
        }};
    },
    {.name = "backgroundRefreshTargetsProvider"});

const Provider<std::monostate> desktopBackgroundRefreshProvider(
    [](Ref& ref) {
        const bool on = ref.watch(backgroundModeOnProvider);
        const bool signedIn = ref.watch(backgroundRefreshMemberProvider);
        if (!on || !signedIn)
            return std::monostate{};
        auto targets = ref.watch(backgroundRefreshTargetsProvider).list;
        Clock* clock = ref.watch(desktopClockProvider);
        auto instance = std::make_shared<RefreshInstance>();
        ref.onDispose([instance] { instance->active = false; });
        runDetached(refreshLoop(instance, ref, std::move(targets), clock),
                    QStringLiteral("background refresh"));
        return std::monostate{};
    },
    {.name = "desktopBackgroundRefreshProvider"});

} // namespace dadav
