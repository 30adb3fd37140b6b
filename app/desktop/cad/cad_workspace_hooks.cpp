// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/cad/cad_workspace_hooks.h"

namespace dadav {

const Provider<std::shared_ptr<CadWorkspaceHooks>>
    cadWorkspaceHooksProvider([](Ref&) { return std::make_shared<CadWorkspaceHooks>(); },
                              {.name = "cadWorkspaceHooksProvider"});

} // namespace dadav
