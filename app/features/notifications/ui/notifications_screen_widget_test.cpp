// SPDX-License-Identifier: GPL-3.0-or-later
// The page over a scripted backend: what it shows while loading, loaded and with the account part
// failed, and the gallery shots of those three.
#include "features/notifications/ui/notifications_screen.h"

#include "core/async/future.h"
#include "core/platform/app_environment_providers.h"
#include "core/prefs/preferences.h"
#include "desktop/notifications/desktop_notifications.h"
#include "features/notifications/notifications_controller.h"
#include "shared/toggle_switch.h"
#include "testing/fake_desktop_notifier.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <optional>

namespace dadav {
namespace {

using test::renderGalleryShot;
using test::ScriptedResponse;
using Account = NotificationsState::Account;

// Shows the page over scripted answers and checks which of its parts are visible in each state. A
// test first sets the profile answer and, where it matters, the stored choice and the desktop
// permission check, then calls open(), which builds the container from them and shows the page.
// Holding the permission check back with `check` freezes the page in its loading or updating state
// for as long as the test needs. The desktop part and the account part load separately, so one can
// be ready while the other has failed or has no member.
const QString kProfiles = QStringLiteral("/rest/v1/profiles");

// Tests change `backend`, `preferences` and `check` before open(), because the container is built
// from them there. `check` is the exception: it can be armed again later, as the permission
// callback looks at it on each call.
class NotificationsScreenTest : public test::WidgetTest {
protected:
    // The page over a window whose desktop-alert check waits for `check` while it is armed.
    NotificationsScreen& open() {
        auto alerts = overrideWithValue(desktopAlertPermissionProvider,
                                        DesktopAlertPermission([this]() -> QCoro::Task<bool> {
                                            // With `check` armed the coroutine stays suspended
                                            // until the test completes it; unarmed, permission is
                                            // granted straight away and the page loads without
                                            // help.
                                            if (check)
                                                co_return co_await check->future();
                                            co_return true;
                                        }));
        // The desktop alerts poll the inbox once the member's choice is on: an empty one.
        for (const char* table : {"friendships", "vault_comparisons", "maintenance_reminders", "messages",
                                  "conversation_members"})
            backend->server.on("GET", QStringLiteral("/rest/v1/") + QString::fromUtf8(table),
                               ScriptedResponse::json(200, "[]"));
        // The container gets the fixture's own preferences and notifier, so a choice stored before
        // open() is the one the page finds.
        container =
            test::windowContainer(*backend, dir)
                .preferences(preferences)
                .apiSiteUrl(site.url().toString())
                .with(std::move(alerts))
                .with(overrideWithValue(desktopNotifierProvider, std::shared_ptr<DesktopNotifier>(notifier)))
                .container();
        // As the root view does: the alerts follow the signed-in member.
        test::runTask(container->read(desktopNotificationsProvider)->setAccount(test::kScriptedMember));
        return show(std::make_unique<NotificationsScreen>(*container));
    }
    // Sets the standing answer for the profile read. With true the body is
    // {"id":"m","notif_email":true}, a single object and not an array.
    void answerRow(bool notifEmail) {
        backend->server.on("GET", kProfiles,
                           ScriptedResponse::json(200, QByteArray(R"({"id":"m","notif_email":)") +
                                                           (notifEmail ? "true}" : "false}")));
    }
    [[nodiscard]] bool accountIs(NotificationsScreen& page, Account account) {
        return waitFor([&] { return page.controller().state().account == account; });
    }

    TempDir dir;
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    // Held by pointer so that a test can swap in a backend with other options before open() uses
    // it.
    std::unique_ptr<test::ScriptedBackend> backend = std::make_unique<test::ScriptedBackend>();
    test::ScriptedHttpServer site;
    std::shared_ptr<test::FakeDesktopNotifier> notifier = std::make_shared<test::FakeDesktopNotifier>();
    std::unique_ptr<ProviderContainer> container;
    // Empty means the permission check answers at once. emplace() arms a new wait and drops the
    // earlier completer, so complete the old one first.
    std::optional<Completer<bool>> check;
};

// Goes through one page's life in order: held loading, loaded, switched off, then held while
// switching on. Each stage starts from the state the last one left.
TEST_F(NotificationsScreenTest, ShowsProgressUntilTheDesktopStateIsReadAndUpdatingWhileAChangeWaits) {
    answerRow(true);
    // Has to be armed before open(), or the check would be answered at once and the progress page
    // might never be seen.
    check.emplace();
    // The member's choice is on, so the check waits for the system's answer.
    preferences->setBool(DesktopNotifications::prefKey(test::kScriptedMember), true);
    NotificationsScreen& page = open();
    ASSERT_TRUE(
        waitFor([&] { return find<QProgressBar>(QStringLiteral("notifications_progress")).isVisible(); }));
    // Progress and content exclude each other, so the hidden content is checked as well as the
    // visible bar.
    EXPECT_FALSE(find(QStringLiteral("notifications_content")).isVisible());
    ASSERT_TRUE(renderGalleryShot(page, QStringLiteral("notifications_loading")));

    // Releases the check that holds the page back; the content can appear only after this.
    check->complete(true);
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("notifications_content")).isVisible(); }));
    ASSERT_TRUE(accountIs(page, Account::Ready));
    auto& desktop = find<ToggleSwitch>(QStringLiteral("notifications_desktop_switch"));
    EXPECT_TRUE(desktop.isChecked());
    EXPECT_EQ(desktop.accessibleName(), QStringLiteral("Desktop alerts"));
    auto& channel = find<ToggleSwitch>(QStringLiteral("notifications_channel_switch"));
    EXPECT_TRUE(channel.isVisible());
    EXPECT_TRUE(channel.isChecked());
    EXPECT_EQ(channel.accessibleName(), QStringLiteral("Email & text alerts"));
    ASSERT_TRUE(renderGalleryShot(page, QStringLiteral("notifications_loaded")));

    // Off comes first so that the next click is a switch to on, the direction that asks for
    // permission.
    click(QStringLiteral("notifications_desktop_switch"));
    ASSERT_TRUE(waitFor([&] { return !desktop.isChecked() && desktop.isEnabled(); }));

    // Turning them on waits for the system's answer; meanwhile the switch rests and says so.
    check.emplace();
    click(QStringLiteral("notifications_desktop_switch"));
    auto& subtitle = find<QLabel>(QStringLiteral("notifications_desktop_subtitle"));
    // Read straight after the click without waiting: the busy state has to be drawn before the
    // system answers.
    EXPECT_EQ(subtitle.text(), QStringLiteral("Updating\u2026"));
    EXPECT_FALSE(desktop.isEnabled());
    check->complete(true);
    ASSERT_TRUE(waitFor([&] { return desktop.isEnabled(); }));
    EXPECT_TRUE(desktop.isChecked());
    // The subtitle must return to its usual description, or "Updating…" would stay after the
    // change is done.
    EXPECT_TRUE(subtitle.text().startsWith(QStringLiteral("New messages, friend requests")));
}

TEST_F(NotificationsScreenTest, AFailedProfileReadShowsTheErrorPanelWhoseRetryReadsAgain) {
    // The first read gets the 500 and later ones the standing answer set next. That answer is
    // false, so the unchecked switch after the retry proves that the row was really read.
    backend->server.onceThen("GET", kProfiles, ScriptedResponse::json(500, R"({"message":"down"})"));
    answerRow(false);
    NotificationsScreen& page = open();
    ASSERT_TRUE(accountIs(page, Account::Failed));
    // A failed profile read must not hide the whole page: the content with the desktop switch
    // still appears, and only the account part shows the error.
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("notifications_content")).isVisible(); }));
    EXPECT_TRUE(find(QStringLiteral("notifications_account_error")).isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("errorStateText")).text(),
              QStringLiteral("Couldn't load your email and text settings."));
    EXPECT_FALSE(find(QStringLiteral("notifications_channel_switch")).isVisible());
    ASSERT_TRUE(renderGalleryShot(page, QStringLiteral("notifications_account_failed")));

    // Retry reads the profile again on the same page; nothing is reopened.
    click(QStringLiteral("errorStateRetry"));
    ASSERT_TRUE(accountIs(page, Account::Ready));
    EXPECT_TRUE(find(QStringLiteral("notifications_channel_switch")).isVisible());
    EXPECT_FALSE(find<ToggleSwitch>(QStringLiteral("notifications_channel_switch")).isChecked());
}

TEST_F(NotificationsScreenTest, SignedOutTheAccountPartAsksToSignIn) {
    // An empty member gives a backend with nobody signed in. It must be replaced before open(),
    // which builds the container from it.
    backend = std::make_unique<test::ScriptedBackend>(test::ScriptedBackendOptions{.member = {}});
    NotificationsScreen& page = open();
    ASSERT_TRUE(accountIs(page, Account::SignedOut));
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("notifications_signed_out")).isVisible(); }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("notifications_signed_out")).text(),
              QStringLiteral("Sign in to manage email and texts."));
}

} // namespace
} // namespace dadav
