// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>

namespace dadav {

// Rethrows a failed web-API call's failure as the client reports failures: an ApiException as it
// is, a transport failure or a timeout as an ApiException of kind "network"; anything else
// unchanged.
[[noreturn]] void rethrowAsApiFailure(std::exception_ptr failure);

} // namespace dadav
