// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/member_chains.h"

#include <vector>

namespace dadav {

// Drops idle members from the set and collects the tails of the others without suspending, so the
// set cannot change mid-walk, then waits for all tails together.
QCoro::Task<void> MemberChains::drainAll() {
    std::vector<SharedFuture<void>> tails;
    for (auto it = m_members.begin(); it != m_members.end();) {
        if (m_chains.isIdle(*it)) {
            it = m_members.erase(it);
            continue;
        }
        tails.push_back(m_chains.drained(*it));
        ++it;
    }
    auto all = awaitAllSettled(std::move(tails));
    co_await std::move(all);
}

} // namespace dadav
