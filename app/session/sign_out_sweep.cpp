// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/sign_out_sweep.h"

#include "core/offline/offline_user_data.h"
#include "features/vault/vault_providers.h"

#include <exception>
#include <utility>
#include <vector>

namespace dadav {

namespace {

// Every feature's queue emptied in order; each runs even when one before it failed, and the first
// failure is passed on, so that no member's writes are kept unnoticed.
QCoro::Task<void> clearEvery(std::vector<ClearMemberOutbox> sweeps, QString member) {
    std::exception_ptr first;
    for (const ClearMemberOutbox& sweep : sweeps) {
        try {
            auto clearing = sweep(member);
            co_await std::move(clearing);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

} // namespace

Override signOutSweepOverride() {
    return overrideWith(clearMemberOutboxProvider, [](Ref& ref) -> ClearMemberOutbox {
        // The features that queue a member's writes, each through its own store.
        std::vector<ClearMemberOutbox> sweeps{ref.watch(vaultClearMemberOutboxProvider)};
        return [sweeps = std::move(sweeps)](QString member) { return clearEvery(sweeps, std::move(member)); };
    });
}

} // namespace dadav
