// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/host_startup.h"
#include "host/linux_host.h"

#include <QApplication>

int main(int argc, char** argv) {
    using namespace dadav::host;
    const std::jthread fontConfiguration = readFontConfigurationAhead();
    AppLibraryAhead appLibrary(LinuxHost::defaultDataFolder());
    // The raw arguments, before Qt takes its own options out of argv.
    QList<QByteArray> rawArguments;
    for (int i = 1; i < argc; ++i)
        rawArguments.append(QByteArray(argv[i]));

    // No Qt::AA_ShareOpenGLContexts here: with it the application makes its shared GL context at
    // start, which maps the GL driver (software GL brings all of LLVM) before the first window.
    // The web view's module makes that context with the first view (plugins/web_engine_module.cpp).
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("DADAV Desktop Preview"));
    QApplication::setApplicationDisplayName(QStringLiteral("DADAV"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.172+222"));
    QApplication::setOrganizationName(QStringLiteral("Dunmarrow, LLC"));
    // Closing the last window is the host's decision, not Qt's.
    QApplication::setQuitOnLastWindowClosed(false);
    appLibrary.applicationReady();
    const std::jthread sessionBus = connectSessionBusAhead();

    LinuxHost host;
    const int code = host.run(rawArguments, [] { return QApplication::exec(); });
    appLibrary.finish();
    return code;
}
