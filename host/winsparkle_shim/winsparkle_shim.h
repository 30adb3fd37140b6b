// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The update framework's entry points as the host calls them, served by a library of our own that
// records the settings and runs the callbacks' thread. It never downloads and never installs.
#include <cstdint>

#if defined(DADAV_WINSPARKLE_SHIM_BUILD)
#define DADAV_WINSPARKLE_SHIM_API extern "C" __attribute__((visibility("default")))
#else
#define DADAV_WINSPARKLE_SHIM_API extern "C"
#endif

using win_sparkle_can_shutdown_callback_t = int (*)();
using win_sparkle_shutdown_request_callback_t = void (*)();
using win_sparkle_update_cancelled_callback_t = void (*)();
using win_sparkle_update_dismissed_callback_t = void (*)();

// 1 when the key (base64 of 32 bytes) is taken, 0 when it is refused.
DADAV_WINSPARKLE_SHIM_API int win_sparkle_set_eddsa_public_key(const char* pubkey);
DADAV_WINSPARKLE_SHIM_API void win_sparkle_set_appcast_url(const char* url);
DADAV_WINSPARKLE_SHIM_API void win_sparkle_set_app_details(const char16_t* company_name,
                                                           const char16_t* app_name,
                                                           const char16_t* app_version);
DADAV_WINSPARKLE_SHIM_API void win_sparkle_set_app_build_version(const char16_t* build);
DADAV_WINSPARKLE_SHIM_API void win_sparkle_set_update_check_interval(int interval);
DADAV_WINSPARKLE_SHIM_API void
win_sparkle_set_can_shutdown_callback(win_sparkle_can_shutdown_callback_t callback);
DADAV_WINSPARKLE_SHIM_API void
win_sparkle_set_shutdown_request_callback(win_sparkle_shutdown_request_callback_t callback);
DADAV_WINSPARKLE_SHIM_API void win_sparkle_set_registry_path(const char* path);
DADAV_WINSPARKLE_SHIM_API void win_sparkle_set_automatic_check_for_updates(int state);
DADAV_WINSPARKLE_SHIM_API void
win_sparkle_set_update_cancelled_callback(win_sparkle_update_cancelled_callback_t callback);
DADAV_WINSPARKLE_SHIM_API void
win_sparkle_set_update_dismissed_callback(win_sparkle_update_dismissed_callback_t callback);
// Starts the framework's thread, on which every callback runs.
DADAV_WINSPARKLE_SHIM_API void win_sparkle_init();
// Records the request; this build offers no updates of its own.
DADAV_WINSPARKLE_SHIM_API void win_sparkle_check_update_with_ui();
// Stops and joins the framework's thread.
DADAV_WINSPARKLE_SHIM_API void win_sparkle_cleanup();
