// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/vault_screen_test_overrides.h"

#include "core/backend/session_providers.h"

namespace dadav::test {

Override overrideSignedInMember(std::function<std::optional<QString>(Ref&)> build) {
    return overrideWith(currentUserIdProvider, [build = std::move(build)](Ref& ref) { return build(ref); });
}

} // namespace dadav::test
