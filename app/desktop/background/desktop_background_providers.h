// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The app's side of background mode, launch at login and updates, as the window's providers.

#include "core/state/provider.h"
#include "desktop/background/desktop_background_client.h"

#include <QString>

#include <memory>
#include <variant>

namespace dadav {

// The host's "app.dadav/desktop_background" channel on this window's messenger.
extern const Provider<std::shared_ptr<DesktopBackgroundClient>> desktopBackgroundClientProvider;

// Whether the host keeps running after its main window closes ("getEnabled"); an empty answer is
// false. Kept alive; waits as long as the host takes.
extern const FutureProvider<bool> desktopBackgroundEnabledProvider;

// The launch-at-login state ("getLaunchAtLogin"): "enabled", "registered", "requiresApproval",
// "disabled" or "unavailable" (also for an empty answer). An error after 15 seconds or on a failed
// call. Dropped when nothing watches it, so a new watcher asks the host again.
extern const FutureProvider<QString> desktopLaunchAtLoginProvider;

// How this installation updates ("getUpdateStatus"): "direct", "appInstaller", "store", "manual" or
// another text ("unavailable" for an empty answer). An error after 15 seconds or on a failed call.
// Dropped when nothing watches it.
extern const FutureProvider<QString> desktopWindowsUpdateProvider;

// Whether the main window is shown: true once (the host has no visibility events for the app).
extern const StreamProvider<bool> desktopMainWindowVisibleProvider;

// The background refresh: while background mode is on and a member is signed in, re-reads the
// feeds of backgroundRefreshTargetsProvider at once and then every 60 seconds. Has no value; the root
// view watches it for as long as the app runs, which is what keeps it going.
extern const Provider<std::monostate> desktopBackgroundRefreshProvider;

} // namespace dadav
