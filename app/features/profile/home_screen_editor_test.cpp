// SPDX-License-Identifier: GPL-3.0-or-later
// The start-screen editor over a scripted auth service: a save that works, and one that fails.
#include "features/profile/home_screen_editor.h"

#include "core/json/json.h"
#include "features/profile/home_preference.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

// Runs the editor with a real repository over a scripted auth service, so a save passes through
// the key rules and the request code as well. The fixture starts with "community" as both the
// session's home and the editor's stored key. One test lets the save succeed, the other makes
// requests fail.
const QString kAuthUserPath = QStringLiteral("/auth/v1/user");

class HomeScreenEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend.storeSession({.user = Json{{"user_metadata", Json{{"preferred_home", "community"}}}}});
        runTask(backend.client->auth().initialize());
    }

    // Initialization is left to SetUp, which must store the session first. The repository and the
    // editor are declared after the backend because each is built from the member before it.
    test::ScriptedBackend backend{{.initialize = false}};
    std::shared_ptr<HomePreferenceRepository> repository =
        std::make_shared<HomePreferenceRepository>(backend.client);
    // The editor does not read the stored key itself, so the fixture passes the same one the
    // session holds.
    HomeScreenEditorController editor{repository, QStringLiteral("community")};
};

TEST_F(HomeScreenEditorTest, ASavedChoiceBecomesTheStoredOneWithTheNote) {
    EXPECT_FALSE(editor.canSave(true)) << "nothing changed yet";
    editor.choose(QStringLiteral("friends"));
    EXPECT_TRUE(editor.canSave(true));
    EXPECT_FALSE(editor.canSave(false)) << "offline";
    EXPECT_FALSE(editor.canChoose(false));

    backend.server.on(
        "PUT", kAuthUserPath,
        test::ScriptedResponse::json(
            200, QByteArray::fromStdString(Json{{"id", test::kScriptedMember.toStdString()},
                                                {"user_metadata", Json{{"preferred_home", "friends"}}}}
                                               .dump())));
    runTask(editor.save());
    EXPECT_EQ(editor.saved(), QStringLiteral("friends"));
    EXPECT_TRUE(editor.savedNote());
    EXPECT_FALSE(editor.saving());
    // The shown and stored keys are equal again after the save, so there is nothing to send.
    EXPECT_FALSE(editor.canSave(true));

    editor.choose(QStringLiteral("Vault?")); // anything outside the table reads as the vault
    EXPECT_EQ(editor.value(), QStringLiteral("vault"));
    EXPECT_FALSE(editor.savedNote()) << "a new choice clears the note";
}

TEST_F(HomeScreenEditorTest, AFailedSaveShowsTheStoredChoiceAgainWithTheText) {
    editor.choose(QStringLiteral("carry-feed"));
    // Fails the request itself, so save takes its error path and "carry-feed" gives way to
    // "community".
    backend.faults.failRequests(true);
    runTask(editor.save());
    EXPECT_EQ(editor.value(), QStringLiteral("community"));
    EXPECT_EQ(editor.saved(), QStringLiteral("community"));
    EXPECT_EQ(editor.error(), kHomeScreenSaveFailedText);
    EXPECT_FALSE(editor.savedNote());
    EXPECT_FALSE(editor.saving());

    editor.choose(QStringLiteral("friends"));
    EXPECT_EQ(editor.error(), std::nullopt) << "choosing again clears the error";
}

} // namespace
} // namespace dadav
