// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/sign_out_sweep.h"

#include "core/async/all_of.h"
#include "core/offline/offline_user_data.h"
#include "features/vault/vault_providers.h"

#include <utility>
#include <vector>

namespace dadav {

namespace {

// Every feature's queue emptied, side by side (each through its own store); the first failure in the
// features' order is passed on once all have ended, so that no member's writes are kept unnoticed.
QCoro::Task<void> clearEvery(std::vector<ClearMemberOutbox> sweeps, QString member) {
    std::vector<QCoro::Task<void>> clearing;
    clearing.reserve(sweeps.size());
    for (const ClearMemberOutbox& sweep : sweeps)
        clearing.push_back(sweep(member));
    co_await allOf(std::move(clearing));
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
