// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window's one router, as every screen reads it. The app's route table is not known here: the
// window's container binds this provider to it (app/routes, `appRouterOverride()`), so that a
// feature reads its router without depending on the table that holds every feature.

#include "core/router/router.h"
#include "core/state/provider.h"

#include <memory>

namespace dadav {

// A container that binds no router throws on reading it; screens that can show themselves without
// one read it with `readOr`.
extern const Provider<std::shared_ptr<Router>> routerProvider;

} // namespace dadav
