// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/linux_host.h"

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

namespace dadav::host {

// In the order they depend on each other.
struct LinuxHost::Parts {
    // Members are built from top to bottom and destroyed in reverse, so process must stay above
    // finder and properties, whose initializers take it.
    platform::LinuxProcessInfo process;
    platform::FlockStartupLock lock;
    platform::RendezvousFinder finder{process};
    platform::QtMessageBoxes boxes;
    platform::LinuxAppIdentity identity;
    platform::StderrDebugOutput debug;
    platform::QtMessagePoster poster;
    platform::QtScreens screens;
    platform::QtTitleBarTheme titleBar;
    platform::FileRegistry registry;
    platform::RendezvousPublisher properties{process};
    platform::QtTrayIcon tray;
    platform::NoWebViewRuntime webView;
    platform::X11HotKeys hotKeys;
    platform::XdgAutostart autostart;
    platform::LinuxPackageServices packages;
    platform::LinuxDesktopShell shell;
    ProcessUpdates updates;
    // The pointers fill the fields by position, so their order must match that of Services. They
    // point into this same object, which must therefore stay at one address while they are in use.
    platform::Services services{&debug,   &poster,  &screens, &titleBar,  &registry, &properties, &tray,
                                &webView, &hotKeys, &process, &autostart, &packages, &shell,      &updates};
};

LinuxHost::LinuxHost()
    : m_parts(std::make_unique<Parts>()) {}

// Defaulted here, where Parts is complete, because unique_ptr cannot delete an incomplete type.
LinuxHost::~LinuxHost() = default;

int LinuxHost::run(const QList<QByteArray>& rawArguments, std::function<int()> runMessageLoop,
                   const QString& dataFolder) {
    Parts& parts = *m_parts;
    // The fields are filled by position. The lambda keeps a reference to the parts, which live
    // until this LinuxHost is destroyed, so a handler can be installed on properties during
    // runHost.
    HostProgram program{
        StartupServices{parts.lock, parts.process, parts.finder, parts.boxes},
        parts.identity,
        parts.services,
        [&parts](auto handler) { parts.properties.setCopyDataHandler(std::move(handler)); },
        std::move(runMessageLoop),
        dataFolder,
    };
    return runHost(rawArguments, program);
}

} // namespace dadav::host
