// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/method_channel.h"

#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace dadav::test {

// The host's end of one method channel, answering the app as a script says: per method a fixed
// reply, or calls held until the test answers them (a slow host, a reply after the caller gave up).
// A method without a script is answered "not implemented", as a host that does not know it.
class ScriptedHostChannel final {
public:
    ScriptedHostChannel(engine::BinaryMessenger& host, QString channel);
    ~ScriptedHostChannel();
    ScriptedHostChannel(const ScriptedHostChannel&) = delete;
    ScriptedHostChannel& operator=(const ScriptedHostChannel&) = delete;

    // Every later call of `method` gets `response`.
    void answer(const QString& method, engine::MethodResponse response);
    void answerValue(const QString& method, engine::EncodableValue value) {
        answer(method, engine::MethodResponse::success(std::move(value)));
    }
    void answerError(const QString& method, const QString& code, const QString& message) {
        answer(method, engine::MethodResponse::error(code, message));
    }
    // Every later call of `method` waits until `release` answers it.
    void hold(const QString& method);
    // Answers the oldest held call of `method`; false when none is held.
    bool release(const QString& method, const engine::MethodResponse& response);
    [[nodiscard]] int held(const QString& method) const;

    struct Call {
        QString method;
        engine::EncodableValue arguments;
    };
    [[nodiscard]] const std::vector<Call>& calls() const { return m_state->calls; }
    [[nodiscard]] int count(const QString& method) const;

private:
    struct State {
        std::map<QString, engine::MethodResponse> answers;
        std::map<QString, bool> holding;
        std::map<QString, std::deque<std::unique_ptr<engine::MethodResult>>> pending;
        std::vector<Call> calls;
    };

    engine::BinaryMessenger& m_host;
    QString m_channel;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace dadav::test
