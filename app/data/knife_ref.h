// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife.h"

#include <memory>

namespace dadav {

// Items travel as shared pointers to const records, so that every list made from one collection
// list holds the very same records (the collection table relies on that identity).
using KnifeRef = std::shared_ptr<const Knife>;

} // namespace dadav
