// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/value_stream.h"

namespace dadav {
// Old name, kept for one round while parallel work still uses it.
template <typename T>
using LatestValueStream = ValueStream<T>;
} // namespace dadav
