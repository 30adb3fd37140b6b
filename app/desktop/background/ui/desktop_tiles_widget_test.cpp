// SPDX-License-Identifier: GPL-3.0-or-later
// The two desktop settings tiles over a scripted host channel: what they show for each answer of
// the host, what their switches and buttons send, their failures, their time-outs, late answers after
// a tile is gone, and the gallery shots.
#include "desktop/background/ui/desktop_background_tile.h"
#include "desktop/background/ui/desktop_updates_tile.h"

#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "desktop/background/desktop_background_client.h"
#include "desktop/background/desktop_background_providers.h"
#include "desktop/background/desktop_tile_controllers.h"
#include "desktop/channels/host_channels.h"
#include "engine/binary_messenger.h"
#include "shared/toggle_switch.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_host_channel.h"
#include "testing/widget_test.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace std::chrono_literals;
using engine::EncodableValue;
using engine::MethodResponse;

// Drives the tiles with clicks and keys, and checks both what the widgets show and which calls
// reach the host. A test scripts a reply with answer(), or parks a call with hold() and finishes
// it with release(); a manual clock moves the time-outs without real waiting. Replies travel
// through the event loop, so expected results are awaited with waitFor(), while settle() comes
// before checks that something did not happen. Replies to reads must be scripted before the tile
// opens or the provider is invalidated, since that is what sets off the read.
const QString kGetEnabled = QStringLiteral("getEnabled");
const QString kSetEnabled = QStringLiteral("setEnabled");
const QString kGetLaunch = QStringLiteral("getLaunchAtLogin");
const QString kSetLaunch = QStringLiteral("setLaunchAtLogin");
const QString kOpenSettings = QStringLiteral("openLoginSettings");
const QString kGetUpdate = QStringLiteral("getUpdateStatus");
const QString kCheck = QStringLiteral("checkForUpdates");

// Object names through which find() reaches the widgets. They must stay equal to the names the
// tiles set, or the lookups miss.
const QString kBackgroundSwitch = QStringLiteral("desktop_background_switch");
const QString kBackgroundSubtitle = QStringLiteral("desktop_background_subtitle");
const QString kLoginSwitch = QStringLiteral("desktop_login_switch");
const QString kLoginSubtitle = QStringLiteral("desktop_login_subtitle");
const QString kLoginSettings = QStringLiteral("desktop_login_settings");
const QString kMessage = QStringLiteral("desktop_background_message");
const QString kUpdatesSubtitle = QStringLiteral("desktop_updates_subtitle");
const QString kUpdatesCheck = QStringLiteral("desktop_updates_check");

// Wraps a word in a success reply. The Latin-1 conversion suits the plain ASCII status words used
// here; other characters in a UTF-8 source would come out wrong.
MethodResponse text(const char* value) {
    return MethodResponse::success(EncodableValue(QString::fromLatin1(value)));
}
MethodResponse flag(bool value) {
    return MethodResponse::success(EncodableValue(value));
}

class DesktopTilesTest : public test::WidgetTest {
protected:
    // Gives each read a reply, so a test scripts only what it cares about: background mode off,
    // launch at login off but changeable, and updates of the "direct" kind.
    DesktopTilesTest() {
        host.answer(kGetEnabled, flag(false));
        host.answer(kGetLaunch, text("disabled"));
        host.answer(kGetUpdate, text("direct"));
    }
    // Runs before the members are destroyed, so events still queued are handled while the link,
    // clock, host and container exist.
    ~DesktopTilesTest() override { test::drainEvents(); }

    // A page as the settings screens lay tiles out: a column on the app's background.
    template <typename Tile>
    Tile& open() {
        auto page = std::make_unique<QWidget>();
        page->setObjectName(QStringLiteral("desktop_tiles_page"));
        auto* layout = new QVBoxLayout(page.get());
        layout->setContentsMargins(theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl,
                                   theme::spacing::xxl);
        auto* column = new QWidget(page.get());
        // A fixed width keeps the word wrapping, and with it the gallery shots, independent of the
        // window's width.
        column->setFixedWidth(720);
        auto* list = new QVBoxLayout(column);
        list->setContentsMargins(0, 0, 0, 0);
        auto* tile = new Tile(container, column);
        // Only the updates tile needs a card around it; the background tile gives itself the card
        // variant.
        if constexpr (std::is_same_v<Tile, DesktopUpdatesTile>) {
            // Inside a panel, as the settings screen shows it.
            auto* panel = new QFrame(column);
            theme::setVariant(*panel, QStringLiteral("card"));
            auto* inner = new QVBoxLayout(panel);
            inner->setContentsMargins(theme::spacing::lg, theme::spacing::lg, theme::spacing::lg,
                                      theme::spacing::lg);
            tile->setParent(panel);
            inner->addWidget(tile);
            list->addWidget(panel);
        } else {
            list->addWidget(tile);
        }
        list->addStretch(1);
        layout->addWidget(column, 1, Qt::AlignHCenter);
        // The guarded pointer turns null when the tile is destroyed, whether by the page or by a
        // test that deletes it early.
        m_tile = tile;
        // Ownership of the page, and with it of the column and the tile, moves on here; the raw
        // tile pointer stays usable as long as the page lives.
        show(std::move(page));
        EXPECT_TRUE(waitFor([tile] { return tile->isVisible(); }));
        return *tile;
    }

    // Searches from the newest call backwards, so earlier calls of the same method do not matter.
    // If the method was never called, a default value comes back, which fails a comparison with a
    // boolean instead of crashing.
    [[nodiscard]] EncodableValue lastArguments(const QString& method) const {
        for (auto it = host.calls().rbegin(); it != host.calls().rend(); ++it)
            if (it->method == method)
                return it->arguments;
        return {};
    }
    // Lets the host's answers and the re-reads they cause arrive.
    void settle() { test::drainEvents(); }
    [[nodiscard]] QString label(const QString& key) { return find<QLabel>(key).text(); }
    // An empty expectation means that the label is hidden, not that its text is empty. It is met
    // at once when nothing is shown yet, so a test that wants to prove no message will follow has
    // to call settle() first.
    [[nodiscard]] bool messageIs(const QString& expected) {
        return waitFor([&] {
            auto& message = find<QLabel>(kMessage);
            return expected.isEmpty() ? !message.isVisible()
                                      : message.isVisible() && message.text() == expected;
        });
    }

    // The order of these members matters: the host channel and the container refer to the link,
    // and the container also to the clock. Destruction runs in reverse, so the container goes
    // first and its overrides never point at something already gone.
    engine::MessengerLink link;
    test::ManualClock clock;
    test::ScriptedHostChannel host{link.host(), kDesktopBackgroundChannel};
    // Puts the app's end of the link and the manual clock in place of the real messenger and
    // clock, so the providers and controllers run unchanged on top.
    ProviderContainer container{{overrideWithValue(hostMessengerProvider, &link.app()),
                                 overrideWithValue(desktopClockProvider, &clock)}};
    QPointer<QWidget> m_tile;
};

TEST_F(DesktopTilesTest, TheBackgroundTileShowsTheHostsState) {
    // Replaces the fixture's "off" before the tile opens, because opening it causes the first
    // read.
    host.answer(kGetEnabled, flag(true));
    open<DesktopBackgroundTile>();
    ASSERT_TRUE(waitFor([&] { return find<ToggleSwitch>(kBackgroundSwitch).isEnabled(); }));
    // The launch-at-login state is a read of its own; it may answer a turn later.
    ASSERT_TRUE(waitFor([&] { return find<ToggleSwitch>(kLoginSwitch).isEnabled(); }));
    EXPECT_TRUE(find<ToggleSwitch>(kBackgroundSwitch).isChecked());
    EXPECT_EQ(label(kBackgroundSubtitle),
              QStringLiteral(
                  "Closing the main window keeps DADAV in the system tray. Dir Ozeda, Drops and My Watch "
                  "stay updated. Use Quit DADAV to fully exit."));
    // Follows the fixture's "disabled" reply: the switch is off but can be used, and the settings
    // button is not offered.
    EXPECT_FALSE(find<ToggleSwitch>(kLoginSwitch).isChecked());
    EXPECT_FALSE(find(kLoginSettings).isVisible());
    EXPECT_TRUE(messageIs({}));
    EXPECT_EQ(find(kBackgroundSwitch).accessibleName(), QStringLiteral("Keep DADAV running"));
    EXPECT_EQ(find(kLoginSwitch).accessibleName(), QStringLiteral("Launch DADAV at login"));
    ASSERT_TRUE(test::renderGalleryShot(root(), QStringLiteral("desktop_background_tile")));
}

TEST_F(DesktopTilesTest, EachLaunchStateHasItsSubtitleSwitchAndSettingsButton) {
    struct Case {
        MethodResponse answer;
        QString subtitle;
        bool on;
        bool enabled;
        bool settings;
    };
    const QString other = QStringLiteral("Open DADAV when you sign in to this computer. Keep running "
                                         "controls what happens when you close its window.");
    const QString unavailable =
        QStringLiteral("Launch at login is unavailable in this build or is managed by your computer.");
    // The on, enabled and settings columns vary separately. "registered" is on and still offers
    // the settings, while "requiresApproval" is off but leaves the switch usable, so the member
    // can try again.
    const std::vector<Case> cases{
        {text("enabled"), other, true, true, false},
        {text("disabled"), other, false, true, false},
        {text("registered"),
         QStringLiteral(
             "Registered to open when you sign in. Your desktop's startup applications settings can "
             "override this."),
         true, true, true},
        {text("requiresApproval"),
         QStringLiteral("Allow DADAV in Login or Startup settings to finish enabling this."), false, true,
         true},
        {text("unavailable"), unavailable, false, false, false},
        // An empty answer reads as "unavailable"; a failed read shows the same and stays off.
        {MethodResponse::success(EncodableValue()), unavailable, false, false, false},
        {MethodResponse::error(QStringLiteral("system_settings_failed"),
                               QStringLiteral("Windows could not complete this request. Try again.")),
         unavailable, false, false, false},
        {MethodResponse::notImplemented(), unavailable, false, false, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        host.answer(kGetLaunch, c.answer);
        // On the first pass the tile does not exist yet and reads the scripted reply when it
        // opens; on later passes this makes the open tile ask again.
        container.invalidate(desktopLaunchAtLoginProvider);
        if (i == 0)
            open<DesktopBackgroundTile>();
        ASSERT_TRUE(waitFor([&] { return label(kLoginSubtitle) == c.subtitle; }));
        // Neighbouring cases can share a subtitle, such as "enabled" and "disabled", so the wait
        // above may be met by the previous case's text. Draining the events lets the new reply
        // arrive before the switch and button are compared.
        settle();
        EXPECT_EQ(find<ToggleSwitch>(kLoginSwitch).isChecked(), c.on);
        EXPECT_EQ(find<ToggleSwitch>(kLoginSwitch).isEnabled(), c.enabled);
        EXPECT_EQ(find(kLoginSettings).isVisible(), c.settings);
    }
}

TEST_F(DesktopTilesTest, ABackgroundReadFailureDisablesTheSwitchAndSaysSo) {
    // The host's own error text is not what the member sees; the tile shows its own sentence for a
    // failed read.
    host.answer(kGetEnabled, MethodResponse::error(QStringLiteral("window_unavailable"),
                                                   QStringLiteral("DADAV is closing.")));
    open<DesktopBackgroundTile>();
    ASSERT_TRUE(waitFor([&] {
        return label(kBackgroundSubtitle) ==
               QStringLiteral("Background mode is not available in this build.");
    }));
    EXPECT_FALSE(find<ToggleSwitch>(kBackgroundSwitch).isEnabled());
    EXPECT_FALSE(find<ToggleSwitch>(kBackgroundSwitch).isChecked());
    ASSERT_TRUE(test::renderGalleryShot(root(), QStringLiteral("desktop_background_tile_unavailable")));
}

TEST_F(DesktopTilesTest, TurningBackgroundModeOnWaitsForTheHostThenFollowsItsState) {
    open<DesktopBackgroundTile>();
    ASSERT_TRUE(waitFor([&] { return find<ToggleSwitch>(kBackgroundSwitch).isEnabled(); }));
    // Parks the change so that the time between the click and the host's reply can be looked at.
    host.hold(kSetEnabled);
    click(kBackgroundSwitch);
    ASSERT_TRUE(waitFor([&] { return host.held(kSetEnabled) == 1; }));
    // The fixture starts with background mode off, so the click asks for true.
    EXPECT_EQ(host.calls().back().arguments, EncodableValue(true));
    // Busy: no second change meanwhile, however long the host takes.
    clock.advance(5min);
    settle();
    EXPECT_FALSE(find<ToggleSwitch>(kBackgroundSwitch).isEnabled());
    // Scripted before the release, because the successful change makes the app read the state
    // again and the switch follows that read, not the reply to the change.
    host.answer(kGetEnabled, flag(true));
    ASSERT_TRUE(host.release(kSetEnabled, flag(true)));
    ASSERT_TRUE(waitFor([&] { return find<ToggleSwitch>(kBackgroundSwitch).isChecked(); }));
    EXPECT_TRUE(waitFor([&] { return find<ToggleSwitch>(kBackgroundSwitch).isEnabled(); }));
    EXPECT_TRUE(messageIs({}));
}

TEST_F(DesktopTilesTest, EveryFailedBackgroundChangeShowsTheTilesSentence) {
    // Besides errors, these are success replies that do not confirm the change: false, an empty
    // value, and the integer 1, which does not count as a boolean true.
    const std::vector<MethodResponse> failures{
        flag(false), // the change did not take effect
        MethodResponse::success(EncodableValue()),
        MethodResponse::success(EncodableValue(std::int32_t(1))),
        MethodResponse::error(QStringLiteral("window_unavailable"), QStringLiteral("DADAV is closing.")),
        MethodResponse::error(QStringLiteral("invalid_arguments"), QStringLiteral("Expected a boolean.")),
        MethodResponse::notImplemented(),
    };
    open<DesktopBackgroundTile>();
    for (std::size_t i = 0; i < failures.size(); ++i) {
        SCOPED_TRACE(i);
        host.answer(kSetEnabled, failures[i]);
        // A click on a disabled switch would be lost, so each pass waits until the previous change
        // is no longer busy.
        ASSERT_TRUE(waitFor([&] { return find<ToggleSwitch>(kBackgroundSwitch).isEnabled(); }));
        click(kBackgroundSwitch);
        EXPECT_TRUE(messageIs(kBackgroundChangeFailed));
        EXPECT_TRUE(waitFor([&] { return find<ToggleSwitch>(kBackgroundSwitch).isEnabled(); }));
        // The scripted state stays false throughout, so the switch must be off after each failed
        // attempt.
        EXPECT_FALSE(find<ToggleSwitch>(kBackgroundSwitch).isChecked());
    }
}

TEST_F(DesktopTilesTest, LaunchAtLoginAnswersGiveTheirMessages) {
    struct Case {
        bool turnOn;
        MethodResponse answer;
        QString message; // empty: none
    };
    // Whether a reply is a success depends on the direction. Turning on accepts "enabled" and
    // "registered"; turning off accepts "disabled". So "registered" gives no message in the second
    // case but a failure when the member wanted it off.
    const std::vector<Case> cases{
        {true, text("enabled"), {}},
        {true, text("registered"), {}},
        {false, text("disabled"), {}},
        // Approval is a notice, not a failure, whichever way the switch went.
        {true, text("requiresApproval"), kLaunchNeedsApproval},
        {false, text("requiresApproval"), kLaunchNeedsApproval},
        {false, text("registered"), kLaunchChangeFailed},
        {true, text("disabled"), kLaunchChangeFailed},
        {true, text("unavailable"), kLaunchChangeFailed},
        {true, MethodResponse::success(EncodableValue()), kLaunchChangeFailed},
        {true,
         MethodResponse::error(QStringLiteral("system_settings_failed"),
                               QStringLiteral("Windows could not complete this request. Try again.")),
         kLaunchChangeFailed},
        {true,
         MethodResponse::error(QStringLiteral("invalid_arguments"), QStringLiteral("Expected a boolean.")),
         kLaunchChangeFailed},
    };
    open<DesktopBackgroundTile>();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        // Starts from the opposite state, so that one click asks for c.turnOn: with turnOn true
        // the host says "disabled", the switch is off, and the click sends true.
        host.answer(kGetLaunch, text(c.turnOn ? "disabled" : "enabled"));
        container.invalidate(desktopLaunchAtLoginProvider);
        ASSERT_TRUE(waitFor([&] {
            auto& toggle = find<ToggleSwitch>(kLoginSwitch);
            // The comparison holds once the switch shows the opposite of the wanted state, which
            // tells that this pass's starting reply has arrived.
            return toggle.isEnabled() && toggle.isChecked() != c.turnOn;
        }));
        host.answer(kSetLaunch, c.answer);
        // Taken before the click, so that a read caused by the change can be told from the earlier
        // ones.
        const int reads = host.count(kGetLaunch);
        click(kLoginSwitch);
        // The count runs on across the cases and each one sends a single change: the first case
        // expects 1, the second 2.
        ASSERT_TRUE(waitFor([&] { return host.count(kSetLaunch) == static_cast<int>(i) + 1; }));
        EXPECT_EQ(lastArguments(kSetLaunch), EncodableValue(c.turnOn));
        EXPECT_TRUE(messageIs(c.message));
        EXPECT_TRUE(waitFor([&] { return find<ToggleSwitch>(kLoginSwitch).isEnabled(); }));
        // A host answer (of any kind but a failure) has the state read again.
        if (c.answer.kind == MethodResponse::Kind::Success) {
            // This also covers success replies that the tile reports as a failure, such as
            // "disabled" after turning on: the state is read again so that the switch shows what
            // the host really has.
            EXPECT_TRUE(waitFor([&] { return host.count(kGetLaunch) > reads; }));
        }
    }
}

TEST_F(DesktopTilesTest, ApprovalNeededLeavesTheSwitchOffWithTheSettingsButton) {
    open<DesktopBackgroundTile>();
    ASSERT_TRUE(waitFor([&] { return find<ToggleSwitch>(kLoginSwitch).isEnabled(); }));
    host.answer(kSetLaunch, text("requiresApproval"));
    // The change and the read after it are scripted separately: the notice comes from the reply to
    // the change, the settings button from the state read afterwards. That is also why each has a
    // wait of its own.
    host.answer(kGetLaunch, text("requiresApproval"));
    click(kLoginSwitch);
    ASSERT_TRUE(messageIs(kLaunchNeedsApproval));
    ASSERT_TRUE(waitFor([&] { return find(kLoginSettings).isVisible(); }));
    EXPECT_FALSE(find<ToggleSwitch>(kLoginSwitch).isChecked());
    ASSERT_TRUE(test::renderGalleryShot(root(), QStringLiteral("desktop_background_tile_approval")));

    // The failed opening replaces the approval notice with the tile's own sentence, not with the
    // host's error text.
    host.answerError(kOpenSettings, QStringLiteral("settings_unavailable"),
                     QStringLiteral("Could not open Windows Startup settings."));
    click(kLoginSettings);
    EXPECT_TRUE(messageIs(kLoginSettingsFailed));
}

TEST_F(DesktopTilesTest, TabFollowsTheTilesReadingOrderAndSpaceSwitches) {
    // This state makes the settings button visible; a hidden button would not take part in the tab
    // order.
    host.answer(kGetLaunch, text("registered"));
    host.answerValue(kSetEnabled, EncodableValue(true));
    open<DesktopBackgroundTile>();
    // Tab skips hidden and disabled widgets, so both reads must have arrived before the focus is
    // followed.
    ASSERT_TRUE(
        waitFor([&] { return find(kLoginSettings).isVisible() && find(kBackgroundSwitch).isEnabled(); }));
    press(kBackgroundSwitch, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), &find(kLoginSwitch));
    press(kLoginSwitch, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), &find(kLoginSettings));
    // Space acts on the switch like a click. The count of exactly one also shows that the Tab
    // presses before it changed nothing.
    press(kBackgroundSwitch, Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return host.count(kSetEnabled) == 1; }));
}

TEST_F(DesktopTilesTest, OpeningTheSettingsShowsNothingOnSuccess) {
    host.answer(kGetLaunch, text("registered"));
    host.answerValue(kOpenSettings, EncodableValue());
    open<DesktopBackgroundTile>();
    ASSERT_TRUE(waitFor([&] { return find(kLoginSettings).isVisible(); }));
    click(kLoginSettings);
    ASSERT_TRUE(waitFor([&] { return host.count(kOpenSettings) == 1; }));
    // The hidden message already fits the expectation below, so a late failure has to get its
    // chance to appear first.
    settle();
    EXPECT_TRUE(messageIs({}));
}

TEST_F(DesktopTilesTest, ALaunchChangeGivesUpAfterFifteenSeconds) {
    open<DesktopBackgroundTile>();
    ASSERT_TRUE(waitFor([&] { return find<ToggleSwitch>(kLoginSwitch).isEnabled(); }));
    host.hold(kSetLaunch);
    click(kLoginSwitch);
    ASSERT_TRUE(waitFor([&] { return host.held(kSetLaunch) == 1; }));
    // One second short of the 15-second limit: the change is still busy and no failure shows. The
    // next second reaches the limit exactly.
    clock.advance(14s);
    settle();
    EXPECT_FALSE(find<ToggleSwitch>(kLoginSwitch).isEnabled());
    EXPECT_TRUE(messageIs({}));
    clock.advance(1s);
    EXPECT_TRUE(messageIs(kLaunchChangeFailed));
    // Giving up also ends the busy state, so the member can try again without waiting for the
    // host.
    EXPECT_TRUE(waitFor([&] { return find<ToggleSwitch>(kLoginSwitch).isEnabled(); }));
    // The late answer changes nothing.
    host.release(kSetLaunch, text("enabled"));
    // Lets the late "enabled" through; if it were still heeded, the failure sentence below would
    // be gone.
    settle();
    EXPECT_TRUE(messageIs(kLaunchChangeFailed));
}

TEST_F(DesktopTilesTest, TheTwoSwitchesRunSideBySide) {
    open<DesktopBackgroundTile>();
    ASSERT_TRUE(waitFor([&] { return find<ToggleSwitch>(kLoginSwitch).isEnabled(); }));
    // Both changes are held, so that they overlap and each switch's busy state can be checked
    // while the other call is open.
    host.hold(kSetEnabled);
    host.hold(kSetLaunch);
    click(kBackgroundSwitch);
    ASSERT_TRUE(waitFor([&] { return !find<ToggleSwitch>(kBackgroundSwitch).isEnabled(); }));
    EXPECT_TRUE(find<ToggleSwitch>(kLoginSwitch).isEnabled());
    click(kLoginSwitch);
    ASSERT_TRUE(waitFor([&] { return host.held(kSetEnabled) == 1 && host.held(kSetLaunch) == 1; }));
    // Released in the opposite order of the clicks: the login switch becomes usable while the
    // background switch is still waiting, so neither change queues behind the other.
    host.release(kSetLaunch, text("enabled"));
    ASSERT_TRUE(waitFor([&] { return find<ToggleSwitch>(kLoginSwitch).isEnabled(); }));
    EXPECT_FALSE(find<ToggleSwitch>(kBackgroundSwitch).isEnabled());
    host.release(kSetEnabled, flag(true));
    EXPECT_TRUE(waitFor([&] { return find<ToggleSwitch>(kBackgroundSwitch).isEnabled(); }));
}

TEST_F(DesktopTilesTest, AnswersAfterTheTileIsGoneChangeNothing) {
    open<DesktopBackgroundTile>();
    ASSERT_TRUE(waitFor([&] { return find<ToggleSwitch>(kLoginSwitch).isEnabled(); }));
    host.hold(kSetEnabled);
    host.hold(kSetLaunch);
    host.hold(kOpenSettings);
    click(kBackgroundSwitch);
    click(kLoginSwitch);
    ASSERT_TRUE(waitFor([&] { return host.held(kSetEnabled) == 1 && host.held(kSetLaunch) == 1; }));
    // Others still follow background mode (the refresh, the alerts): a re-read would show.
    const auto others = container.listen(desktopBackgroundEnabledProvider, [](const auto&, const auto&) {});
    // Any read caused by the new listener must be counted before the number is taken, or it would
    // look like a re-read after the tile went.
    settle();
    const int backgroundReads = host.count(kGetEnabled);
    // Deletes only the tile, and with it the controller that is its child, while both calls are
    // still open and the page stays.
    delete m_tile.data();
    host.release(kSetEnabled, flag(true));
    host.release(kSetLaunch,
                 MethodResponse::error(QStringLiteral("system_settings_failed"), QStringLiteral("x")));
    settle();
    // Goes well past the 15-second limit of the launch change, so a time-out left over from the
    // deleted tile would show up too.
    clock.advance(1min);
    settle();
    // Gone before the answer: no re-read either.
    EXPECT_EQ(host.count(kGetEnabled), backgroundReads);
}

TEST_F(DesktopTilesTest, BackInTheForegroundTheTileAsksTheHostAgain) {
    open<DesktopBackgroundTile>();
    ASSERT_TRUE(waitFor([&] { return find<ToggleSwitch>(kLoginSwitch).isEnabled(); }));
    // Lets the reads from opening finish, so that the count taken next is steady.
    settle();
    const int reads = host.count(kGetLaunch);
    host.answer(kGetLaunch, text("enabled"));
    // The signal is sent by hand, so the test does not depend on a window system really switching
    // the app to the front.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(waitFor([&] { return find<ToggleSwitch>(kLoginSwitch).isChecked(); }));
    // Exactly one more: coming back asks once, and the later change to inactive adds nothing.
    EXPECT_EQ(host.count(kGetLaunch), reads + 1);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    settle();
    EXPECT_EQ(host.count(kGetLaunch), reads + 1);
}

TEST_F(DesktopTilesTest, TheUpdatesRowFollowsTheInstallationsStatus) {
    struct Case {
        MethodResponse answer;
        QString subtitle;
        bool button;
    };
    const QString unavailable =
        QStringLiteral("Update status is unavailable. Try again when you are online.");
    // Only "direct" and "appInstaller" offer the button. A status the app does not know, an empty
    // reply and an error all fall back to the unavailable sentence, without a button.
    const std::vector<Case> cases{
        {text("direct"), QStringLiteral("Checks daily when enabled. You choose when to install updates."),
         true},
        {text("appInstaller"),
         QStringLiteral("Windows checks for updates at launch and in the background through App Installer."),
         true},
        {text("store"), QStringLiteral("Microsoft Store manages updates for this installation."), false},
        {text("manual"),
         QStringLiteral("This build cannot update itself. Download the current one from ") +
             updatesSiteHost() + QStringLiteral("/apps."),
         false},
        {text("unavailable"), unavailable, false},
        {text("somethingNew"), unavailable, false},
        {MethodResponse::success(EncodableValue()), unavailable, false},
        {MethodResponse::error(QStringLiteral("system_settings_failed"), QStringLiteral("x")), unavailable,
         false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        host.answer(kGetUpdate, cases[i].answer);
        container.invalidate(desktopWindowsUpdateProvider);
        if (i == 0)
            open<DesktopUpdatesTile>();
        ASSERT_TRUE(waitFor([&] { return label(kUpdatesSubtitle) == cases[i].subtitle; }));
        // The last rows share one subtitle, so the wait above can be met by the row before; the
        // new reply must be in before the button is checked.
        settle();
        EXPECT_EQ(find(kUpdatesCheck).isVisible(), cases[i].button);
    }
    // The "manual" row builds its expected text with the same function, so an empty host name
    // would match there unnoticed; this check rules that out.
    EXPECT_FALSE(updatesSiteHost().isEmpty());
}

TEST_F(DesktopTilesTest, ACheckForUpdatesSaysWhatTheHostFound) {
    struct Case {
        MethodResponse answer;
        QString message;
    };
    // "store" is a valid update status but not a valid result of a check, so here it counts as a
    // failure, as does a boolean in place of a word.
    const std::vector<Case> cases{
        {text("upToDate"), QStringLiteral("DADAV is up to date.")},
        {text("available"),
         QStringLiteral("An update is available. Save your work and quit DADAV; Windows manages "
                        "installation through App Installer.")},
        {text("checking"), QStringLiteral("Checking for updates\u2026")},
        {text("store"), kUpdateCheckFailed},
        {MethodResponse::success(EncodableValue(true)), kUpdateCheckFailed},
        {MethodResponse::error(QStringLiteral("system_settings_failed"), QStringLiteral("x")),
         kUpdateCheckFailed},
        {MethodResponse::notImplemented(), kUpdateCheckFailed},
    };
    open<DesktopUpdatesTile>();
    // The button appears only once the status read has answered "direct", the fixture's reply.
    ASSERT_TRUE(waitFor([&] { return find(kUpdatesCheck).isVisible(); }));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        host.answer(kCheck, cases[i].answer);
        click(kUpdatesCheck);
        EXPECT_TRUE(waitFor([&] { return label(kUpdatesSubtitle) == cases[i].message; }));
        // The next pass clicks again, and a button that is still busy would ignore it.
        EXPECT_TRUE(waitFor([&] { return find(kUpdatesCheck).isEnabled(); }));
    }
    // The message stays, whatever the status says meanwhile.
    container.invalidate(desktopWindowsUpdateProvider);
    settle();
    // The last case failed, so its sentence must remain even though the status is still "direct",
    // which has a subtitle of its own.
    EXPECT_EQ(label(kUpdatesSubtitle), kUpdateCheckFailed);
}

TEST_F(DesktopTilesTest, ACheckIsBusyUntilTheHostAnswersOrThirtySecondsPass) {
    open<DesktopUpdatesTile>();
    ASSERT_TRUE(waitFor([&] { return find(kUpdatesCheck).isVisible(); }));
    ASSERT_TRUE(test::renderGalleryShot(root(), QStringLiteral("desktop_updates_tile")));
    host.hold(kCheck);
    click(kUpdatesCheck);
    ASSERT_TRUE(waitFor([&] { return host.held(kCheck) == 1; }));
    // The button belongs to the tile, so this reference may only be used until the tile is deleted
    // further down.
    auto& button = find<QPushButton>(kUpdatesCheck);
    EXPECT_EQ(button.text(), QStringLiteral("Checking\u2026"));
    EXPECT_FALSE(button.isEnabled());
    ASSERT_TRUE(test::renderGalleryShot(root(), QStringLiteral("desktop_updates_tile_checking")));
    // At 29 seconds the check is still busy; one more second reaches the 30-second limit, which
    // brings the failure and frees the button.
    clock.advance(29s);
    settle();
    EXPECT_FALSE(button.isEnabled());
    clock.advance(1s);
    EXPECT_TRUE(waitFor([&] { return label(kUpdatesSubtitle) == kUpdateCheckFailed; }));
    EXPECT_EQ(button.text(), QStringLiteral("Check now"));
    EXPECT_TRUE(button.isEnabled());
    ASSERT_TRUE(test::renderGalleryShot(root(), QStringLiteral("desktop_updates_tile_failed")));
    // The check has already been given up, so this reply must not replace the failure sentence
    // with "DADAV is up to date."
    host.release(kCheck, text("upToDate"));
    settle();
    EXPECT_EQ(label(kUpdatesSubtitle), kUpdateCheckFailed);

    // A check whose answer comes after the row is gone.
    host.hold(kCheck);
    // A second check can start because the time-out cleared the busy state.
    click(kUpdatesCheck);
    ASSERT_TRUE(waitFor([&] { return host.held(kCheck) == 1; }));
    delete m_tile.data();
    host.release(kCheck, text("upToDate"));
    settle();
    // Passes the 30-second limit of the second check as well. No value is left to compare: what
    // counts is that neither the reply nor the time-out acts on the deleted tile and its
    // controller.
    clock.advance(1min);
    settle();
}

} // namespace
} // namespace dadav
