// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"

#include <algorithm>

namespace dadav {

// A doubling wait between tries: `first` after the first failure, twice as long after each next
// one, never longer than `longest`; none before any failure.
struct BackOff {
    Clock::Duration first;
    Clock::Duration longest;

    [[nodiscard]] Clock::Duration after(int failures) const {
        if (failures <= 0)
            return Clock::Duration::zero();
        Clock::Duration wait = first;
        for (int i = 1; i < failures && wait < longest; ++i)
            wait *= 2;
        return std::min(wait, longest);
    }
};

} // namespace dadav
