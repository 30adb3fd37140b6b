// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/engine_handle.h"

// The app library's entry points, looked up by these names in data/app.so. An entry point builds
// one app instance over `engine`, sets its root widget and returns 0; anything else means it could
// not start. The handle outlives the instance.
#define DADAV_ENTRY_EXPORT extern "C" __attribute__((visibility("default")))

namespace dadav::engine {

using EntryPointFunction = int (*)(EngineHandle* engine);
// Optional: work for the library that needs the application object but no window, run once per
// process on a thread other than the window's, while the host makes its first window. Nothing
// there may wait for the window's thread. An engine may start while it still runs.
using PrepareFunction = void (*)();
// Optional: work for the library that needs no Qt object, run once per process on the same thread
// as soon as the library is loaded, before the application object exists (and whether or not it
// ever does). Nothing there may make a QObject or ask for the application.
using PrepareAheadFunction = void (*)();

inline constexpr const char* kMainEntrySymbol = "dadav_entry_main";
inline constexpr const char* kPresentationEntrySymbol = "dadav_entry_desktopPresentationMain";
inline constexpr const char* kPrepareSymbol = "dadav_entry_prepare";
inline constexpr const char* kPrepareAheadSymbol = "dadav_entry_prepareAhead";

// The exported symbol for an entry point name ("" and "main" are the default entry point), or
// nullptr for a name the app does not export.
[[nodiscard]] inline const char* entrySymbolFor(const QString& entryPoint) {
    if (entryPoint.isEmpty() || entryPoint == QLatin1String("main"))
        return kMainEntrySymbol;
    if (entryPoint == QLatin1String("desktopPresentationMain"))
        return kPresentationEntrySymbol;
    return nullptr;
}

} // namespace dadav::engine
