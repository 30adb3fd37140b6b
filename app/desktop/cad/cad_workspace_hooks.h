// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"
#include "desktop/files/desktop_file.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace dadav {

// What the open sketch-to-CAD screen offers the window's frame. The screen sets each hook while it
// lives (the import once its workspace page is ready) and clears it when it goes; an empty hook
// means there is no such screen, and the frame acts as without one.
struct CadWorkspaceHooks {
    // Takes files dropped on the workspace's route.
    std::function<QCoro::Task<void>(std::vector<DesktopFile>)> cadWorkspaceImport;
    // Asks whether unsaved work may be discarded; `question` titles the dialog.
    std::function<QCoro::Task<bool>(QString question)> cadWorkspaceConfirmDiscard;
};

// The window's hooks (one object per container).
extern const Provider<std::shared_ptr<CadWorkspaceHooks>> cadWorkspaceHooksProvider;

} // namespace dadav
