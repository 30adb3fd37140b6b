// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/router/navigation_state.h"

namespace dadav {

// Looks at root pages first; the returned pointer lasts only until the stack it points into
// changes.
const Page* NavigationState::top() const {
    if (!root.empty())
        return &root.back();
    if (shellShown && !branch(currentBranch).empty())
        return &branch(currentBranch).back();
    return nullptr;
}

} // namespace dadav
