// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/platform/services.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace dadav::host {

// Reads the system's font configuration (on Debian some sixty files of XML, about 7 ms) on a thread
// of its own, while Qt connects to the display and the app library loads, so that the first text of
// the first window does not wait for it. Qt's font database reads the same default configuration
// and takes the one already made; should it come first, it reads its own and this one is dropped.
// The thread keeps off the main thread's processor where there is another. It is joined when the
// result is destroyed.
[[nodiscard]] std::jthread readFontConfigurationAhead();

// Opens the connection to the session bus (about 2 ms of waiting for the bus's answers) on a thread
// of its own, once the application exists, so that the window's first use of the bus, the tray's
// watch for a returning tray host, finds it open instead of waiting for it before the first frame.
// The connection is the process's one; Qt makes it at most once, and a caller who asks while it is
// being made waits for it. The thread is joined when the result is destroyed.
[[nodiscard]] std::jthread connectSessionBusAhead();

// Loads the app library of `dataFolder`, found as the engine finds it, on a thread of its own while
// Qt connects to the display: the dynamic loader's work for it and the libraries it brings, and its
// static data, are done before the first engine starts, which then finds it loaded. The same thread
// then runs the library's preparation ahead, if it has one, at once, and its preparation, if it has
// one, once told that the application object exists, while the host makes its window. A library
// that does not load is left for the engine to report.
// The thread keeps off the main thread's processor where there is another.
class AppLibraryAhead {
public:
    explicit AppLibraryAhead(const QString& dataFolder);
    // Finishes; a library whose application never came is not prepared.
    ~AppLibraryAhead();
    AppLibraryAhead(const AppLibraryAhead&) = delete;
    AppLibraryAhead& operator=(const AppLibraryAhead&) = delete;

    // Once, when the application object exists.
    void applicationReady();
    // Waits for the thread: before the application goes, as the preparation may use it.
    void finish();

private:
    std::promise<bool> m_application;
    bool m_told = false;
    std::jthread m_thread;
};

// 64-bit FNV-1a over the UTF-16 units of the lower-cased path.
[[nodiscard]] std::uint64_t startupPathHash(const QString& executablePath);
// "Local\DADAV.Startup.dadav.<hash>".
[[nodiscard]] QString startupMutexName(const QString& executablePath);

// One argument as strict UTF-8, cut at 32767 UTF-16 units; "" when it is not valid.
[[nodiscard]] QString wideToUtf8(QStringView argument);
// The program's arguments (argv[1..], raw bytes) as launch arguments.
[[nodiscard]] QStringList collectLaunchArguments(const QList<QByteArray>& rawArguments);
// The drawing link for "--open-drawing=<id>" or "--open-drawing" "<id>" with a valid id; "" else.
[[nodiscard]] QString openDrawingArgumentsToLink(const QStringList& arguments, const QString& scheme);

// 1: a running copy took the link; 0: none runs; -1: one runs but refused the link or gave no
// answer within 3 seconds, or the executable path could not be read.
[[nodiscard]] int forwardLinkToRunningInstance(const QByteArray& link, platform::ProcessInfo& process,
                                               platform::InstanceFinder& finder);

struct StartupServices {
    platform::StartupLock& lock;
    platform::ProcessInfo& process;
    platform::InstanceFinder& finder;
    platform::MessageBoxes& boxes;
};

// Steps up to the link hand-off. Either an exit code (the lock already released), or the launch
// arguments for the app with the start-up lock held.
struct StartupDecision {
    std::optional<int> exitCode;
    QStringList arguments;
};
[[nodiscard]] StartupDecision beginStartup(const QList<QByteArray>& rawArguments, StartupServices& services);

inline const QString kStartupBusyText = QStringLiteral("DADAV is still starting. Try opening it again.");
inline const QString kLinkBusyText =
    QStringLiteral("DADAV is still starting or is busy. Try opening the link again.");
inline const QString kAppUserModelId = QStringLiteral("Dunmarrow.DADAV.DesktopPreview");

// The whole program after the link hand-off: identity, engine project, main window, message loop.
struct HostProgram {
    StartupServices startup;
    platform::AppIdentity& identity;
    platform::Services& window;
    // Connects the copy-data listener to the main window's message handling.
    std::function<void(std::function<std::int64_t(const engine::CopyData&)>)> connectCopyData;
    // Runs the message loop until the main window is gone.
    std::function<int()> runMessageLoop;
    // The folder holding the app library; "data" beside the executable.
    QString dataFolder = QStringLiteral("data");
};
[[nodiscard]] int runHost(const QList<QByteArray>& rawArguments, HostProgram& program);

} // namespace dadav::host
