// SPDX-License-Identifier: GPL-3.0-or-later
// The app library's exported surface. The entry points that the engine runs are added with the engine.

extern "C" __attribute__((visibility("default"))) const char* dadav_app_library_version() {
    return "1.0.172+222";
}
