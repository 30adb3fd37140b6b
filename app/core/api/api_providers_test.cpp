// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/api/api_providers.h"

#include "core/backend/auth_client.h"
#include "main/window_overrides.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedHttpServer;
using test::ScriptedResponse;

// Follows one API client, built through the provider container, from signed in to signed out. The
// client is read once and never rebuilt, so the change in its headers must come from reading the
// session anew at each request. Two scripted servers take part: the backend for signing out and
// the site for API calls.
TEST(ApiClientProvider, EachRequestCarriesTheSessionOfThatMoment) {
    test::ScriptedBackend backend({.member = QStringLiteral("u-1")});
    ScriptedHttpServer site;
    site.on("GET", QStringLiteral("/api/me"), ScriptedResponse::json(200, R"({"ok":true})"));
    backend.server.on("POST", QStringLiteral("/auth/v1/logout"), ScriptedResponse::json(204, ""));
    const auto& client = backend.client;

    const auto container = WindowOverrides()
                               .backend(client)
                               .apiSiteUrl(site.url().toString() + QStringLiteral("/api/"))
                               .container();
    // The site was configured with "/api/" at its end; the base address must come out without it.
    const auto api = container->read(apiClientProvider);
    EXPECT_EQ(api->baseUrl(), site.url());

    (void)runTask(
        ApiCall::json(*api, ApiClient::request("GET", QStringLiteral("/api/me"), {}, QStringLiteral("u-1"))));
    EXPECT_EQ(site.last().header("Authorization"), "Bearer access-1");

    // Signed out: no token is sent, and a call prepared for the member is refused before it leaves.
    runTask(client->auth().signOut());
    // Forgets the signed-in request, so the final count covers only what follows sign-out: one
    // plain call, and nothing from the refused one.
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
