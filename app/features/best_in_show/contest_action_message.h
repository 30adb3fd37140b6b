// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <exception>

namespace dadav {

// The sentence a screen shows for a failed contest action (enter, withdraw, vote): a message the
// server sent always wins; without one, the refusal's code picks a sentence, and an unknown code
// keeps "Request failed (<status>).". A failure that is no ApiException gives `fallback`.
[[nodiscard]] QString contestActionMessage(const std::exception& error, const QString& fallback);

} // namespace dadav
