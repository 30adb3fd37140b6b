// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace dadav {

// Lets a caller stop a running request with a reason. Copies share one state; cancelling twice keeps
// the first reason.
class CancelToken {
public:
    using Listener = std::function<void(const QString& reason)>;

    CancelToken();

    void cancel(const QString& reason);
    [[nodiscard]] bool isCancelled() const { return m_state->cancelled; }
    [[nodiscard]] const QString& reason() const { return m_state->reason; }

    // Called once on cancellation (at once when already cancelled); answers an id for `unlisten`.
    int listen(Listener listener) const;
    void unlisten(int id) const;

private:
    struct State {
        bool cancelled = false;
        QString reason;
        int nextId = 1;
        std::map<int, Listener> listeners;
    };
    std::shared_ptr<State> m_state;
};

} // namespace dadav
