// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every provider of the creators feature.

#include "core/json/json.h"
#include "core/state/provider.h"

#include <optional>

namespace dadav {

// The signed-in member's YouTube connection: the status answer object, none when signed out (no
// request) or when the answer names another viewer. A failed request is the provider's error.
// Dropped once nothing watches it.
extern const FutureProvider<std::optional<Json>> youtubeConnectionProvider;

// Whether a connection answer says the member is connected; only exactly true counts.
[[nodiscard]] bool youtubeConnected(const std::optional<Json>& connection);

} // namespace dadav
