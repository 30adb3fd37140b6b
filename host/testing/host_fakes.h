// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/platform/qt_window_services.h"
#include "host/platform/services.h"

#include <QMap>
#include <QStringList>

#include <deque>
#include <map>
#include <set>

// Fakes of the host's platform services: each records what it was asked and can be told to fail.
namespace dadav::host::test {

class FakeDebugOutput final : public platform::DebugOutput {
public:
    void write(const QString& text) override { lines.append(text); }
    QStringList lines;
};

class FakeMessageBoxes final : public platform::MessageBoxes {
public:
    void information(const QString& caption, const QString& text) override {
        boxes.append(caption + QStringLiteral(": ") + text);
    }
    QStringList boxes;
};

// Posts for real (so messages arrive on the event loop) unless told to fail.
class FakePoster final : public platform::MessagePoster {
public:
    [[nodiscard]] bool post(QObject* target, WindowMessageId message, WParam wParam, LParam lParam) override;
    void postQuit(int exitCode) override { quits.push_back(exitCode); }
    // Messages that fail to post.
    std::set<WindowMessageId> failing;
    std::vector<WindowMessageId> posted;
    std::vector<int> quits;

private:
    platform::QtMessagePoster m_real;
};

class FakeScreens final : public platform::Screens {
public:
    [[nodiscard]] std::optional<platform::MonitorInfo> monitorNearest(QPoint) override { return monitor; }
    [[nodiscard]] std::optional<platform::FrameInsets> frameInsets(int) override { return insets; }
    std::optional<platform::MonitorInfo> monitor = platform::MonitorInfo{96, QRect(0, 0, 1920, 1080)};
    std::optional<platform::FrameInsets> insets = platform::FrameInsets{};
};

class FakeTitleBar final : public platform::TitleBarTheme {
public:
    void setDark(QWidget* window, bool dark) override { calls.emplace_back(window, dark); }
    std::vector<std::pair<QWidget*, bool>> calls;
};

// An in-memory registry; a value is a DWORD or, to test type checks, a text.
class InMemoryRegistry final : public platform::Registry {
public:
    [[nodiscard]] platform::RegistryDword getDword(platform::RegistryHive hive, const QString& key,
                                                   const QString& name) override;
    [[nodiscard]] platform::RegistryResult setDword(platform::RegistryHive hive, const QString& key,
                                                    const QString& name, std::uint32_t value) override;
    void setText(const QString& key, const QString& name, const QString& value);

    bool failWrites = false;
    std::map<QString, std::variant<std::uint32_t, QString>> values; // "HKCU\<key>\<name>"
};

class FakeProperties final : public platform::WindowProperties {
public:
    [[nodiscard]] bool set(const QString& name, std::uint64_t value) override;
    [[nodiscard]] std::optional<std::uint64_t> get(const QString& name) const override;
    void remove(const QString& name) override { properties.remove(name); }
    std::set<QString> failing;
    QMap<QString, std::uint64_t> properties;
};

class FakeTray final : public platform::TrayIcon {
public:
    [[nodiscard]] bool add(QObject*, WindowMessageId, const QString& tip) override;
    [[nodiscard]] bool setVersion(int) override { return versionWorks; }
    void remove() override { present = false; }
    [[nodiscard]] WindowMessageId registerTaskbarCreatedMessage(QObject*) override { return taskbarCreated; }
    [[nodiscard]] int trackMenu(const std::vector<std::pair<int, QString>>& items) override;

    bool available = true;
    bool versionWorks = true;
    bool present = false;
    int adds = 0;
    QString tip;
    WindowMessageId taskbarCreated = kWmApp + 0x3F00;
    int menuChoice = 0;
    QStringList menuItems;
};

class FakeWebView final : public platform::WebViewRuntime {
public:
    void shutdown() override { ++shutdowns; }
    int shutdowns = 0;
};

class FakeHotKeys final : public platform::HotKeys {
public:
    [[nodiscard]] bool registerHotKey(QObject*, int id) override {
        if (!available)
            return false;
        registered = id;
        return true;
    }
    void unregisterHotKey(QObject*, int) override { registered = 0; }
    bool available = true;
    int registered = 0;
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
    platform::Services services{&debug,      &poster, &screens, &titleBar, &registry,
                                &properties, &tray,   &webView, &hotKeys};
};

class FakeStartupLock final : public platform::StartupLock {
public:
    [[nodiscard]] Result acquire(const QString& name, std::chrono::milliseconds) override {
        names.append(name);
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
    [[nodiscard]] bool isAlive(pid_t pid) override { return images.contains(pid); }
    [[nodiscard]] pid_t currentPid() override { return 1000; }
    std::optional<QString> self = QStringLiteral("/opt/dadav/dadav_desktop_preview");
    // Live processes and their image paths; an empty path cannot be read.
    QMap<pid_t, QString> images;
};

class FakeInstanceFinder final : public platform::InstanceFinder {
public:
    [[nodiscard]] std::vector<platform::InstanceRecord> instances() override { return records; }
    [[nodiscard]] std::optional<platform::InstanceRecord> reread(pid_t pid) override;
    [[nodiscard]] std::int64_t sendCopyData(const platform::InstanceRecord& target, std::uint32_t dwData,
                                            const QByteArray& bytes,
                                            std::chrono::milliseconds timeout) override;
    void sleep(std::chrono::milliseconds duration) override;

    std::vector<platform::InstanceRecord> records;
    // After this many sleeps the first record gets its Ready property; -1 never.
    int readyAfterSleeps = -1;
    int sleeps = 0;
    std::chrono::milliseconds slept{0};
    std::int64_t reply = 1;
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
        appId = id;
        return setWorks;
    }
    std::int32_t packageResult = 15700;
    bool setWorks = true;
    QString appId;
};

} // namespace dadav::host::test
