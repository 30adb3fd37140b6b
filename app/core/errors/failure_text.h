// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <exception>

namespace dadav {

// The text by which a screen shows a failure: a web-API failure and a backend failure in their own
// form, a state failure as "Bad state: " and its message, an input-format failure as "Format error: "
// and its message; anything else as its own text. A failure that a worker job threw (QtConcurrent
// hands it on wrapped in a QUnhandledException) shows as what the job threw. A failure with no text
// of its own (what() only "std::exception", or empty) shows as its type and " without a message".
[[nodiscard]] QString failureText(const std::exception& error);
// The same for a caught failure of any kind; a thrown non-exception gives "Unknown error".
[[nodiscard]] QString failureText(const std::exception_ptr& error);

} // namespace dadav
