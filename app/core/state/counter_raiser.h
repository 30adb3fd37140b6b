// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"

#include <functional>

namespace dadav {

// A hook that raises a counter by one, for services that announce changes. The hook may outlive the
// provider run that made it (the service is replaced when a dependency changes); a dead run raises
// nothing.
[[nodiscard]] inline std::function<void()> counterRaiser(const Ref& ref, const StateProvider<int>& counter) {
    return [ref, &counter] {
        if (ref.isAlive())
            ref.notifier(counter).update([](int value) { return value + 1; });
    };
}

} // namespace dadav
