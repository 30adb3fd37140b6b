// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/offline/offline_refresh_gate.h"

#include <QCoroTask>

#include <functional>
#include <vector>

namespace dadav {

class ProviderContainer;

// A refresh that a screen asks for through a provider of its own feature ("refresh this item",
// "refresh my lists"); the window's container binds it to the session's refresh coordination.
// It answers true when every part of the refresh succeeded.
template <typename... Args>
using RefreshSlot = std::function<QCoro::Task<bool>(ProviderContainer&, Args...)>;

// A refresh that nothing bound: it fails, and the log names the provider.
[[nodiscard]] QCoro::Task<bool> unboundRefresh(const char* provider);

// The value of a refresh provider until the window's container binds it.
template <typename... Args>
[[nodiscard]] RefreshSlot<Args...> unboundRefreshSlot(const char* provider) {
    return [provider](ProviderContainer&, Args...) { return unboundRefresh(provider); };
}

// One step of a refresh: an asynchronous action without a result. Jobs of a refresh that runs in
// the offline refresh gate get the gate's context, so that a read that enters the gate runs inline.
using RefreshJob = std::function<QCoro::Task<void>(GateContext)>;

// One feature's share of a screen's refresh: the session joins the shares of the features the
// screen shows, in its order, into one refresh (refresh_jobs.h has the usual jobs).
struct RefreshPart {
    // With Offline access on, in the gate: the reads that rewrite the feature's snapshots.
    std::vector<RefreshJob> cacheJobs;
    // Then: the feature's providers over those snapshots, to be read again.
    std::function<void()> invalidate;
    // With Offline access off: the feature's providers run again.
    std::vector<RefreshJob> liveJobs;
    // Once the refresh has ended, whatever its result.
    std::function<void()> after;
};

// What a feature offers to a screen's refresh: its share, made from the window's container when the
// refresh starts; the value of the feature's refresh part provider.
template <typename... Args>
using RefreshOffer = std::function<RefreshPart(ProviderContainer&, Args...)>;

} // namespace dadav
