// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace dadav {

// The sentence of a failure that the web API or the backend raised, as the member reads it (no
// status, no prefix); none for a failure of any other kind.
[[nodiscard]] std::optional<QString> serviceFailureMessage(const std::exception_ptr& error);

} // namespace dadav
