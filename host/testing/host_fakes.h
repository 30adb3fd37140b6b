// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/platform/qt_window_services.h"
#include "host/platform/services.h"

#include <QMap>
#include <QStringList>

#include <deque>
#include <map>
#include <mutex>
#include <set>

// Fakes of the host's platform services: each records what it was asked and can be told to fail.
namespace dadav::host::test {

// Keeps each written text as its own entry, in call order. No lock guards the list, so a test must
// not read it while another thread may still write.
class FakeDebugOutput final : public platform::DebugOutput {
public:
    void write(const QString& text) override { lines.append(text); }
    QStringList lines;
};

class FakeMessageBoxes final : public platform::MessageBoxes {
public:
    void information(const QString& caption, const QString& text) override {
        // Caption and text become one entry, so a box with caption "A" and text "b" is stored as
        // "A: b" and a test compares a single string.
        boxes.append(caption + QStringLiteral(": ") + text);
    }
    QStringList boxes;
};

// Posts for real (so messages arrive on the event loop) unless told to fail.
class FakePoster final : public platform::MessagePoster {
public:
    [[nodiscard]] bool post(QObject* target, WindowMessageId message, WParam wParam, LParam lParam) override;
    // Records the exit code and leaves the event loop running, so a test can go on after the code
    // under test has asked to quit.
    void postQuit(int exitCode) override { quits.push_back(exitCode); }
    // Messages that fail to post. Workers post too: change it only while none runs.
    std::set<WindowMessageId> failing;
    std::vector<int> quits;
    // Returns a copy made under the lock, so the caller can walk through it while workers go on
    // posting.
    [[nodiscard]] std::vector<WindowMessageId> posted() const {
        std::lock_guard lock(m_mutex);
        return m_posted;
    }

private:
    // Guards `m_posted`. It is mutable because the const `posted()` has to lock it. `quits` is
    // written without it, so `postQuit` and reads of `quits` belong on one thread.
    mutable std::mutex m_mutex;
    std::vector<WindowMessageId> m_posted;
    platform::QtMessagePoster m_real;
};

class FakeScreens final : public platform::Screens {
public:
    // Ignores the point: one monitor answers for the whole desktop. Set `monitor` to nullopt to
    // play a system that finds none.
    [[nodiscard]] std::optional<platform::MonitorInfo> monitorNearest(QPoint) override { return monitor; }
    [[nodiscard]] std::optional<platform::FrameInsets> frameInsets(int) override { return insets; }
    std::optional<platform::MonitorInfo> monitor = platform::MonitorInfo{96, QRect(0, 0, 1920, 1080)};
    // Present by default, with value-initialised insets. That differs from nullopt, which plays a
    // failed query.
    std::optional<platform::FrameInsets> insets = platform::FrameInsets{};
};

class FakeTitleBar final : public platform::TitleBarTheme {
public:
    void setDark(QWidget* window, bool dark) override { calls.emplace_back(window, dark); }
    // The window pointers are recorded for comparison. They own nothing, so a test must not follow
    // one after its window is gone.
    std::vector<std::pair<QWidget*, bool>> calls;
};

// An in-memory registry; a value is a DWORD or, to test type checks, a text.
class InMemoryRegistry final : public platform::Registry {
public:
    [[nodiscard]] platform::RegistryDword getDword(platform::RegistryHive hive, const QString& key,
                                                   const QString& name) override;
    [[nodiscard]] platform::RegistryResult setDword(platform::RegistryHive hive, const QString& key,
                                                    const QString& name, std::uint32_t value) override;
    // Takes no hive, unlike `getDword` and `setDword`, so a caller cannot choose one for a text
    // value.
    void setText(const QString& key, const QString& name, const QString& value);

    bool failWrites = false;
    // The hive, key and name form one map key, so the same name under two keys gives two separate
    // entries. The variant lets a test plant a value that is not a number.
    std::map<QString, std::variant<std::uint32_t, QString>> values; // "HKCU\<key>\<name>"
};

class FakeProperties final : public platform::WindowProperties {
public:
    [[nodiscard]] bool set(const QString& name, std::uint64_t value) override;
    [[nodiscard]] std::optional<std::uint64_t> get(const QString& name) const override;
    // Removing a name that was never set changes nothing, so clean-up code may run twice.
    void remove(const QString& name) override { properties.remove(name); }
    std::set<QString> failing;
    QMap<QString, std::uint64_t> properties;
};

class FakeTray final : public platform::TrayIcon {
public:
    [[nodiscard]] bool add(QObject*, WindowMessageId, const QString& tip) override;
    // Answers from the flag alone. It does not look at `present`, so a failing version call leaves
    // an added icon in place.
    [[nodiscard]] bool setVersion(int) override { return versionWorks; }
    // Clears just the flag. `adds` and `tip` keep what earlier calls left there, so a test can
    // still check them after the icon is gone.
    void remove() override { present = false; }
    [[nodiscard]] WindowMessageId registerTaskbarCreatedMessage(QObject*) override { return taskbarCreated; }
    [[nodiscard]] int trackMenu(const std::vector<std::pair<int, QString>>& items) override;

    bool available = true;
    bool versionWorks = true;
    bool present = false;
    int adds = 0;
    QString tip;
    // A fixed number that a test can send itself to play a restarted taskbar; nothing is
    // registered with the system.
    WindowMessageId taskbarCreated = kWmApp + 0x3F00;
    int menuChoice = 0;
    QStringList menuItems;
};

class FakeWebView final : public platform::WebViewRuntime {
public:
    void shutdown() override { ++shutdowns; }
    // A count and not a flag, so a second shutdown shows up as 2.
    int shutdowns = 0;
};

// Has room for one hot key. Registering a second id replaces the first in `registered`, where 0
// means that none is held, so tests should use ids other than 0.
class FakeHotKeys final : public platform::HotKeys {
public:
    [[nodiscard]] bool registerHotKey(QObject*, int id) override {
        // A refused registration leaves `registered` as it was, so an earlier successful id stays
        // visible.
        if (!available)
            return false;
        registered = id;
        return true;
    }
    // Ignores the id and clears whatever is registered.
    void unregisterHotKey(QObject*, int) override { registered = 0; }
    bool available = true;
    int registered = 0;
};

// The login entry in memory; workers call it, so every access is locked.
class FakeRunAtLogin final : public platform::RunAtLogin {
public:
    [[nodiscard]] Read read() override;
    [[nodiscard]] Result write(const QString& command) override;
    [[nodiscard]] Result remove() override;
    [[nodiscard]] QString commandFor(const QString& executablePath) const override {
        // The quotation marks keep a path with spaces together as one argument: /opt/my app/x
        // becomes "/opt/my app/x".
        return QLatin1Char('"') + executablePath + QLatin1Char('"');
    }
    void store(std::optional<QString> command);
    // Hands out a copy, so the caller holds no reference to a value that a worker may replace.
    // Nullopt means that there is no entry, which is not the same as an empty command.
    [[nodiscard]] std::optional<QString> stored() const;
    void failReads(bool fail);
    void failWrites(bool fail);

private:
    mutable std::mutex m_mutex;
    std::optional<QString> m_command;
    // Reads and writes have separate flags, so a test can let one work while the other fails.
    bool m_failReads = false;
    bool m_failWrites = false;
};

// A package in every state the system can report; unpackaged unless told otherwise.
class FakePackages final : public platform::PackageServices {
public:
    [[nodiscard]] std::int32_t currentPackageFullNameResult() override { return packageResult.load(); }
    [[nodiscard]] StartupTaskState startupTaskState(const QString& taskId) override;
    [[nodiscard]] StartupTaskState requestEnableStartupTask(const QString& taskId) override;
    void disableStartupTask(const QString& taskId) override;
    [[nodiscard]] bool hasAppInstallerInfo() override { return appInstaller.load(); }
    [[nodiscard]] UpdateAvailability checkUpdateAvailability() override { return availability.load(); }
    [[nodiscard]] bool signedByStore() override { return store.load(); }

    // The same default as `FakeAppIdentity::packageResult`. The two are independent, so a test
    // that uses both fakes has to change both to play a packaged app.
    std::atomic<std::int32_t> packageResult{15700};
    // The fields here are atomic one by one, so a test may change them while another thread asks.
    // Two changes are not seen as one step: set the values that belong together before starting
    // the work.
    std::atomic<StartupTaskState> state{StartupTaskState::Disabled};
    // What the system answers to a request to enable.
    std::atomic<StartupTaskState> afterEnable{StartupTaskState::Enabled};
    std::atomic<bool> appInstaller{false};
    std::atomic<UpdateAvailability> availability{UpdateAvailability::NoUpdates};
    std::atomic<bool> store{false};
    std::atomic<bool> failTask{false};
};

class FakeShell final : public platform::DesktopShell {
public:
    [[nodiscard]] std::int64_t open(const QString& target, QWidget*) override {
        // Recorded before the result is returned, so targets whose opening is made to fail are
        // listed too.
        opened.append(target);
        return openResult;
    }
    // Reading does not advance the number. A test plays a new copy to the clipboard by changing
    // `sequence` itself.
    [[nodiscard]] std::uint32_t clipboardSequenceNumber() override { return sequence; }
    [[nodiscard]] bool clipboardHasBitmap() override { return bitmap; }
    [[nodiscard]] bool clippingToolInForeground() override { return toolInForeground; }
    std::int64_t openResult = 42;
    QStringList opened;
    std::uint32_t sequence = 1;
    bool bitmap = false;
    bool toolInForeground = false;
};

// The update hand-over as a script: one generation asking, closing or neither.
class FakeUpdates final : public platform::Updates {
public:
    [[nodiscard]] bool active() override { return isActive.load(); }
    void checkForUpdatesWithUi() override { ++checks; }
    // 0 stands for no generation, so tests should use numbers from 1.
    [[nodiscard]] bool isShutdownAsked(std::uint64_t generation) override { return generation == asking; }
    [[nodiscard]] bool isClosing(std::uint64_t generation) override { return generation == closing; }
    [[nodiscard]] bool answerShutdown(std::uint64_t generation, bool allow) override {
        // Recorded before the check, so refused answers can be seen as well.
        answers.emplace_back(generation, allow);
        if (generation != asking || !takesAnswers)
            return false;
        // An ask takes one answer. With `asking` at 3, the first answer for 3 returns true and
        // sets it to 0, and a second answer for 3 returns false. `closing` is not touched; the
        // test sets it to play the next stage.
        asking = 0;
        return true;
    }
    void markStopped() override { ++stops; }

    // This and `checks` are atomic and may be used across threads. The plain fields below belong
    // to one thread at a time.
    std::atomic<bool> isActive{false};
    std::atomic<int> checks{0};
    std::uint64_t asking = 0;
    std::uint64_t closing = 0;
    // When false, an answer is refused although `isShutdownAsked` still says yes. That plays an
    // ask which ends between the two calls.
    bool takesAnswers = true;
    std::vector<std::pair<std::uint64_t, bool>> answers;
    int stops = 0;
};

class FakeStartupLock final : public platform::StartupLock {
public:
    // Ignores the waiting time and answers at once, so a test of a lock held elsewhere does not
    // have to wait.
    [[nodiscard]] Result acquire(const QString& name, std::chrono::milliseconds) override {
        names.append(name);
        // Follows the latest call: any result other than `Owned` leaves `held` false.
        held = result == Result::Owned;
        return result;
    }
    void release() override { held = false; }
    Result result = Result::Owned;
    bool held = false;
    QStringList names;
};

class FakeProcessInfo final : public platform::ProcessInfo {
public:
    [[nodiscard]] std::optional<QString> executablePath() override { return self; }
    [[nodiscard]] std::optional<QString> imagePathOf(pid_t pid) override;
    // Looks at the key alone, so a process listed with an empty path is alive although its path
    // cannot be read.
    [[nodiscard]] bool isAlive(pid_t pid) override { return images.contains(pid); }
    // Fixed, so a test that plays another instance must give it a pid other than 1000.
    [[nodiscard]] pid_t currentPid() override { return 1000; }
    std::optional<QString> self = QStringLiteral("/opt/dadav/dadav_desktop_preview");
    // Live processes and their image paths; an empty path cannot be read.
    QMap<pid_t, QString> images;
};

class FakeInstanceFinder final : public platform::InstanceFinder {
public:
    [[nodiscard]] std::vector<platform::InstanceRecord> instances() override { return records; }
    [[nodiscard]] std::int64_t sendCopyData(const platform::InstanceRecord& target, std::uint32_t dwData,
                                            const QByteArray& bytes,
                                            std::chrono::milliseconds timeout) override;

    std::vector<platform::InstanceRecord> records;
    std::int64_t reply = 1;
    // One recorded send. It holds the bytes and the target's pid itself, so a test can check them
    // after the call has returned.
    struct Sent {
        pid_t pid;
        std::uint32_t dwData;
        QByteArray bytes;
        std::chrono::milliseconds timeout;
    };
    std::vector<Sent> sent;
};

class FakeAppIdentity final : public platform::AppIdentity {
public:
    [[nodiscard]] std::int32_t currentPackageFullNameResult() override { return packageResult; }
    [[nodiscard]] bool setExplicitAppUserModelId(const QString& id) override {
        // Stored even when `setWorks` is false, so a test can check which id was tried.
        appId = id;
        return setWorks;
    }
    std::int32_t packageResult = 15700;
    bool setWorks = true;
    QString appId;
};

// Every window service at once, ready for a Services bundle.
struct FakeWindowServices {
    FakeDebugOutput debug;
    FakePoster poster;
    FakeScreens screens;
    FakeTitleBar titleBar;
    InMemoryRegistry registry;
    FakeProperties properties;
    FakeTray tray;
    FakeWebView webView;
    FakeHotKeys hotKeys;
    FakeProcessInfo process;
    FakeRunAtLogin runAtLogin;
    FakePackages packages;
    FakeShell shell;
    FakeUpdates updates;
    // Filled by position, so the order must match the fields of `platform::Services`. The pointers
    // lead to this object's own members, so a copy of the bundle must not be used after this
    // object is gone.
    platform::Services services{&debug,   &poster,  &screens, &titleBar,   &registry, &properties, &tray,
                                &webView, &hotKeys, &process, &runAtLogin, &packages, &shell,      &updates};
};

} // namespace dadav::host::test
