// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/http/cancel_token.h"

namespace dadav {

CancelToken::CancelToken()
    : m_state(std::make_shared<State>()) {}

void CancelToken::cancel(const QString& reason) {
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    m_state->reason = reason;
    auto listeners = std::exchange(m_state->listeners, {});
    for (auto& [id, listener] : listeners)
        listener(reason);
}

int CancelToken::listen(Listener listener) const {
    if (m_state->cancelled) {
        listener(m_state->reason);
        return 0;
    }
    const int id = m_state->nextId++;
    m_state->listeners.emplace(id, std::move(listener));
    return id;
}

void CancelToken::unlisten(int id) const {
    m_state->listeners.erase(id);
}

} // namespace dadav
