// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/background/desktop_tile_controllers.h"

#include "core/async/timeout.h"
#include "core/config/app_config.h"
#include "core/platform/desktop_edition.h"
#include "core/state/async_value.h"
#include "core/state/provider_container.h"
#include "desktop/background/desktop_background_providers.h"
#include "desktop/channels/host_channels.h"

#include <QPointer>
#include <QUrl>

#include <chrono>

namespace dadav {

using namespace std::chrono_literals;

namespace {

// Turns the host's answers into what the background and updates tiles show, and carries the user's
// actions back to the host. The two view functions derive texts and switch states from provider
// values and a controller's state, without reading anything themselves. An action marks its state
// busy and clears the old message, awaits the client, then stores the outcome and emits
// stateChanged; openLoginSettings only reports a failure. As a controller can be deleted during an
// await, it is touched again only after its QPointer was checked.
constexpr auto kLaunchChangeLimit = 15s;
// A check that takes longer than this is reported as failed.
constexpr auto kUpdateCheckLimit = 30s;

// These texts are compared exactly with the host's answer. An unknown one, such as "paused", gets
// the general subtitle and a switch that is off but usable.
const QString kLoginEnabled = QStringLiteral("enabled");
const QString kLoginRegistered = QStringLiteral("registered");
const QString kLoginRequiresApproval = QStringLiteral("requiresApproval");
const QString kLoginDisabled = QStringLiteral("disabled");
const QString kLoginUnavailable = QStringLiteral("unavailable");

// "enabled", "disabled" and unknown states share the last text; only states that need an
// explanation have their own.
QString launchSubtitle(const QString& login) {
    if (login == kLoginRequiresApproval)
        return QStringLiteral("Allow DADAV in Login or Startup settings to finish enabling this.");
    if (login == kLoginRegistered)
        return onDesktop(
            {.windows = u"Registered to open when you sign in. Windows Startup settings can override this.",
             .linuxDesktop = u"Registered to open when you sign in. Your desktop's startup "
                             u"applications settings can override this."});
    if (login == kLoginUnavailable)
        return QStringLiteral("Launch at login is unavailable in this build or is managed by your computer.");
    return QStringLiteral(
        "Open DADAV when you sign in to this computer. Keep running controls what happens when "
        "you close its window.");
}

} // namespace

BackgroundTileView backgroundTileView(const AsyncValue<bool>& background, const AsyncValue<QString>& login,
                                      const BackgroundTileState& state) {
    BackgroundTileView view;
    // Without a value the pointer is null and the switch shows off, as it does while loading.
    view.keepRunningOn = background.valueOrNull() && *background.valueOrNull();
    view.keepRunningSubtitle =
        background.hasError()
            ? QStringLiteral("Background mode is not available in this build.")
            : onDesktop({.windows =
                             u"Closing the main window keeps DADAV in the menu bar or system tray. Dir "
                             u"Ozeda, Drops and My Watch stay updated. Use Quit DADAV to fully exit.",
                         .linuxDesktop =
                             u"Closing the main window keeps DADAV in the system tray. Dir Ozeda, Drops "
                             u"and My Watch stay updated. Use Quit DADAV to fully exit."});
    // An error locks the switch even if an earlier value is held along with it.
    view.keepRunningEnabled = !state.backgroundBusy && background.hasValue() && !background.hasError();

    // No value, as while loading, counts as "unavailable", so the switch is off and locked until
    // the host has answered.
    const QString loginState = login.valueOrNull() ? *login.valueOrNull() : kLoginUnavailable;
    // "registered" shows as on although system settings may override it; "requiresApproval" shows
    // as off until the user allows it.
    view.launchOn = loginState == kLoginEnabled || loginState == kLoginRegistered;
    view.launchSubtitle = launchSubtitle(loginState);
    view.launchEnabled =
        !state.loginBusy && login.hasValue() && !login.hasError() && loginState != kLoginUnavailable;
    // The button appears in the two states where the system's own settings have the last word.
    view.showLoginSettings = loginState == kLoginRequiresApproval || loginState == kLoginRegistered;
    view.message = state.message;
    return view;
}

DesktopBackgroundTileController::DesktopBackgroundTileController(ProviderContainer& container,
                                                                 QObject* parent)
    : QObject(parent)
    , m_container(container) {}

// Emits after the change, so a slot that reads the state sees the new one.
void DesktopBackgroundTileController::update(const std::function<void(BackgroundTileState&)>& change) {
    change(m_state);
    Q_EMIT stateChanged();
}

// Has no time limit: the tile stays busy until the host answers or the call fails.
QCoro::Task<void> DesktopBackgroundTileController::setEnabled(bool enabled) {
    const QPointer<DesktopBackgroundTileController> self(this);
    update([](BackgroundTileState& s) {
        s.backgroundBusy = true;
        s.message.reset();
    });
    bool failed = false;
    try {
        const auto client = m_container.read(desktopBackgroundClientProvider);
        const bool answer = co_await client->setEnabled(enabled);
        if (!self)
            co_return;
        // The switch, the refresh and the desktop alerts all follow the host's own state.
        m_container.invalidate(desktopBackgroundEnabledProvider);
        // If the user asks for true and the host answers false, the change counts as failed, while
        // the invalidated provider shows the host's real state.
        failed = answer != enabled;
    } catch (...) {
        failed = true;
    }
    // Needed besides the check in the try block, because an exception from the await skips that
    // one.
    if (!self)
        co_return;
    update([failed](BackgroundTileState& s) {
        if (failed)
            s.message = kBackgroundChangeFailed;
        s.backgroundBusy = false;
    });
}

// Unlike setEnabled, this gives up after 15 seconds. A timeout arrives as an exception and gets
// the same message as a failed call.
QCoro::Task<void> DesktopBackgroundTileController::setLaunchAtLogin(bool enabled) {
    const QPointer<DesktopBackgroundTileController> self(this);
    update([](BackgroundTileState& s) {
        s.loginBusy = true;
        s.message.reset();
    });
    std::optional<QString> message;
    try {
        const auto client = m_container.read(desktopBackgroundClientProvider);
        Clock* clock = m_container.read(desktopClockProvider);
        auto call = client->setLaunchAtLogin(enabled);
        const QString answer = co_await withTimeout(*clock, std::move(call), kLaunchChangeLimit);
        if (!self)
            co_return;
        m_container.invalidate(desktopLaunchAtLoginProvider);
        // Approval is tested first and has its own message. Otherwise enabling accepts "enabled"
        // or "registered" and disabling accepts only "disabled": turning it off and getting
        // "registered" is a failure.
        if (answer == kLoginRequiresApproval)
            message = kLaunchNeedsApproval;
        else if (enabled ? (answer != kLoginEnabled && answer != kLoginRegistered) : answer != kLoginDisabled)
            message = kLaunchChangeFailed;
    } catch (...) {
        message = kLaunchChangeFailed;
    }
    if (!self)
        co_return;
    // Capturing by reference works because update() runs the function before it returns.
    update([&message](BackgroundTileState& s) {
        if (message)
            s.message = message;
        s.loginBusy = false;
    });
}

QCoro::Task<void> DesktopBackgroundTileController::openLoginSettings() {
    const QPointer<DesktopBackgroundTileController> self(this);
    try {
        const auto client = m_container.read(desktopBackgroundClientProvider);
        co_await client->openLoginSettings();
        // Success changes no state and emits nothing, so the controller need not exist any more.
        co_return;
    } catch (...) {
    }
    if (self)
        update([](BackgroundTileState& s) { s.message = kLoginSettingsFailed; });
}

// Gives the bare host name, without scheme or path, because updatesTileView appends "/apps." to
// it. The result is empty if the configured URL has no host.
QString updatesSiteHost() {
    return QUrl(AppConfig::fromBuild().siteUrl).host();
}

UpdatesTileView updatesTileView(const AsyncValue<QString>& status, const UpdatesTileState& state,
                                const QString& siteHost) {
    // Loading or failed without a value gives an empty text, which matches no known status and
    // leads to the "unavailable" subtitle.
    const QString current = status.valueOrNull() ? *status.valueOrNull() : QString();
    UpdatesTileView view;
    // The outcome of a check replaces the status text until the next check clears it.
    if (state.message)
        view.subtitle = *state.message;
    else if (current == QStringLiteral("direct"))
        view.subtitle = QStringLiteral("Checks daily when enabled. You choose when to install updates.");
    else if (current == QStringLiteral("appInstaller"))
        view.subtitle = QStringLiteral(
            "Windows checks for updates at launch and in the background through App Installer.");
    else if (current == QStringLiteral("store"))
        view.subtitle = QStringLiteral("Microsoft Store manages updates for this installation.");
    else if (current == QStringLiteral("manual"))
        view.subtitle = QStringLiteral("This build cannot update itself. Download the current one from ") +
                        siteHost + QStringLiteral("/apps.");
    else
        view.subtitle = QStringLiteral("Update status is unavailable. Try again when you are online.");
    // Depends on the status alone, so the button stays while a message is shown and a failed check
    // can be repeated.
    view.showCheck = current == QStringLiteral("appInstaller") || current == QStringLiteral("direct");
    view.checkText = state.busy ? QStringLiteral("Checking\u2026") : QStringLiteral("Check now");
    view.checkEnabled = !state.busy;
    return view;
}

DesktopUpdatesTileController::DesktopUpdatesTileController(ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , m_container(container) {}

QCoro::Task<void> DesktopUpdatesTileController::check() {
    const QPointer<DesktopUpdatesTileController> self(this);
    m_state.busy = true;
    m_state.message.reset();
    Q_EMIT stateChanged();
    // Failure is the starting point: a timeout, a host error and an unknown answer all leave this
    // text in place.
    QString message = kUpdateCheckFailed;
    try {
        const auto client = m_container.read(desktopBackgroundClientProvider);
        Clock* clock = m_container.read(desktopClockProvider);
        auto call = client->checkForUpdates();
        const QString answer = co_await withTimeout(*clock, std::move(call), kUpdateCheckLimit);
        if (!self)
            co_return;
        if (answer == QStringLiteral("upToDate"))
            message = QStringLiteral("DADAV is up to date.");
        else if (answer == QStringLiteral("available"))
            message = QStringLiteral("An update is available. Save your work and quit DADAV; Windows manages "
                                     "installation through App Installer.");
        else if (answer == QStringLiteral("checking"))
            message = QStringLiteral("Checking for updates\u2026");
    } catch (...) {
    }
    if (!self)
        co_return;
    // Both fields are set before the signal, so a slot never sees the new message with the button
    // still busy.
    m_state.message = message;
    m_state.busy = false;
    Q_EMIT stateChanged();
}

} // namespace dadav
