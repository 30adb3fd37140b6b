// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/host_startup.h"
#include "host/platform/file_registry.h"
#include "host/platform/linux_desktop_shell.h"
#include "host/platform/linux_process.h"
#include "host/platform/qt_tray_icon.h"
#include "host/platform/qt_window_services.h"
#include "host/platform/rendezvous_folder.h"
#include "host/platform/x11_hot_keys.h"
#include "host/platform/xdg_autostart.h"
#include "host/update_wiring.h"

#include <QApplication>

int main(int argc, char** argv) {
    using namespace dadav::host;
    // The raw arguments, before Qt takes its own options out of argv.
    QList<QByteArray> rawArguments;
    for (int i = 1; i < argc; ++i)
        rawArguments.append(QByteArray(argv[i]));

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("DADAV Desktop Preview"));
    QApplication::setApplicationDisplayName(QStringLiteral("DADAV"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.172+222"));
    QApplication::setOrganizationName(QStringLiteral("Dunmarrow, LLC"));
    QApplication::setWindowIcon(platform::applicationIcon());
    // Closing the last window is the host's decision, not Qt's.
    QApplication::setQuitOnLastWindowClosed(false);

    platform::LinuxProcessInfo process;
    platform::FlockStartupLock lock;
    platform::RendezvousFinder finder(process);
    platform::QtMessageBoxes boxes;
    platform::LinuxAppIdentity identity;
    platform::StderrDebugOutput debug;
    platform::QtMessagePoster poster;
    platform::QtScreens screens;
    platform::QtTitleBarTheme titleBar;
    platform::FileRegistry registry;
    platform::RendezvousPublisher properties(process);
    platform::QtTrayIcon tray;
    platform::NoWebViewRuntime webView;
    platform::X11HotKeys hotKeys;
    platform::XdgAutostart autostart;
    platform::LinuxPackageServices packages;
    platform::LinuxDesktopShell shell;
    ProcessUpdates updates;
    platform::Services services{&debug,   &poster,  &screens, &titleBar,  &registry, &properties, &tray,
                                &webView, &hotKeys, &process, &autostart, &packages, &shell,      &updates};

    HostProgram program{
        StartupServices{lock, process, finder, boxes},
        identity,
        services,
        [&properties](auto handler) { properties.setCopyDataHandler(std::move(handler)); },
        [] { return QApplication::exec(); },
    };
    return runHost(rawArguments, program);
}
