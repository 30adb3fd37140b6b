// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"

#include <map>

namespace dadav {

// Operations on one key run one after another in the order they were started; operations on other
// keys run independently. A failing operation hands its error to its own caller and the chain goes on.
// The entry for a key is dropped as soon as its chain is idle.
template <typename Key>
class SerialQueue {
public:
    // `op` is called once it is this operation's turn and returns a QCoro::Task<R>.
    template <typename Op>
    auto run(Key key, Op op) -> decltype(op()) {
        using Task = decltype(op());
        using R = typename Task::value_type;
        SharedFuture<void> previous = tailOf(key);
        Completer<void> mine;
        m_tails[key] = mine.future();
        return runAfter<R>(this, std::move(key), std::move(previous), std::move(mine), std::move(op));
    }

    [[nodiscard]] bool isIdle(const Key& key) const { return m_tails.find(key) == m_tails.end(); }
    [[nodiscard]] std::size_t activeKeys() const { return m_tails.size(); }

    // Completes once every operation queued on `key` so far has ended.
    [[nodiscard]] SharedFuture<void> drained(const Key& key) const { return tailOf(key); }

private:
    [[nodiscard]] SharedFuture<void> tailOf(const Key& key) const {
        const auto it = m_tails.find(key);
        return it == m_tails.end() ? SharedFuture<void>::ready() : it->second;
    }

    void release(const Key& key, Completer<void>& mine) {
        const auto it = m_tails.find(key);
        if (it != m_tails.end() && it->second == mine.future())
            m_tails.erase(it);
        mine.complete();
    }

    // The queue must outlive the operations it runs; services own theirs for their whole life.
    template <typename R, typename Op>
    static QCoro::Task<R> runAfter(SerialQueue* self, Key key, SharedFuture<void> previous,
                                   Completer<void> mine, Op op) {
        co_await previous;
        try {
            if constexpr (std::is_void_v<R>) {
                co_await op();
                self->release(key, mine);
            } else {
                R result = co_await op();
                self->release(key, mine);
                co_return result;
            }
        } catch (...) {
            self->release(key, mine);
            throw;
        }
    }

    std::map<Key, SharedFuture<void>> m_tails;
};

} // namespace dadav
