// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Old place, kept for one round while parallel work still includes it; the stream lives in core/async.
#include "core/async/value_stream.h"
