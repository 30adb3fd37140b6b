// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/close_gate.h"

namespace dadav::host {

bool CloseGate::takeAnswer(std::uint64_t number, bool yes) {
    std::lock_guard lock(mutex);
    if (!active || !requestPending || answered || number != requestNumber)
        return false;
    answer = yes;
    answered = true;
    return true;
}

void CloseGate::forgetAnswer() {
    std::lock_guard lock(mutex);
    closeApproved = false;
    quitRequested = false;
    requestPending = false;
    answered = false;
}

void CloseGate::resetAfterClose() {
    std::lock_guard lock(mutex);
    if (!active || !closeApproved)
        return;
    closeApproved = false;
    quitRequested = false;
    requestPending = false;
    answered = false;
}

void CloseGate::deactivate() {
    std::lock_guard lock(mutex);
    active = false;
    requestPending = false;
    closeApproved = false;
    quitRequested = false;
    answered = false;
    ++requestNumber;
}

} // namespace dadav::host
