// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <mutex>

namespace dadav::host {

// One close question to the app at a time. Shared by the main window and the reply callbacks of
// "requestClose", which hold it weakly and may run after the window's teardown.
struct CloseGate {
    std::mutex mutex;
    bool active = true;
    bool requestPending = false;
    bool closeApproved = false;
    bool quitRequested = false;
    std::uint64_t requestNumber = 0;
    bool answer = false;
    bool answered = false;

    // Records the answer to question `number` when it is the current, undecided one; true when it
    // was taken and the window should now be told to decide.
    [[nodiscard]] bool takeAnswer(std::uint64_t number, bool yes);
    // The decision message could not be posted: the next attempt asks again.
    void forgetAnswer();
    // Ends an approved close that became a hide, or whose destroy request failed.
    void resetAfterClose();
    // The window's teardown: every reply still in flight is dropped.
    void deactivate();
};

} // namespace dadav::host
