// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace dadav {

// An in-app location taken from outside (a "next" parameter, a link) made safe to go to: the path
// with "." and ".." segments resolved, query and fragment kept. None for anything that is not a
// plain in-app path: not starting with "/", starting with "//", holding "\" or control characters,
// carrying a scheme or an authority, or leading to the sign-in and gate pages themselves.
[[nodiscard]] std::optional<QString> safeAppDestination(const std::optional<QString>& destination);

} // namespace dadav
