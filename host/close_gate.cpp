// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/close_gate.h"

namespace dadav::host {

namespace {

// No question open, none answered, no close approved; the caller holds the gate's lock.
void clearQuestion(CloseGate& gate) {
    gate.closeApproved = false;
    gate.quitRequested = false;
    gate.requestPending = false;
    gate.answered = false;
}

} // namespace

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
    clearQuestion(*this);
}

void CloseGate::resetAfterClose() {
    std::lock_guard lock(mutex);
    if (!active || !closeApproved)
        return;
    clearQuestion(*this);
}

void CloseGate::deactivate() {
    std::lock_guard lock(mutex);
    active = false;
    clearQuestion(*this);
    ++requestNumber;
}

} // namespace dadav::host
