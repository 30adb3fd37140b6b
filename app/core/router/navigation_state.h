// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"
#include "core/router/route.h"

#include <QVariant>

#include <cstdint>
#include <memory>
#include <vector>

namespace dadav {

// One page on a navigator's stack.
struct Page {
    std::uint64_t id = 0; // stays while the page stays, so its screen can stay alive
    PageDescription description;
    RouteMatch match;             // the location that built it
    const Route* route = nullptr; // none for the error page
    // Completed with the popped result when a pushed page leaves its stack (an empty value when it
    // leaves without one).
    std::shared_ptr<Completer<QVariant>> result;
};

// What the navigators show: the pages of the root navigator and, while the shell is shown, the
// stack of each branch (all kept while another branch is shown). The root navigator's pages lie
// above the shell when it is shown, and are all there is when it is not.
struct NavigationState {
    bool shellShown = false;
    int currentBranch = 0;
    std::vector<std::vector<Page>> branches;
    std::vector<Page> root;

    // The page in view: the top of the root navigator, else of the current branch; none before the
    // first navigation.
    [[nodiscard]] const Page* top() const;
    [[nodiscard]] const std::vector<Page>& branch(int index) const {
        return branches[static_cast<std::size_t>(index)];
    }
};

} // namespace dadav
