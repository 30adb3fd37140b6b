// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test equipment for the vault's widget tests, which go through the feature rather than naming the
// session's providers themselves.

#include "core/state/provider_container.h"

#include <QString>

#include <functional>
#include <optional>

namespace dadav::test {

// The signed-in member computed by `build`.
[[nodiscard]] Override overrideSignedInMember(std::function<std::optional<QString>(Ref&)> build);

} // namespace dadav::test
