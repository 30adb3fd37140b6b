// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the two desktop settings tiles show and do, without widgets: the tiles render these views and
// forward the member's input to these controllers.

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace dadav {

class ProviderContainer;
template <typename T>
class AsyncValue;

// The failure and notice lines of the tiles.
inline const QString kBackgroundChangeFailed = QStringLiteral("Could not change background mode. Try again.");
inline const QString kLaunchChangeFailed = QStringLiteral("Could not change launch at login. Try again.");
inline const QString kLaunchNeedsApproval =
    QStringLiteral("Allow DADAV in your computer\u2019s Login or Startup settings.");
inline const QString kLoginSettingsFailed =
    QStringLiteral("Open Login or Startup settings on your computer to manage DADAV.");
inline const QString kUpdateCheckFailed =
    QStringLiteral("Could not check for updates. Try again when you are online.");

struct BackgroundTileState {
    bool backgroundBusy = false;
    bool loginBusy = false;
    std::optional<QString> message;
};

struct BackgroundTileView {
    bool keepRunningOn = false;
    QString keepRunningSubtitle;
    bool keepRunningEnabled = false;
    bool launchOn = false;
    QString launchSubtitle;
    bool launchEnabled = false;
    bool showLoginSettings = false;
    std::optional<QString> message;
};

// The keep-running and launch-at-login rows from the host's answers and the tile's own state.
[[nodiscard]] BackgroundTileView backgroundTileView(const AsyncValue<bool>& background,
                                                    const AsyncValue<QString>& login,
                                                    const BackgroundTileState& state);

// The background tile's operations. It lives as a child of its tile: a call whose answer arrives
// after the tile went changes nothing.
class DesktopBackgroundTileController final : public QObject {
    Q_OBJECT
public:
    DesktopBackgroundTileController(ProviderContainer& container, QObject* parent);

    [[nodiscard]] const BackgroundTileState& state() const { return m_state; }

    // Asks the host to keep running after its window closes (or not); waits as long as the host takes.
    QCoro::Task<void> setEnabled(bool enabled);
    // Asks the host to launch at login (or not), for at most 15 seconds.
    QCoro::Task<void> setLaunchAtLogin(bool enabled);
    QCoro::Task<void> openLoginSettings();

Q_SIGNALS:
    void stateChanged();

private:
    void update(const std::function<void(BackgroundTileState&)>& change);

    ProviderContainer& m_container;
    BackgroundTileState m_state;
};

struct UpdatesTileState {
    bool busy = false;
    std::optional<QString> message;
};

struct UpdatesTileView {
    QString subtitle;
    bool showCheck = false;
    QString checkText;
    bool checkEnabled = false;
};

// The host name that the "manual" sentence names: the web site's of the built-in configuration.
[[nodiscard]] QString updatesSiteHost();

[[nodiscard]] UpdatesTileView updatesTileView(const AsyncValue<QString>& status,
                                              const UpdatesTileState& state, const QString& siteHost);

// The updates tile's check, a child of its tile like the background tile's controller.
class DesktopUpdatesTileController final : public QObject {
    Q_OBJECT
public:
    DesktopUpdatesTileController(ProviderContainer& container, QObject* parent);

    [[nodiscard]] const UpdatesTileState& state() const { return m_state; }

    // Asks the host to check for updates, for at most 30 seconds.
    QCoro::Task<void> check();

Q_SIGNALS:
    void stateChanged();

private:
    ProviderContainer& m_container;
    UpdatesTileState m_state;
};

} // namespace dadav
