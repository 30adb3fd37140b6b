// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/background/ui/desktop_background_tile.h"

#include "core/async/detached.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "desktop/background/desktop_background_providers.h"
#include "desktop/background/desktop_tile_controllers.h"
#include "desktop/background/ui/desktop_tile_rows.h"
#include "shared/page_parts.h"
#include "shared/toggle_switch.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace dadav {

// Builds the tile's widgets once and afterwards redraws them in a single place. Clicks become
// detached controller tasks; their outcome comes back through the controller's stateChanged or a
// change in one of the two host providers, and both lead to render(). That method works out the
// view from the providers and the controller's state, so the switches hold no truth of their own.
// The connections and the closing render() come after the widgets are created, because render()
// writes to the switches, the labels and the settings button without null checks.
DesktopBackgroundTile::DesktopBackgroundTile(ProviderContainer& container, QWidget* parent)
    : QFrame(parent)
    , m_container(container)
    , m_controller(new DesktopBackgroundTileController(container, this)) {
    setObjectName(QStringLiteral("desktop_background_tile"));
    theme::setVariant(*this, QStringLiteral("card"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme::spacing::lg, theme::spacing::lg, theme::spacing::lg,
                               theme::spacing::lg);
    layout->setSpacing(theme::spacing::md);

    const QString keepRunning = QStringLiteral("Keep DADAV running");
    auto background = desktop_tiles::makeRow(Icon::DesktopWindow, keepRunning, 0, this);
    m_backgroundSubtitle = background.subtitle;
    m_backgroundSubtitle->setObjectName(QStringLiteral("desktop_background_subtitle"));
    m_backgroundSwitch = new ToggleSwitch(keepRunning, this);
    m_backgroundSwitch->setObjectName(QStringLiteral("desktop_background_switch"));
    background.layout->addWidget(m_backgroundSwitch, 0, Qt::AlignVCenter);
    layout->addLayout(background.layout);

    auto* note =
        mutedNote(QStringLiteral("Desktop alerts are controlled separately below. On Air output windows "
                                 "stay open. Quit DADAV stops background refresh and alerts until you "
                                 "open the app again."),
                  this, QStringLiteral("desktop_background_note"));
    note->setContentsMargins(desktop_tiles::textIndent(), 0, 0, 0);
    layout->addWidget(note);

    const QString launch = QStringLiteral("Launch DADAV at login");
    auto login = desktop_tiles::makeRow(Icon::Login, launch, 0, this);
    m_loginSubtitle = login.subtitle;
    m_loginSubtitle->setObjectName(QStringLiteral("desktop_login_subtitle"));
    m_loginSwitch = new ToggleSwitch(launch, this);
    m_loginSwitch->setObjectName(QStringLiteral("desktop_login_switch"));
    login.layout->addWidget(m_loginSwitch, 0, Qt::AlignVCenter);
    layout->addLayout(login.layout);

    m_loginSettings = new QPushButton(QStringLiteral("Open Login or Startup settings"), this);
    m_loginSettings->setObjectName(QStringLiteral("desktop_login_settings"));
    m_loginSettings->setAccessibleName(m_loginSettings->text());
    theme::setVariant(*m_loginSettings, QStringLiteral("text"));
    // Left-aligned under the row's texts, as its action.
    auto* settingsRow = new QHBoxLayout;
    // This row starts one md further left than the note and the message, which use the full text
    // indent.
    settingsRow->setContentsMargins(desktop_tiles::textIndent() - theme::spacing::md, 0, 0, 0);
    settingsRow->addWidget(m_loginSettings, 0, Qt::AlignLeft);
    settingsRow->addStretch(1);
    layout->addLayout(settingsRow);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("desktop_background_message"));
    m_message->setWordWrap(true);
    m_message->setContentsMargins(desktop_tiles::textIndent(), 0, 0, 0);
    layout->addWidget(m_message);

    // The clicked value is only a request. The task starts first, so that the render() after it
    // can already take in the controller's new state.
    connect(m_backgroundSwitch, &ToggleSwitch::clicked, this, [this](bool on) {
        runDetached(m_controller->setEnabled(on), QStringLiteral("background mode change"));
        // The switch shows the host's state, which follows once the host has answered.
        render();
    });
    connect(m_loginSwitch, &ToggleSwitch::clicked, this, [this](bool on) {
        runDetached(m_controller->setLaunchAtLogin(on), QStringLiteral("launch at login change"));
        render();
    });
    // No render() follows here, since nothing on the button itself has to be set back; the result
    // shows through stateChanged.
    connect(m_loginSettings, &QPushButton::clicked, this,
            [this] { runDetached(m_controller->openLoginSettings(), QStringLiteral("login settings")); });
    connect(m_controller, &DesktopBackgroundTileController::stateChanged, this,
            &DesktopBackgroundTile::render);
    // The values passed in are ignored because render() reads both providers afresh. The generic
    // parameters let one lambda serve the bool and the QString provider.
    const auto rerender = [this](const auto&, const auto&) { render(); };
    m_container.listen(this, desktopBackgroundEnabledProvider, rerender);
    m_container.listen(this, desktopLaunchAtLoginProvider, rerender);
    // A change made in the system's settings shows when the member comes back.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            return;
        // The background mode is not asked for again here. The update status is not drawn by this
        // tile, but its other readers gain from the same return to the foreground.
        m_container.invalidate(desktopLaunchAtLoginProvider);
        m_container.invalidate(desktopWindowsUpdateProvider);
    });
    render();
}

// Writes the whole view each time instead of tracking what changed, so it can be called from any
// trigger and in any order.
void DesktopBackgroundTile::render() {
    const BackgroundTileView view =
        backgroundTileView(m_container.read(desktopBackgroundEnabledProvider),
                           m_container.read(desktopLaunchAtLoginProvider), m_controller->state());
    {
        // Keeps a redraw from being taken for the member's input. The braces end the blocking
        // before the next setters run.
        const QSignalBlocker block(m_backgroundSwitch);
        m_backgroundSwitch->setChecked(view.keepRunningOn);
    }
    m_backgroundSwitch->setEnabled(view.keepRunningEnabled);
    m_backgroundSubtitle->setText(view.keepRunningSubtitle);
    // The subtitle is a separate label, so its text is repeated on the switch for screen readers.
    m_backgroundSwitch->setAccessibleDescription(view.keepRunningSubtitle);
    {
        const QSignalBlocker block(m_loginSwitch);
        m_loginSwitch->setChecked(view.launchOn);
    }
    m_loginSwitch->setEnabled(view.launchEnabled);
    m_loginSubtitle->setText(view.launchSubtitle);
    m_loginSwitch->setAccessibleDescription(view.launchSubtitle);
    m_loginSettings->setVisible(view.showLoginSettings);
    // Without a message the label is emptied and hidden, so an earlier failure does not linger or
    // take up room.
    m_message->setText(view.message.value_or(QString()));
    m_message->setVisible(view.message.has_value());
}

} // namespace dadav
