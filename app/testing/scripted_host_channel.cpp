// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/scripted_host_channel.h"

namespace dadav::test {

namespace {

// Plays the host end of a method channel from a script held in a shared state. An incoming call is
// recorded, then either parked in its method's queue or replied to at once. The test switches a
// method between the two ways with answer and hold, and empties the queue through release, oldest
// call first. Immediate and released replies both go through the function below, which turns a
// stored response into the matching call on the result.
void reply(engine::MethodResult& result, const engine::MethodResponse& response) {
    switch (response.kind) {
    case engine::MethodResponse::Kind::Success:
        result.success(response.value);
        return;
    case engine::MethodResponse::Kind::Error:
        result.error(response.errorCode, response.errorMessage, response.errorDetails);
        return;
    case engine::MethodResponse::Kind::NotImplemented:
        result.notImplemented();
        return;
    }
}

} // namespace

ScriptedHostChannel::ScriptedHostChannel(engine::BinaryMessenger& host, QString channel)
    : m_host(host)
    , m_channel(std::move(channel)) {
    // The handler holds the state weakly, so a call that reaches it after this object is gone is
    // answered as not implemented instead of touching freed data.
    std::weak_ptr<State> weak = m_state;
    engine::MethodChannel(m_host, m_channel)
        .setMethodCallHandler(
            [weak](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
                const auto state = weak.lock();
                if (!state) {
                    result->notImplemented();
                    return;
                }
                // Recorded before the reply is chosen, so held and unscripted calls count too.
                state->calls.push_back({call.method, call.arguments});
                if (state->holding[call.method]) {
                    state->pending[call.method].push_back(std::move(result));
                    return;
                }
                const auto found = state->answers.find(call.method);
                if (found == state->answers.end())
                    result->notImplemented();
                else
                    reply(*result, found->second);
            });
}

ScriptedHostChannel::~ScriptedHostChannel() {
    engine::MethodChannel(m_host, m_channel).setMethodCallHandler({});
}

void ScriptedHostChannel::answer(const QString& method, engine::MethodResponse response) {
    // Ends holding for later calls only; those already queued still wait for release.
    m_state->holding[method] = false;
    m_state->answers[method] = std::move(response);
}

void ScriptedHostChannel::hold(const QString& method) {
    m_state->holding[method] = true;
}

bool ScriptedHostChannel::release(const QString& method, const engine::MethodResponse& response) {
    auto& queue = m_state->pending[method];
    if (queue.empty())
        return false;
    auto result = std::move(queue.front());
    // The call leaves the queue before it is answered, so a reply that triggers another call of
    // the method finds the queue consistent.
    queue.pop_front();
    reply(*result, response);
    return true;
}

int ScriptedHostChannel::held(const QString& method) const {
    const auto found = m_state->pending.find(method);
    return found == m_state->pending.end() ? 0 : static_cast<int>(found->second.size());
}

int ScriptedHostChannel::count(const QString& method) const {
    int n = 0;
    for (const auto& call : m_state->calls)
        n += call.method == method ? 1 : 0;
    return n;
}

} // namespace dadav::test
