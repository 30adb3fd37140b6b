// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/cad/cad_discard_guard.h"

#include "core/errors/ui_error_log.h"

namespace dadav {

// Decides whether work may be discarded by comparing a snapshot taken before the question with one
// taken after it. The asking flag is set before the first suspension and cleared after success and
// failure alike, so a call in between gets false.
QCoro::Task<bool> CadDiscardGuard::confirm(Ask ask, Blocked blocked, Snapshot snapshot) {
    if (*m_asking)
        co_return false;
    // The coroutine holds its own reference because the guard may be destroyed during the wait;
    // nothing after this touches a member.
    const std::shared_ptr<bool> asking = m_asking;
    *asking = true;
    bool answer = false;
    try {
        const CadDiscardSnapshot before = snapshot();
        if (!before.shown) {
            answer = false;
        } else if (before.saveDialogOpen) {
            blocked();
        } else if (!before.dirty && !before.busy) {
            answer = true;
        } else if (co_await ask(before.busy)) {
            // The screen may have changed during the wait: a view that went from generation 3 to 4
            // turns a "discard" into false.
            const CadDiscardSnapshot after = snapshot();
            answer = after.shown && after.viewGeneration == before.viewGeneration && !after.saveDialogOpen;
        }
    } catch (...) {
        logUiError(QStringLiteral("CAD discard question failed"), std::current_exception());
        answer = false;
    }
    *asking = false;
    co_return answer;
}

} // namespace dadav
