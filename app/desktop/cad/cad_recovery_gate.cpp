// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/cad/cad_recovery_gate.h"

#include "core/async/timeout.h"
#include "core/errors/errors.h"

#include <deque>

namespace dadav {

namespace {

constexpr std::size_t kMaxWaiting = 64;
constexpr std::chrono::seconds kGrantTimeout{30};

const char* const kRestart = "Restart DADAV before accessing drawing recovery.";
const char* const kBusy = "Finish the current drawing recovery first.";

enum GateCode : std::int64_t { Ask = 0, Release = 1, Withdraw = 2 };

// Lives in the engine that registered the name, for the rest of the process.
class GateServer {
public:
    GateServer() {
        m_port.setHandler([this](const PortValue& message) { serve(message); });
    }
    [[nodiscard]] SendPort sendPort() const { return m_port.sendPort(); }

private:
    void serve(const PortValue& message) {
        const auto* list = std::get_if<PortValue::List>(&message.value);
        if (!list || list->size() != 2)
            return;
        const auto* code = std::get_if<std::int64_t>(&(*list)[0].value);
        const auto* reply = std::get_if<SendPort>(&(*list)[1].value);
        if (!code || !reply)
            return;
        if (*code == Ask) {
            const bool waiting = std::find(m_waiting.begin(), m_waiting.end(), *reply) != m_waiting.end();
            if ((m_holder && *m_holder == *reply) || waiting || m_waiting.size() >= kMaxWaiting) {
                reply->send(false);
                return;
            }
            m_waiting.push_back(*reply);
        } else if (*code == Release || *code == Withdraw) {
            if (m_holder && *m_holder == *reply)
                m_holder.reset();
            m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), *reply), m_waiting.end());
        } else {
            return;
        }
        if (!m_holder && !m_waiting.empty()) {
            m_holder = m_waiting.front();
            m_waiting.pop_front();
            m_holder->send(true);
        }
    }

    ReceivePort m_port;
    std::optional<SendPort> m_holder;
    std::deque<SendPort> m_waiting;
};

std::unique_ptr<GateServer>& ownGate() {
    static std::unique_ptr<GateServer> gate;
    return gate;
}

QCoro::Task<PortValue> firstMessage(SharedFuture<PortValue> next) {
    co_return co_await next;
}

} // namespace

void initializeCadRecoveryProcessGate() {
    if (ownGate() || portRegistry::lookupPortByName(kCadRecoveryGatePortName))
        return;
    auto gate = std::make_unique<GateServer>();
    if (!portRegistry::registerPortWithName(gate->sendPort(), kCadRecoveryGatePortName))
        return; // another engine registered first; our port closes with `gate`
    ownGate() = std::move(gate);
}

namespace detail {

struct CadGateLease::State {
    SendPort gate;
    ReceivePort reply;
    bool granted = false;
    bool done = false;

    void finish() {
        if (done)
            return;
        done = true;
        gate.send(PortValue(PortValue::List{PortValue(granted ? Release : Withdraw), reply.sendPort()}));
        reply.close();
    }
};

CadGateLease::CadGateLease()
    : state(std::make_unique<State>()) {}
CadGateLease::CadGateLease(CadGateLease&&) noexcept = default;

CadGateLease::~CadGateLease() {
    // A lease dropped by an action's error still frees the gate.
    if (state)
        state->finish();
}

void CadGateLease::release() {
    if (state)
        state->finish();
}

QCoro::Task<CadGateLease> acquireCadRecoveryGate(Clock& clock) {
    initializeCadRecoveryProcessGate();
    const auto gate = portRegistry::lookupPortByName(kCadRecoveryGatePortName);
    if (!gate)
        throw StateError(kRestart);
    CadGateLease lease;
    lease.state->gate = *gate;
    gate->send(PortValue(PortValue::List{PortValue(Ask), lease.state->reply.sendPort()}));
    PortValue answer;
    try {
        answer = co_await withTimeout(clock, firstMessage(lease.state->reply.next()), kGrantTimeout);
    } catch (const TimeoutError&) {
        throw StateError(kRestart); // the lease withdraws the request as it goes
    }
    if (!answer.isTrue())
        throw StateError(kBusy);
    lease.state->granted = true;
    co_return std::move(lease);
}

} // namespace detail

} // namespace dadav
