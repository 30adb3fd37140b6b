// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace dadav::engine {

// Version of the embedding interface; host and app check that they agree.
[[nodiscard]] int interfaceVersion();

} // namespace dadav::engine
