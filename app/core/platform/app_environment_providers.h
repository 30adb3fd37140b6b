// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/prefs/preferences.h"
#include "core/state/provider.h"

#include <filesystem>
#include <functional>
#include <memory>

class QObject;

namespace dadav {

class ProviderContainer;

// What start-up puts in each window's container: the preferences store and the application-support
// folder. A read without that override throws StateError, so nothing writes to a made-up place.
extern const Provider<std::shared_ptr<Preferences>> preferencesProvider;
extern const Provider<std::filesystem::path> appSupportDirProvider;

// True on this edition: screens choose their desktop layout and input paths by it.
extern const Provider<bool> isDesktopProvider;

// Whether the window's first frame is out. The root view sets it false when it is made and true on
// the turn after its first frame; what that frame does not show (network reads, parts out of view)
// waits for it. True in a container without a root view, so that such a window waits for nothing.
extern const StateProvider<bool> firstFrameDrawnProvider;

// Runs `then` now when the window's first frame is out, else once when it is, while `owner` lives.
void afterFirstFrame(ProviderContainer& container, QObject* owner, std::function<void()> then);

} // namespace dadav
