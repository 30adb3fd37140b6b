// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>

namespace dadav {

// The workspace screen at one moment, as far as discarding its work goes.
struct CadDiscardSnapshot {
    bool shown = false;          // the screen is still mounted
    bool dirty = false;          // the page last reported unsaved work
    bool busy = false;           // the page last reported a running operation
    bool saveDialogOpen = false; // an export's Save dialog is open or its file still being written
    int viewGeneration = 0;      // moves whenever the web view is replaced
};

// Asks the one question before anything throws away work the workspace page may hold: one question
// at a time, never while a Save dialog is open, none for clean and quiet work, and a "discard" that
// comes back after its view was replaced counts for nothing.
class CadDiscardGuard final {
public:
    // Shows the question and answers the member's choice (true: discard).
    using Ask = std::function<QCoro::Task<bool>(bool busy)>;
    // Tells the member that a save is still open.
    using Blocked = std::function<void()>;
    using Snapshot = std::function<CadDiscardSnapshot()>;

    // True when the work may be discarded. A question while another is open answers false at once:
    // the second caller takes it as "not now" and tries again later. A failure answers false.
    [[nodiscard]] QCoro::Task<bool> confirm(Ask ask, Blocked blocked, Snapshot snapshot);
    [[nodiscard]] bool asking() const { return *m_asking; }

private:
    // Shared with a running question, which may outlive the screen that owns the guard.
    std::shared_ptr<bool> m_asking = std::make_shared<bool>(false);
};

} // namespace dadav
