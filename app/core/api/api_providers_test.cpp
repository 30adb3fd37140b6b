// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/api/api_providers.h"

#include "core/backend/session_providers.h"
#include "core/backend/session_store.h"
#include "core/backend/supabase_init.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_http_server.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedHttpServer;
using test::ScriptedResponse;

QByteArray storedSession(test::ManualClock& clock, const char* access) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(clock.nowUtc().sinceEpoch()).count();
    return dumpJson(Json{{"access_token", access},
                         {"token_type", "bearer"},
                         {"expires_in", 3600},
                         {"expires_at", now + 3600},
                         {"refresh_token", "refresh-1"},
                         {"user", {{"id", "u-1"}, {"is_anonymous", false}}}});
}

TEST(ApiClientProvider, EachRequestCarriesTheSessionOfThatMoment) {
    ScriptedHttpServer backend;
    ScriptedHttpServer site;
    site.on("GET", QStringLiteral("/api/me"), ScriptedResponse::json(200, R"({"ok":true})"));
    backend.on("POST", QStringLiteral("/auth/v1/logout"), ScriptedResponse::json(204, ""));
    test::ManualClock clock;
    auto store = std::make_shared<InMemorySessionStore>();
    store->put(QStringLiteral("sb-127-auth-token"), storedSession(clock, "access-1"));
    const auto client =
        runTask(initSupabase({.url = backend.url(), .anonKey = QStringLiteral("anon-key")}, store, clock));

    ProviderContainer container(
        {overrideWithValue(supabaseProvider, client),
         overrideWithValue(apiSiteUrlProvider, site.url().toString() + QStringLiteral("/api/"))});
    const auto api = container.read(apiClientProvider);
    EXPECT_EQ(api->baseUrl(), site.url());

    (void)runTask(
        ApiCall::json(*api, ApiClient::request("GET", QStringLiteral("/api/me"), {}, QStringLiteral("u-1"))));
    EXPECT_EQ(site.last().header("Authorization"), "Bearer access-1");

    // Signed out: no token is sent, and a call prepared for the member is refused before it leaves.
    runTask(client->auth().signOut());
    site.clearRequests();
    (void)runTask(ApiCall::json(*api, ApiClient::request("GET", QStringLiteral("/api/me"))));
    EXPECT_FALSE(site.last().hasHeader("Authorization"));
    EXPECT_THROW((void)runTask(ApiCall::json(
                     *api, ApiClient::request("GET", QStringLiteral("/api/me"), {}, QStringLiteral("u-1")))),
                 ApiAccountGuardException);
    EXPECT_EQ(site.requests().size(), 1);
}

} // namespace
} // namespace dadav
