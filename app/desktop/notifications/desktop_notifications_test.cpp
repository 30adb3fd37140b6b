// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/notifications/desktop_notifications.h"

#include "core/prefs/preferences.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

struct Window {
    explicit Window(bool permission, QString member = test::kScriptedMember)
        : backend({.member = std::move(member)})
        , container(test::windowContainer(backend, dir)
                        .preferences(preferences)
                        .with(overrideWithValue(desktopAlertPermissionProvider, permission))
                        .container())
        , alerts(container->read(desktopNotificationsProvider)) {}

    [[nodiscard]] std::optional<bool> stored() const {
        return preferences->getBool(desktopAlertsPreferenceKey(test::kScriptedMember));
    }

    TempDir dir;
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    test::ScriptedBackend backend;
    std::unique_ptr<ProviderContainer> container;
    std::shared_ptr<DesktopNotifications> alerts;
};

TEST(DesktopNotifications, OnOnlyWithTheMembersChoiceAndTheSystemsPermission) {
    Window granted(true);
    EXPECT_FALSE(runTask(granted.alerts->isEnabledFor(test::kScriptedMember))) << "nothing chosen yet";
    EXPECT_TRUE(runTask(granted.alerts->enable()));
    EXPECT_EQ(granted.stored(), true);
    EXPECT_TRUE(runTask(granted.alerts->isEnabledFor(test::kScriptedMember)));
    EXPECT_FALSE(runTask(granted.alerts->isEnabledFor(QStringLiteral("someone-else"))))
        << "the choice is the member's own";
    runTask(granted.alerts->disable());
    EXPECT_EQ(granted.stored(), false);
    EXPECT_FALSE(runTask(granted.alerts->isEnabledFor(test::kScriptedMember)));

    Window refused(false);
    refused.preferences->setBool(desktopAlertsPreferenceKey(test::kScriptedMember), true);
    EXPECT_FALSE(runTask(refused.alerts->isEnabledFor(test::kScriptedMember)))
        << "a choice the system no longer allows reads as off";
    refused.preferences->remove(desktopAlertsPreferenceKey(test::kScriptedMember));
    EXPECT_FALSE(runTask(refused.alerts->enable()));
    EXPECT_EQ(refused.stored(), std::nullopt);
}

TEST(DesktopNotifications, EnablingFailsQuietlyWhenSignedOutOrWhenTheChoiceCannotBeStored) {
    Window signedOut(true, QString());
    EXPECT_FALSE(runTask(signedOut.alerts->enable()));
    EXPECT_TRUE(signedOut.preferences->keys().isEmpty());

    Window fullDisk(true);
    fullDisk.preferences->setFailWrites(true);
    EXPECT_FALSE(runTask(fullDisk.alerts->enable()));
    EXPECT_THROW(runTask(fullDisk.alerts->disable()), PreferencesWriteError)
        << "turning off tells the page that the choice was not kept";
}

} // namespace
} // namespace dadav
