// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"

#include <QCoroTask>

#include <functional>
#include <vector>

namespace dadav {

// One feed that the background refresh keeps fresh: `refresh` invalidates it and ends once its next
// value (or failure) is in.
struct BackgroundRefreshTarget {
    const char* name = nullptr;
    std::function<QCoro::Task<void>(const Ref& ref)> refresh;
};

namespace detail {

template <typename P>
QCoro::Task<void> invalidateAndReread(P provider, Ref ref) {
    ref.invalidate(provider);
    auto next = ref.readFuture(provider);
    (void)co_await next;
}

} // namespace detail

// The target that refreshes an asynchronous provider.
template <typename P>
[[nodiscard]] BackgroundRefreshTarget backgroundRefreshTargetOf(const P& provider, const char* name) {
    return {name, [provider](const Ref& ref) { return detail::invalidateAndReread(provider, ref); }};
}

// The feeds the background refresh re-reads, all started at once in this order: the creator feed,
// drops, watches, followed brands, inbox counts, conversations.
// (A struct rather than the bare vector, which would claim an equality its elements lack.)
struct BackgroundRefreshTargets {
    std::vector<BackgroundRefreshTarget> list;
};
extern const Provider<BackgroundRefreshTargets> backgroundRefreshTargetsProvider;

} // namespace dadav
