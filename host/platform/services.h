// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/platform/window_messages.h"

#include <QByteArray>
#include <QIcon>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>
#include <sys/types.h>
#include <vector>

class QObject;
class QWidget;

// The system services the host uses, each behind a small interface: the Linux implementations live
// beside this file, the fakes in host/testing.
namespace dadav::host::platform {

// One line for the developer ("DADAV could not …"), written to the debugger's output.
class DebugOutput {
public:
    virtual ~DebugOutput() = default;
    virtual void write(const QString& text) = 0;
};

// Plain information boxes shown before the main window exists.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void information(const QString& caption, const QString& text) = 0;
};

// Posting messages to host windows and ending the message loop.
class MessagePoster {
public:
    virtual ~MessagePoster() = default;
    // False when the message could not be queued (the target is gone).
    [[nodiscard]] virtual bool post(QObject* target, WindowMessageId message, WParam wParam,
                                    LParam lParam) = 0;
    virtual void postQuit(int exitCode) = 0;
};

// The monitor a point lies on: its dpi and its work area in physical pixels.
struct MonitorInfo {
    int dpi = 96;
    QRect workArea;
};

// The frame an overlapped window adds around its client area, in physical pixels.
struct FrameInsets {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    [[nodiscard]] int width() const { return left + right; }
    [[nodiscard]] int height() const { return top + bottom; }
};

class Screens {
public:
    virtual ~Screens() = default;
    // The monitor nearest to `point` (logical coordinates), or nothing when there is none.
    [[nodiscard]] virtual std::optional<MonitorInfo> monitorNearest(QPoint point) = 0;
    [[nodiscard]] virtual std::optional<FrameInsets> frameInsets(int dpi) = 0;
};

// The dark or light title bar of a window.
class TitleBarTheme {
public:
    virtual ~TitleBarTheme() = default;
    virtual void setDark(QWidget* window, bool dark) = 0;
};

// Result codes of the registry, as callers test them.
enum class RegistryResult : std::int32_t {
    Success = 0,
    FileNotFound = 2,
    PathNotFound = 3,
    MoreData = 234,
    WrongType = 1630,
    AccessDenied = 5,
};

enum class RegistryHive { CurrentUser, LocalMachine };

struct RegistryDword {
    RegistryResult result = RegistryResult::FileNotFound;
    std::uint32_t value = 0;
};

// Typed values under keys written with backslashes ("Software\Dunmarrow\...").
class Registry {
public:
    virtual ~Registry() = default;
    [[nodiscard]] virtual RegistryDword getDword(RegistryHive hive, const QString& key,
                                                 const QString& name) = 0;
    // Creates the key when missing.
    [[nodiscard]] virtual RegistryResult setDword(RegistryHive hive, const QString& key, const QString& name,
                                                  std::uint32_t value) = 0;
};

// The start-up lock of one executable: ordered start-ups, released by a dead holder.
class StartupLock {
public:
    enum class Result { Owned, TimedOut, CannotCreate };
    virtual ~StartupLock() = default;
    [[nodiscard]] virtual Result acquire(const QString& name, std::chrono::milliseconds timeout) = 0;
    virtual void release() = 0;
};

// The executable and other processes.
class ProcessInfo {
public:
    virtual ~ProcessInfo() = default;
    // The running executable's full path; nothing when it cannot be read or is 32768 units or
    // longer.
    [[nodiscard]] virtual std::optional<QString> executablePath() = 0;
    // The full image path of a process; nothing when it cannot be examined.
    [[nodiscard]] virtual std::optional<QString> imagePathOf(pid_t pid) = 0;
    [[nodiscard]] virtual bool isAlive(pid_t pid) = 0;
    [[nodiscard]] virtual pid_t currentPid() = 0;
};

// Properties of a running main window, as another process sees them.
struct InstanceRecord {
    pid_t pid = 0;
    QMap<QString, std::uint64_t> properties;
    QString socketName;
};

// The main window's own properties, published for other copies of the program.
class WindowProperties {
public:
    virtual ~WindowProperties() = default;
    [[nodiscard]] virtual bool set(const QString& name, std::uint64_t value) = 0;
    [[nodiscard]] virtual std::optional<std::uint64_t> get(const QString& name) const = 0;
    virtual void remove(const QString& name) = 0;
};

// Where a starting copy looks for running main windows and hands a link over.
class InstanceFinder {
public:
    virtual ~InstanceFinder() = default;
    // Live main windows, newest first.
    [[nodiscard]] virtual std::vector<InstanceRecord> instances() = 0;
    // Sends copy-data and waits for the reply; -1 when it could not be sent or timed out.
    [[nodiscard]] virtual std::int64_t sendCopyData(const InstanceRecord& target, std::uint32_t dwData,
                                                    const QByteArray& bytes,
                                                    std::chrono::milliseconds timeout) = 0;
};

// The process's package identity and application id.
class AppIdentity {
public:
    virtual ~AppIdentity() = default;
    // 15700: no package; 122: packaged; anything else: failure.
    [[nodiscard]] virtual std::int32_t currentPackageFullNameResult() = 0;
    [[nodiscard]] virtual bool setExplicitAppUserModelId(const QString& id) = 0;
};

// The notification-area icon of the main window. Its events arrive as posted kTrayIconMessage
// with the event in the low word of lParam.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    [[nodiscard]] virtual bool add(QObject* window, WindowMessageId callbackMessage, const QString& tip) = 0;
    [[nodiscard]] virtual bool setVersion(int version) = 0;
    virtual void remove() = 0;
    // Id of the message raised when the tray host comes back; 0 when there is none.
    [[nodiscard]] virtual WindowMessageId registerTaskbarCreatedMessage(QObject* window) = 0;
    // The chosen command of the icon's menu at the cursor, or 0 when none was chosen.
    [[nodiscard]] virtual int trackMenu(const std::vector<std::pair<int, QString>>& items) = 0;
};

// The global snipe hot key, Ctrl+Alt+Shift+S without auto-repeat. A press is posted to the window
// as kWmHotKey with the id in wParam.
class HotKeys {
public:
    virtual ~HotKeys() = default;
    // False when the keys cannot be taken (another program holds them, or no X server).
    [[nodiscard]] virtual bool registerHotKey(QObject* window, int id) = 0;
    virtual void unregisterHotKey(QObject* window, int id) = 0;
};

// The embedded web view's runtime, released once after the main view is gone.
class WebViewRuntime {
public:
    virtual ~WebViewRuntime() = default;
    virtual void shutdown() = 0;
};

// Launch at login for the unpackaged program: one stored command, the current user's entry of
// the name "DADAV" (on Linux an autostart desktop entry whose Exec line is the stored command).
class RunAtLogin {
public:
    enum class Result { Success, NotFound, Failed };
    struct Read {
        Result result = Result::NotFound;
        QString command;
    };
    virtual ~RunAtLogin() = default;
    [[nodiscard]] virtual Read read() = 0;
    [[nodiscard]] virtual Result write(const QString& command) = 0;
    // NotFound is no failure.
    [[nodiscard]] virtual Result remove() = 0;
    // The stored command that starts `executablePath` at login.
    [[nodiscard]] virtual QString commandFor(const QString& executablePath) const = 0;
};

// The package the program runs from, when it has package identity: its start-up task, its App
// Installer information and its signature. Every call may fail, reported as a thrown
// std::runtime_error.
class PackageServices {
public:
    enum class StartupTaskState {
        Disabled,
        DisabledByUser,
        Enabled,
        DisabledByPolicy,
        EnabledByPolicy,
        Other
    };
    enum class UpdateAvailability { NoUpdates, Available, Required, Unknown, Error };
    virtual ~PackageServices() = default;
    // 15700: no package; 122: packaged; anything else: failure.
    [[nodiscard]] virtual std::int32_t currentPackageFullNameResult() = 0;
    [[nodiscard]] virtual StartupTaskState startupTaskState(const QString& taskId) = 0;
    [[nodiscard]] virtual StartupTaskState requestEnableStartupTask(const QString& taskId) = 0;
    virtual void disableStartupTask(const QString& taskId) = 0;
    [[nodiscard]] virtual bool hasAppInstallerInfo() = 0;
    [[nodiscard]] virtual UpdateAvailability checkUpdateAvailability() = 0;
    [[nodiscard]] virtual bool signedByStore() = 0;
};

// What the shell opens for the host, and what it reads of the clipboard and the foreground.
class DesktopShell {
public:
    virtual ~DesktopShell() = default;
    // The shell's open of `target` ("ms-settings:startupapps", "ms-screenclip://..."): above 32 when
    // it was started, else an error code (2: nothing handles it).
    [[nodiscard]] virtual std::int64_t open(const QString& target, QWidget* parent) = 0;
    [[nodiscard]] virtual std::uint32_t clipboardSequenceNumber() = 0;
    [[nodiscard]] virtual bool clipboardHasBitmap() = 0;
    // The screen clipping tool has the foreground (the user is selecting).
    [[nodiscard]] virtual bool clippingToolInForeground() = 0;
    // What the member reads when the startup settings or the clipping tool do not open (`code`: what
    // `open` answered). They name the system's own tools; these are Windows'.
    [[nodiscard]] virtual QString startupSettingsFailure() const {
        return QStringLiteral("Could not open Windows Startup settings.");
    }
    [[nodiscard]] virtual QString clippingFailure(std::int64_t code) const {
        return QStringLiteral("Windows screen clipping could not start (code ") + QString::number(code) +
               QStringLiteral(").");
    }
};

// The update framework's hand-over as the main window sees it, on the UI thread; `active` and
// `checkForUpdatesWithUi` are also called by the launch-at-login and update workers.
class Updates {
public:
    virtual ~Updates() = default;
    [[nodiscard]] virtual bool active() = 0;
    virtual void checkForUpdatesWithUi() = 0;
    [[nodiscard]] virtual bool isShutdownAsked(std::uint64_t generation) = 0;
    [[nodiscard]] virtual bool isClosing(std::uint64_t generation) = 0;
    [[nodiscard]] virtual bool answerShutdown(std::uint64_t generation, bool allow) = 0;
    virtual void markStopped() = 0;
};

// Everything a host window reaches outside itself.
struct Services {
    DebugOutput* debug = nullptr;
    MessagePoster* poster = nullptr;
    Screens* screens = nullptr;
    TitleBarTheme* titleBar = nullptr;
    Registry* registry = nullptr;
    WindowProperties* properties = nullptr;
    TrayIcon* tray = nullptr;
    WebViewRuntime* webView = nullptr;
    HotKeys* hotKeys = nullptr;
    ProcessInfo* process = nullptr;
    RunAtLogin* runAtLogin = nullptr;
    PackageServices* packages = nullptr;
    DesktopShell* shell = nullptr;
    Updates* updates = nullptr;
};

} // namespace dadav::host::platform
