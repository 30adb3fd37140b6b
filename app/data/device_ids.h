// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace dadav {

// A random version-4 UUID from the system's cryptographic source, lower-case, 8-4-4-4-12: the id of
// a record made on the device (an item, a loan, a loan photo's file name), so that a retried save can
// be recognised by the id it carries.
[[nodiscard]] QString uuidV4();

} // namespace dadav
