// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lock/biometric_setting_tile.h"

#include "shared/snack_bar.h"
#include "shared/toggle_switch.h"
#include "shell/lock/biometric_lock_test_support.h"
#include "testing/gallery.h"
#include "testing/scripted_system_bus.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace dadav {
namespace {

using enum HapticFeedback;

// Clicks the settings tile's switch in a shown window and checks what the member sees, what is
// stored and what is played. Most of the work runs against the fake authentication in LockWindow,
// whose prompts the test answers by hand; one test puts the desktop's authentication over a
// scripted system bus in its place. Since toggle() is a coroutine, the tests wait for an open
// prompt or for busy to clear before they check the outcome. The stored preference and the switch
// are checked separately, as either could change without the other.
const QString kSwitch = QStringLiteral("biometric_lock_switch");
const QString kSubtitle = QStringLiteral("biometric_setting_subtitle");
const QString kIdleSubtitle = QStringLiteral("Require your password or fingerprint to open DADAV.");

class BiometricSettingTileTest : public test::WidgetTest {
protected:
    // The tile alone in a window of the app's size, as the settings screen will place it.
    BiometricSettingTile& showTile(test::LockWindow& window) {
        auto page = std::make_unique<QWidget>();
        page->setAutoFillBackground(true);
        page->resize(test::kGalleryWidth, test::kGalleryHeight);
        auto* layout = new QVBoxLayout(page.get());
        layout->setContentsMargins(24, 24, 24, 24);
        // The page owns the tile as its child, so the returned reference is good for as long as
        // the shown page lives.
        auto* tile = new BiometricSettingTile(*window.container, page.get());
        tile->setMaximumWidth(640);
        layout->addWidget(tile);
        layout->addStretch();
        QWidget& shown = show(std::move(page));
        EXPECT_TRUE(waitFor([&] { return shown.isVisible() && tile->isVisible(); }));
        return *tile;
    }
    [[nodiscard]] ToggleSwitch& lockSwitch() const { return find<ToggleSwitch>(kSwitch); }
    [[nodiscard]] QString subtitle() const { return find<QLabel>(kSubtitle).text(); }
    [[nodiscard]] QString snackText() const {
        // A missing host and a hidden message both read as an empty string, so tests can compare
        // the text without looking for the host.
        SnackBarHost* host = SnackBarHost::find(&root());
        return host && host->isShowing() ? host->currentText() : QString();
    }
    // Reads the store itself and not the provider, so a state that was changed but not written
    // shows up; an absent preference counts as off.
    static bool storedOn(test::LockWindow& window) {
        return window.preferences->getBool(kBiometricLockPreference).value_or(false);
    }
};

TEST_F(BiometricSettingTileTest, TurningOnConfirmsTheMemberFirst) {
    test::LockWindow window(false);
    BiometricSettingTile& tile = showTile(window);
    EXPECT_FALSE(lockSwitch().isChecked());
    EXPECT_EQ(lockSwitch().accessibleName(), QStringLiteral("App Lock"));
    EXPECT_TRUE(test::renderGalleryShot(root(), QStringLiteral("lock_setting_tile_off")));

    click(kSwitch);
    ASSERT_TRUE(waitFor([&] { return window.platform->openPrompts() == 1; }));
    EXPECT_EQ(window.platform->reasons(), QStringList{kEnableLockReason});
    EXPECT_TRUE(tile.isBusy());
    EXPECT_FALSE(lockSwitch().isEnabled());
    EXPECT_EQ(subtitle(), QStringLiteral("Confirming…"));
    EXPECT_TRUE(test::renderGalleryShot(root(), QStringLiteral("lock_setting_tile_confirming")));

    window.answer(true);
    ASSERT_TRUE(waitFor([&] { return !tile.isBusy(); }));
    EXPECT_TRUE(storedOn(window));
    EXPECT_TRUE(lockSwitch().isChecked());
    EXPECT_TRUE(lockSwitch().isEnabled());
    EXPECT_EQ(subtitle(), kIdleSubtitle);
    // The whole list is compared: one medium impact, with no selection click or error impact
    // beside it.
    EXPECT_EQ(window.haptics->feedbacks(), std::vector{MediumImpact});
}

TEST_F(BiometricSettingTileTest, ADeviceThatCannotConfirmSaysSoAndStaysOff) {
    // In the second round the support check fails instead of answering. BiometricService turns
    // that into false, so the tile must behave the same in both.
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "the support check failed" : "not supported");
        test::LockWindow window(false);
        window.platform->setSupported(false);
        window.platform->setSupportFailing(failing);
        BiometricSettingTile& tile = showTile(window);
        click(kSwitch);
        ASSERT_TRUE(waitFor([&] { return !tile.isBusy(); }));
        ASSERT_TRUE(waitFor([&] { return !snackText().isEmpty(); }));
        EXPECT_EQ(snackText(), kBiometricUnavailableMessage);
        EXPECT_FALSE(lockSwitch().isChecked());
        EXPECT_FALSE(storedOn(window));
        // The support check comes before the prompt, so a device that fails it must not show one.
        EXPECT_EQ(window.platform->promptCount(), 0);
        ASSERT_FALSE(window.haptics->feedbacks().empty());
        // Only the first impact is checked: the error haptic runs on after it, and this window's
        // clock is a manual one.
        EXPECT_EQ(window.haptics->feedbacks().front(), HeavyImpact);
    }
}

// The desktop's own authentication behind the tile, over a scripted system bus: the session's
// password prompt or an enrolled finger turns the lock on; with neither the tile says so.
TEST_F(BiometricSettingTileTest, OnThisDesktopThePasswordPromptOrAFingerTurnsItOn) {
    // `polkit` and `fingerprint` decide whether each service is on the bus at all; `check` and
    // `prompt` are the authority's scripted results, and `on` is whether the lock should end up
    // on.
    struct Case {
        const char* name;
        bool polkit;
        test::PolkitResult check;
        test::PolkitResult prompt;
        bool fingerprint;
        bool on;
    };
    // In the first case the check asks for a challenge and the prompt authorises, so no finger is
    // needed. In the second both results say the action isn't registered, and the fingerprint
    // service decides. In the third neither service is on the bus, so the lock stays off.
    const std::vector<Case> cases = {
        {"password given to the agent", true, test::kPolkitChallenge, {.authorized = true}, false, true},
        {"no policy installed, a finger matched", true, test::kPolkitNotRegistered,
         test::kPolkitNotRegistered, true, true},
        {"neither", false, {}, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedSystemBus desktop;
        if (!desktop.isUp())
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup installs it)";
        desktop.authority.check = c.check;
        desktop.authority.prompt = c.prompt;
        if (c.polkit)
            ASSERT_TRUE(desktop.serveAuthority());
        if (c.fingerprint)
            ASSERT_TRUE(desktop.serveFprint());
        // The third argument replaces the fake in the container, so window.platform sees no
        // prompts here and the test checks the bus instead.
        test::LockWindow window(false, true,
                                std::make_shared<DesktopLocalAuthentication>(desktop.app, Clock::system()));
        BiometricSettingTile& tile = showTile(window);
        click(kSwitch);
        // The failing case also waits for its message; a successful one has none to wait for.
        ASSERT_TRUE(waitFor([&] { return !tile.isBusy() && (c.on || !snackText().isEmpty()); }));
        EXPECT_EQ(storedOn(window), c.on);
        EXPECT_EQ(lockSwitch().isChecked(), c.on);
        EXPECT_EQ(snackText(), c.on ? QString() : kBiometricUnavailableMessage);
        // Whatever the authority was asked must concern the unlock action; with no authority
        // served, the list has nothing to check.
        for (const test::PolkitCall& call : desktop.authority.calls)
            EXPECT_EQ(call.action, kUnlockAction);
    }
}

TEST_F(BiometricSettingTileTest, ARefusalLeavesItOffWithoutAMessage) {
    test::LockWindow window(false);
    BiometricSettingTile& tile = showTile(window);
    click(kSwitch);
    ASSERT_TRUE(waitFor([&] { return window.platform->openPrompts() == 1; }));
    window.answer(false);
    ASSERT_TRUE(waitFor([&] { return !tile.isBusy(); }));
    EXPECT_FALSE(lockSwitch().isChecked());
    EXPECT_FALSE(storedOn(window));
    // Support was confirmed before the prompt opened, so the message about a device that isn't set
    // up must not appear.
    EXPECT_TRUE(snackText().isEmpty());
    ASSERT_FALSE(window.haptics->feedbacks().empty());
    EXPECT_EQ(window.haptics->feedbacks().front(), HeavyImpact);
}

TEST_F(BiometricSettingTileTest, TurningOffNeverAsks) {
    test::LockWindow window(true);
    BiometricSettingTile& tile = showTile(window);
    EXPECT_TRUE(lockSwitch().isChecked());
    EXPECT_TRUE(test::renderGalleryShot(root(), QStringLiteral("lock_setting_tile_on")));
    click(kSwitch);
    ASSERT_TRUE(waitFor([&] { return !tile.isBusy() && !lockSwitch().isChecked(); }));
    EXPECT_FALSE(storedOn(window));
    EXPECT_EQ(window.platform->promptCount(), 0);
    // Turning off plays the selection click alone and, with no prompt to answer, needs no step
    // between the click and the wait.
    EXPECT_EQ(window.haptics->feedbacks(), std::vector{SelectionClick});
}

TEST_F(BiometricSettingTileTest, AFailedWriteReachesTheCallerAfterBusyClears) {
    test::LockWindow window(true);
    BiometricSettingTile& tile = showTile(window);
    // Writes fail only from here on: LockWindow has already had to store the lock preference as
    // on.
    window.preferences->setFailWrites(true);
    // Run directly and not by a click, because a click hands the task to runDetached() and leaves
    // the test nothing to catch.
    EXPECT_THROW(test::runTask(tile.toggle(false)), PreferencesWriteError);
    EXPECT_FALSE(tile.isBusy());
    EXPECT_TRUE(lockSwitch().isEnabled());
    // set() writes before it changes the state, so the failed write leaves the provider on, and
    // the last render shows the switch on again.
    EXPECT_TRUE(lockSwitch().isChecked());
    EXPECT_TRUE(window.container->read(biometricLockEnabledProvider));
}

} // namespace
} // namespace dadav
