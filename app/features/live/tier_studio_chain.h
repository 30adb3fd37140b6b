// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The write chain of TierStudioController, shared by the files that build its operations.
#include "core/errors/errors.h"
#include "features/live/tier_studio_controller.h"

#include <QPointer>

namespace dadav {

namespace tier_chain {

// Runs `op` unless the studio has gone, been disposed or changed member by the time its turn comes.
template <typename R, typename Op>
QCoro::Task<R> gated(QPointer<TierStudioController> self, std::function<bool()> alive, Op* op) {
    if (!self || !alive())
        throw StateError(kTierSessionEnded);
    if constexpr (std::is_void_v<R>)
        co_await (*op)();
    else
        co_return co_await (*op)();
}

// Awaits a write whose outcome the controller has already shown, for callers that do not wait.
inline QCoro::Task<void> quietly(QCoro::Task<bool> write) {
    try {
        (void)co_await std::move(write);
    } catch (...) {
    }
}

inline QCoro::Task<void> quietly(QCoro::Task<void> write) {
    try {
        co_await std::move(write);
    } catch (...) {
    }
}

} // namespace tier_chain

template <typename Op>
auto TierStudioController::serial(Op op) -> decltype(op()) {
    using R = typename decltype(op())::value_type;
    QPointer<TierStudioController> self(this);
    std::function<bool()> alive = [self] { return self && self->alive(); };
    // The queue rides along with the operation, so that it outlives a controller destroyed meanwhile.
    return m_chain->run(0, [queue = m_chain, self, alive, op = std::move(op)]() mutable {
        return tier_chain::gated<R>(self, alive, &op);
    });
}

} // namespace dadav
