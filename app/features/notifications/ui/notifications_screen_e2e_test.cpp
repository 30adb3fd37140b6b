// SPDX-License-Identifier: GPL-3.0-or-later
// The page against the running local backend: the e-mail and text switch changes the member's row,
// and a failing answer puts the switch back with the page's message.
#include "features/notifications/ui/notifications_screen.h"

#include "core/state/provider_container.h"
#include "features/notifications/notifications_controller.h"
#include "features/profile/profile_providers.h"
#include "main/window_overrides.h"
#include "shared/snack_bar.h"
#include "shared/toggle_switch.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using Account = NotificationsState::Account;

// Drives the real page against the running backend and judges each change twice: by what the
// switch shows and by the member's row read back. SetUp signs in a member and shows the page once
// the account part is ready. Each test then clicks, waits until the change has settled, and
// compares the two. The failure case makes one request fail to prove that screen and row still
// agree afterwards.
const QString kSwitch = QStringLiteral("notifications_channel_switch");

class NotificationsScreenE2eTest : public test::WidgetTest {
protected:
    // A missing backend fails the test instead of skipping it, so a run without one can't pass
    // unnoticed.
    void SetUp() override {
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        client = members.signIn("notify");
        container = test::devstackWindow(client, dir).container();
        page = &show(std::make_unique<NotificationsScreen>(*container));
        // Both waits are needed: the controller can be ready before the page has drawn the switch
        // that the tests click.
        ASSERT_TRUE(waitFor([&] { return page->controller().state().account == Account::Ready; }));
        ASSERT_TRUE(waitFor([&] { return find(kSwitch).isVisible(); }));
    }

    // The member's own row as the backend has it now, read afresh.
    [[nodiscard]] bool storedChoice() {
        // Reads through the profile repository and not the controller, whose state already holds
        // the new choice before the server has answered.
        const auto row = test::runTask(container->read(profileRepositoryProvider)->me());
        EXPECT_TRUE(row);
        return row && row->notifEmail();
    }
    // The controller must be idle and the switch drawn as enabled; checking one alone could catch
    // the page between the two.
    [[nodiscard]] bool settled() const {
        return !page->controller().state().channelBusy && find(kSwitch).isEnabled();
    }

    test::DevstackMembers members;
    TempDir dir;
    std::shared_ptr<BackendClient> client;
    std::unique_ptr<ProviderContainer> container;
    NotificationsScreen* page = nullptr;
};

TEST_F(NotificationsScreenE2eTest, TheSwitchChangesTheMembersRow) {
    auto& toggle = find<ToggleSwitch>(kSwitch);
    ASSERT_TRUE(toggle.isChecked()) << "a new member's row has the alerts on";

    // The switch moves at once, before the answer, and must still be off after it.
    click(kSwitch);
    EXPECT_FALSE(toggle.isChecked());
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_FALSE(storedChoice());

    // Switching back shows that the first change left the page able to send another.
    click(kSwitch);
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_TRUE(storedChoice());
}

TEST_F(NotificationsScreenE2eTest, AServerFailurePutsTheSwitchBackWithTheMessage) {
    auto& toggle = find<ToggleSwitch>(kSwitch);
    ASSERT_TRUE(toggle.isChecked());
    // The failure is armed before the click, since the click itself sends the PATCH.
    members.failNext(*client, "PATCH", QStringLiteral("/api/settings/notifications"), 500);

    click(kSwitch);
    EXPECT_FALSE(toggle.isEnabled()) << "no second change while the first is under way";
    // Settling also covers the failed case: the switch is usable again only once the attempt is
    // over, so the checks below see the restored position and not the optimistic one.
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    EXPECT_TRUE(toggle.isChecked());
    const SnackBarHost* snacks = SnackBarHost::find(page);
    ASSERT_NE(snacks, nullptr);
    EXPECT_EQ(snacks->currentText(),
              QStringLiteral("Couldn't update that notification setting. Please try again."));
    EXPECT_TRUE(storedChoice()) << "the row keeps the member's earlier choice";
}

} // namespace
} // namespace dadav
