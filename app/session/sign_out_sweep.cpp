// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/sign_out_sweep.h"

#include "core/offline/offline_user_data.h"
#include "features/vault/vault_outbox_store.h"
#include "features/vault/vault_providers.h"

namespace dadav {

Override signOutSweepOverride() {
    return overrideWith(clearMemberOutboxProvider, [](Ref& ref) -> ClearMemberOutbox {
        // Emptied through the outbox's own store, in the member's chain (see clearOfflineUserData).
        return [outbox = ref.watch(vaultOutboxStoreProvider)](QString member) {
            return outbox->clear(std::move(member));
        };
    });
}

} // namespace dadav
