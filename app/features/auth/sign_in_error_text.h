// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <exception>

namespace dadav {

// What the sign-in screen shows when start-up found no usable backend, and the first sentence of
// the text for any failure that says the backend is not configured.
inline const QString kBackendNotConfiguredText = QStringLiteral("Backend not configured.");

// The member-facing words for a failed send or verify, from the failure's text (lower-cased for
// the rules, which are tried in order: a rate limit that names the e-mail reads as a rate limit).
// A text that no rule knows is shown as it is, without its first "Exception: ".
[[nodiscard]] QString signInErrorText(const QString& errorText);
// The same for a failure as thrown: the text the rules read is its message with, for the backend's
// refusals, the HTTP status and the service's error code ("429", "over_email_send_rate_limit").
[[nodiscard]] QString signInErrorText(std::exception_ptr error);

} // namespace dadav
