// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/async/future.h"
#include "desktop/cad/message_port.h"

#include <QCoroTask>

#include <memory>

namespace dadav {

inline const QString kCadRecoveryGatePortName = QStringLiteral("dadav.identified-recovery.process-gate.v1");

// Starts the process-wide gate in the first engine that calls it; later calls, from any engine, do
// nothing. Never fails.
void initializeCadRecoveryProcessGate();

namespace detail {

// One requester's place at the gate: released (or withdrawn) exactly once.
class CadGateLease {
public:
    CadGateLease();
    ~CadGateLease();
    CadGateLease(CadGateLease&&) noexcept;
    CadGateLease& operator=(CadGateLease&&) = delete;

    void release();

    struct State;
    std::unique_ptr<State> state;
};

// Asks the gate and waits up to 30 seconds for the grant. Throws StateError
// "Restart DADAV before accessing drawing recovery." (no gate, or no grant in time) or
// "Finish the current drawing recovery first." (refused). The request is withdrawn on failure.
QCoro::Task<CadGateLease> acquireCadRecoveryGate(Clock& clock);

} // namespace detail

// Runs `action` (a function returning a QCoro::Task) only while this requester holds the gate; the
// gate is released whatever the action's outcome. An action must not run the gate again.
template <typename Action>
auto runCadRecoveryProcessGate(Action action, Clock& clock = Clock::system()) -> decltype(action()) {
    using R = typename decltype(action())::value_type;
    detail::CadGateLease lease = co_await detail::acquireCadRecoveryGate(clock);
    if constexpr (std::is_void_v<R>) {
        co_await action();
        lease.release();
    } else {
        R result = co_await action();
        lease.release();
        co_return result;
    }
}

} // namespace dadav
