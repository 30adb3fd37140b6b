// SPDX-License-Identifier: GPL-3.0-or-later
// The start-screen setting over a scripted auth service: a failed load with its retry, then a save.
#include "features/profile/ui/home_screen_setting.h"

#include "core/json/json.h"
#include "features/profile/home_screen_editor.h"
#include "testing/gallery.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

// Drives the start-screen setting through one whole member story against scripted HTTP replies:
// the load fails, the retry brings the editor, and a new choice is saved. The fixture builds a
// container over the scripted backend, and the test puts each reply in place before the step that
// asks for it. Progress is seen through object names and visibility, with a wait after every step
// that needs an answer from the server.
const QString kAuthUser = QStringLiteral("/auth/v1/user");

// Builds the user reply with the choice nested under user_metadata: "friends" gives {"id": ...,
// "user_metadata": {"preferred_home": "friends"}}.
QByteArray userWithHome(const char* home) {
    return QByteArray::fromStdString(Json{
        {"id", test::kScriptedMember.toStdString()},
        {"user_metadata",
         Json{{"preferred_home", home}}}}.dump());
}

class HomeScreenSettingTest : public test::WidgetTest {
protected:
    // Declaration order matters: the container is built from dir and backend, so both must come
    // first, and being last it is also destroyed before them.
    TempDir dir;
    test::ScriptedBackend backend;
    std::unique_ptr<ProviderContainer> container = test::windowContainer(backend, dir).container();
};

TEST_F(HomeScreenSettingTest, AFailedLoadOffersRetryAndTheEditorSavesTheChoice) {
    backend.server.onceThen("GET", kAuthUser, test::ScriptedResponse::json(500, QByteArrayLiteral("{}")));
    auto& setting = show(std::make_unique<HomeScreenSetting>(*container));
    // Looks the widget up afresh on each poll, as the content changes with the state; a widget
    // that does not exist yet counts as not shown.
    const auto shown = [&](const char* key) {
        const auto* widget = root().findChild<QWidget*>(QString::fromLatin1(key));
        return widget && widget->isVisible();
    };
    ASSERT_TRUE(waitFor([&] { return shown("home_screen_retry"); }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("home_screen_load_error")).text(),
              QStringLiteral("We couldn't load your saved home screen."));

    backend.server.onceThen("GET", kAuthUser, test::ScriptedResponse::json(200, userWithHome("friends")));
    click(QStringLiteral("home_screen_retry"));
    ASSERT_TRUE(waitFor([&] { return shown("home_screen_choice") && shown("home_screen_save"); }));
    auto& choice = find<QComboBox>(QStringLiteral("home_screen_choice"));
    EXPECT_EQ(choice.currentData().toString(), QStringLiteral("friends"));
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("home_screen_save")).isEnabled()) << "nothing changed";

    choice.setCurrentIndex(choice.findData(QStringLiteral("community")));
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the test emits it by hand.
    Q_EMIT choice.activated(choice.currentIndex());
    backend.server.onceThen("PUT", kAuthUser, test::ScriptedResponse::json(200, userWithHome("community")));
    click(QStringLiteral("home_screen_save"));
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("home_screen_saved")).isVisible(); }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("home_screen_saved")).text(), kHomeScreenSavedText);
    // The saved choice is now the selected one, so there is again nothing to save.
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("home_screen_save")).isEnabled());
    EXPECT_TRUE(test::renderGalleryShot(setting, QStringLiteral("profile_home_screen_setting")));
}

} // namespace
} // namespace dadav
