// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/serial_queue.h"

#include <QCoroTask>
#include <QString>

#include <set>

namespace dadav {

// Per-member chains of operations on members' queue files: the operations of one member run one
// after another in the order they were started; different members never wait for each other. Every
// store that writes the same files must share one (a process-wide instance in the app).
class MemberChains final {
public:
    // `op` is called once it is this operation's turn and returns a QCoro::Task<R>.
    template <typename Op>
    auto run(const QString& member, Op op) {
        m_members.insert(member);
        return m_chains.run(member, std::move(op));
    }

    // Completes once every chain that exists now has finished.
    QCoro::Task<void> drainAll();

private:
    SerialQueue<QString> m_chains;
    // Members whose chain may still run; the queue itself does not tell its keys.
    std::set<QString> m_members;
};

} // namespace dadav
