// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/profile_providers.h"

#include "core/api/api_exception.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::awaited;
using test::runTask;
using test::ScriptedResponse;

const QString kProfiles = QStringLiteral("/rest/v1/profiles");
const QString kChannels = QStringLiteral("/api/settings/notifications");

struct Window {
    explicit Window(QString member = test::kScriptedMember)
        : backend({.member = std::move(member)})
        , container(test::windowContainer(backend, dir).apiSiteUrl(site.url().toString()).container()) {}

    TempDir dir;
    test::ScriptedBackend backend;
    test::ScriptedHttpServer site;
    std::unique_ptr<ProviderContainer> container;
};

TEST(ProfileRepository, ChannelChoiceIsSentForTheMemberAndTheRowIsReadAgain) {
    Window w;
    w.backend.server.onceThen("GET", kProfiles,
                              ScriptedResponse::json(200, R"({"id":"m","notif_email":true})"));
    w.backend.server.on("GET", kProfiles, ScriptedResponse::json(200, R"({"id":"m","notif_email":false})"));
    w.site.on("PATCH", kChannels, ScriptedResponse::json(200, R"({"ok":true,"notif_email":false})"));

    EXPECT_EQ(runTask(awaited(w.container->future(meProvider))),
              (Me{.id = QStringLiteral("m"), .notifEmail = true}));
    EXPECT_EQ(w.backend.server.last().decodedQuery(),
              QStringLiteral("select=id,notif_email&id=eq.") + test::kScriptedMember);

    runTask(w.container->read(profileRepositoryProvider)->setNotificationChannels(false));
    EXPECT_EQ(w.site.last().method, "PATCH");
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"notif_email":false})"));
    EXPECT_EQ(w.site.last().header("Authorization"), "Bearer access-1");
    EXPECT_EQ(runTask(awaited(w.container->future(meProvider))),
              (Me{.id = QStringLiteral("m"), .notifEmail = false}))
        << "the row is read again after the server took the choice";
}

TEST(ProfileRepository, RefusedChoiceFailsWithTheServersWordsAndSignedOutSendsNothing) {
    Window w;
    w.site.on("PATCH", kChannels,
              ScriptedResponse::json(400, R"({"error":"invalid_request","message":"No."})"));
    try {
        runTask(w.container->read(profileRepositoryProvider)->setNotificationChannels(true));
        ADD_FAILURE() << "a refusal fails";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 400);
        EXPECT_EQ(e.error(), QStringLiteral("invalid_request"));
    }

    Window signedOut{QString()};
    EXPECT_EQ(runTask(awaited(signedOut.container->future(meProvider))), std::nullopt);
    EXPECT_THROW(runTask(signedOut.container->read(profileRepositoryProvider)->setNotificationChannels(true)),
                 ApiAccountGuardException);
    EXPECT_TRUE(signedOut.backend.server.requests().isEmpty());
    EXPECT_TRUE(signedOut.site.requests().isEmpty());
}

} // namespace
} // namespace dadav
