// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test equipment for the vault's widget tests, which go through the feature rather than naming the
// session's providers themselves.

#include "core/state/provider_container.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace dadav {
class VaultRepository;
}

namespace dadav::test {

// The signed-in member computed by `build`.
[[nodiscard]] Override overrideSignedInMember(std::function<std::optional<QString>(Ref&)> build);

// The vault screen of `member` writing through `repository` (a member of the local backend): the
// lists start empty and the device's preferences are in memory, so the tests see only their writes.
[[nodiscard]] std::vector<Override> vaultScreenOverTheBackend(const QString& member,
                                                              VaultRepository& repository);

} // namespace dadav::test
