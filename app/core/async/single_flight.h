// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"

#include <map>

namespace dadav {

// At most one running operation per key: a caller that asks while one runs gets the running one's
// result (or error). The key is free again as soon as the operation has ended.
template <typename Key, typename T>
class SingleFlight {
public:
    // `start` is called only when nothing runs for `key`; it returns a QCoro::Task<T>.
    template <typename Start>
    SharedFuture<T> run(const Key& key, Start start) {
        if (const auto it = m_running.find(key); it != m_running.end())
            return it->second;
        SharedFuture<T> future = share(start());
        if (future.isReady())
            return future;
        m_running.emplace(key, future);
        // The state outlives this object only as long as the future does, so a weak reference to the
        // table is not needed: the table owns the future and erases it here.
        future.onSettled([this, key, future] {
            const auto it = m_running.find(key);
            if (it != m_running.end() && it->second == future)
                m_running.erase(it);
        });
        return future;
    }

    [[nodiscard]] bool isRunning(const Key& key) const { return m_running.count(key) != 0; }
    [[nodiscard]] std::optional<SharedFuture<T>> running(const Key& key) const {
        const auto it = m_running.find(key);
        if (it == m_running.end())
            return std::nullopt;
        return it->second;
    }

private:
    std::map<Key, SharedFuture<T>> m_running;
};

} // namespace dadav
