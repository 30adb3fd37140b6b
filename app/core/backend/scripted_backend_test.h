// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test fixture: a backend client talking to a scripted loopback server, on a manual clock.

#include "core/backend/backend_client.h"
#include "core/backend/session_store.h"
#include "testing/manual_clock.h"
#include "testing/scripted_http_server.h"

#include <gtest/gtest.h>

namespace dadav {

class ScriptedBackendTest : public ::testing::Test {
protected:
    BackendConfig config() {
        BackendConfig c;
        c.url = server.url();
        c.anonKey = QStringLiteral("anon-key");
        c.autoRefreshToken = false;
        return c;
    }

    test::ScriptedHttpServer server;
    InMemorySessionStore store;
    test::ManualClock clock;
    BackendClient backend{config(), store, clock};
};

} // namespace dadav
