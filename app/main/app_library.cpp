// SPDX-License-Identifier: GPL-3.0-or-later
// The app library's exported version; the entry points are in app_entry.cpp.
#include "main/app_version.h"

extern "C" __attribute__((visibility("default"))) const char* dadav_app_library_version() {
    return dadav::kAppVersion;
}
