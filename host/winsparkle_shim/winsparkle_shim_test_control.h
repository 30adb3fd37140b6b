// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test control of the update framework library, exported only by its test build
// (winsparkle_shim_testing): reads back what the host set and has the framework's thread call the
// host's callbacks in any order.
#include "host/winsparkle_shim/winsparkle_shim.h"

// The recorded text of a setting, or null when it was never set: "eddsa_public_key",
// "appcast_url", "company_name", "app_name", "app_version", "build_version", "check_interval",
// "registry_path", "automatic_check". Valid until the next call on this thread.
DADAV_WINSPARKLE_SHIM_API const char* winsparkle_shim_test_setting(const char* name);
// How often "init", "check_update_with_ui" or "cleanup" was called.
DADAV_WINSPARKLE_SHIM_API int winsparkle_shim_test_count(const char* call);
// Queues a call of "can_shutdown", "shutdown_request", "update_cancelled" or "update_dismissed" on
// the framework's thread, in order. A ticket above 0, or 0 when the thread does not run.
DADAV_WINSPARKLE_SHIM_API long winsparkle_shim_test_post(const char* callback);
// Waits up to `timeout_ms` for a ticket: the can-shutdown callback's answer, 0 for the others, -1
// when no callback of that kind is registered, -2 when it has not run in time.
DADAV_WINSPARKLE_SHIM_API int winsparkle_shim_test_wait(long ticket, int timeout_ms);
// Forgets every setting, callback and count (the thread must not run).
DADAV_WINSPARKLE_SHIM_API void winsparkle_shim_test_reset();
