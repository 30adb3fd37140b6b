// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"

#include <map>
#include <memory>

namespace dadav {

// At most one running operation per key: a caller that asks while one runs gets the running one's
// result (or error). The key is free again as soon as the operation has ended.
template <typename Key, typename T>
class SingleFlight {
public:
    // `start` is called only when nothing runs for `key`; it returns a QCoro::Task<T>.
    template <typename Start>
    SharedFuture<T> run(const Key& key, Start start) {
        if (const auto it = m_running->find(key); it != m_running->end())
            return it->second;
        SharedFuture<T> future = share(start());
        if (future.isReady())
            return future;
        m_running->emplace(key, future);
        // An operation may end after this object has gone (nothing stops a running one), so the end
        // looks for the table through a weak reference.
        future.onSettled([table = std::weak_ptr<Table>(m_running), key, future] {
            const auto running = table.lock();
            if (!running)
                return;
            const auto it = running->find(key);
            if (it != running->end() && it->second == future)
                running->erase(it);
        });
        return future;
    }

    [[nodiscard]] bool isRunning(const Key& key) const { return m_running->count(key) != 0; }
    [[nodiscard]] std::optional<SharedFuture<T>> running(const Key& key) const {
        const auto it = m_running->find(key);
        if (it == m_running->end())
            return std::nullopt;
        return it->second;
    }

private:
    using Table = std::map<Key, SharedFuture<T>>;
    std::shared_ptr<Table> m_running = std::make_shared<Table>();
};

} // namespace dadav
