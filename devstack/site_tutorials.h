// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <optional>

namespace dadav::devstack {

// The site's tutorial library: "/tutorials/catalog.json", a small valid catalogue of five videos in
// two topics, and its header picture "/tutorials/header.png". Open to everyone, as the site is.
[[nodiscard]] std::optional<HttpReply> tutorialsSite(const HttpRequest& request);

} // namespace dadav::devstack
