// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/io/atomic_file.h"
#include "host/host_startup.h"
#include "host/platform/file_registry.h"
#include "host/platform/linux_desktop_shell.h"
#include "host/platform/linux_process.h"
#include "host/platform/qt_tray_icon.h"
#include "host/platform/rendezvous_folder.h"
#include "host/platform/x11_hot_keys.h"
#include "host/platform/xdg_autostart.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <xcb/xcb.h>

namespace dadav::host::platform {
namespace {

using dadav::test::processEventsUntil;

const QString kKey = QStringLiteral("Software\\Dunmarrow\\DADAV Desktop Preview");

TEST(FileRegistry, KeepsTypedValuesWithTheSystemsResultCodes) {
    TempDir dir;
    FileRegistry registry(dir.filePath(QStringLiteral("HKCU")), dir.filePath(QStringLiteral("HKLM")));
    const QString name = QStringLiteral("KeepRunning");
    EXPECT_EQ(registry.getDword(RegistryHive::CurrentUser, kKey, name).result, RegistryResult::PathNotFound);
    ASSERT_EQ(registry.setDword(RegistryHive::CurrentUser, kKey, name, 1), RegistryResult::Success);
    const auto read = registry.getDword(RegistryHive::CurrentUser, kKey, name);
    EXPECT_EQ(read.result, RegistryResult::Success);
    EXPECT_EQ(read.value, 1u);
    EXPECT_EQ(registry.getDword(RegistryHive::CurrentUser, kKey, QStringLiteral("Other")).result,
              RegistryResult::FileNotFound);
    EXPECT_TRUE(QFile::exists(
        dir.filePath(QStringLiteral("HKCU/Software/Dunmarrow/DADAV Desktop Preview/values.json"))));

    // A value of another type is reported as such, not read as a number.
    writeFileAtomically(
        toPath(dir.filePath(QStringLiteral("HKCU/Software/Dunmarrow/DADAV Desktop Preview/values.json"))),
        R"({"KeepRunning":{"type":"SZ","data":"1"}})");
    EXPECT_EQ(registry.getDword(RegistryHive::CurrentUser, kKey, name).result, RegistryResult::WrongType);

    EXPECT_EQ(registry.setDword(RegistryHive::LocalMachine, kKey, name, 1), RegistryResult::AccessDenied);
    EXPECT_EQ(registry.setDword(RegistryHive::CurrentUser, QStringLiteral("Software\\..\\..\\x"), name, 1),
              RegistryResult::PathNotFound);
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("x"))).exists());
}

TEST(X11HotKeys, RegistrationFailsWithoutAnXServer) {
    X11HotKeys hotKeys;
    QObject window;
    EXPECT_FALSE(hotKeys.registerHotKey(&window, 1));
    hotKeys.unregisterHotKey(&window, 1);
}

// A server of the test's own: an X server on a free display, or a private session bus. Nothing
// when the program is missing; the caller skips with the reason.
class OwnServer {
public:
    ~OwnServer() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // The first line the server prints once it listens: the display number or the bus address.
    std::optional<QString> start(const QString& program, const QStringList& arguments, QString* why) {
        const QString path = QStandardPaths::findExecutable(program);
        if (path.isEmpty()) {
            *why = program + QStringLiteral(" is not installed (scripts/setup installs it)");
            return std::nullopt;
        }
        m_process.start(path, arguments);
        QByteArray line;
        while (!line.contains('\n') && m_process.waitForReadyRead(10000))
            line += m_process.readAllStandardOutput();
        if (!line.contains('\n')) {
            *why = program + QStringLiteral(" did not start");
            return std::nullopt;
        }
        return QString::fromUtf8(line.left(line.indexOf('\n'))).trimmed();
    }

private:
    QProcess m_process;
};

class HotKeyPresses final : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() != HostMessageEvent::eventType())
            return QObject::event(event);
        const auto* message = static_cast<HostMessageEvent*>(event);
        if (message->message == kWmHotKey)
            ids.push_back(static_cast<int>(message->wParam));
        return true;
    }
    std::vector<int> ids;
};

TEST(X11HotKeys, GrabsTheKeysOnAnXServerAndPostsOnePressPerStroke) {
    OwnServer xvfb;
    QString why;
    const auto display = xvfb.start(
        QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
         QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")},
        &why);
    if (!display)
        GTEST_SKIP() << why.toStdString();
    const QByteArray name = ":" + display->toLatin1();
    xcb_connection_t* ours = xcb_connect(name.constData(), nullptr);
    xcb_connection_t* theirs = xcb_connect(name.constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(ours));
    ASSERT_FALSE(xcb_connection_has_error(theirs));
    {
        X11HotKeys hotKeys(ours);
        X11HotKeys rival(theirs);
        HotKeyPresses window;
        ASSERT_TRUE(hotKeys.registerHotKey(&window, 7));
        EXPECT_FALSE(rival.registerHotKey(&window, 8)) << "another program holds the keys";

        auto key = [&](std::uint8_t type, std::uint32_t time, std::uint16_t state) {
            xcb_key_press_event_t event{};
            event.response_type = type;
            event.detail = hotKeys.grabbedKeycode();
            event.time = time;
            event.state = state;
            return hotKeys.handleEvent(&event);
        };
        const std::uint16_t chord = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT;
        EXPECT_TRUE(key(XCB_KEY_PRESS, 100, chord));
        EXPECT_TRUE(key(XCB_KEY_PRESS, 130, chord)) << "held down";
        EXPECT_TRUE(key(XCB_KEY_RELEASE, 200, chord));
        EXPECT_TRUE(key(XCB_KEY_PRESS, 200, chord)) << "auto-repeat: release and press at one time";
        EXPECT_TRUE(key(XCB_KEY_RELEASE, 250, chord));
        EXPECT_TRUE(key(XCB_KEY_PRESS, 300, chord | XCB_MOD_MASK_LOCK)) << "CapsLock does not matter";
        EXPECT_FALSE(key(XCB_KEY_PRESS, 400, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
        QCoreApplication::sendPostedEvents(&window);
        EXPECT_EQ(window.ids, (std::vector<int>{7, 7}));

        hotKeys.unregisterHotKey(&window, 7);
        EXPECT_TRUE(rival.registerHotKey(&window, 8)) << "released keys can be taken";
    }
    xcb_disconnect(ours);
    xcb_disconnect(theirs);
}

// A private session bus of the test's own; its address, or nothing with the reason.
std::optional<QString> startSessionBus(OwnServer& bus, QString* why) {
    return bus.start(
        QStringLiteral("dbus-daemon"),
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")}, why);
}

TEST(QtTrayIcon, TheTrayHostComingBackRaisesTaskbarCreated) {
    OwnServer bus;
    QString why;
    const auto address = startSessionBus(bus, &why);
    if (!address)
        GTEST_SKIP() << why.toStdString();
    QDBusConnection watched = QDBusConnection::connectToBus(*address, QStringLiteral("tray-test-watch"));
    QDBusConnection tray = QDBusConnection::connectToBus(*address, QStringLiteral("tray-test-host"));
    ASSERT_TRUE(watched.isConnected());
    ASSERT_TRUE(tray.isConnected());
    {
        QtTrayIcon icon(watched);
        std::vector<WindowMessageId> messages;
        class Recorder final : public QObject {
        public:
            explicit Recorder(std::vector<WindowMessageId>& into)
                : m_into(into) {}
            bool event(QEvent* event) override {
                if (event->type() == HostMessageEvent::eventType())
                    m_into.push_back(static_cast<HostMessageEvent*>(event)->message);
                return true;
            }

        private:
            std::vector<WindowMessageId>& m_into;
        } recorder(messages);
        const WindowMessageId id = icon.registerTaskbarCreatedMessage(&recorder);
        EXPECT_NE(id, 0u);
        const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
        // The watcher's match rule reaches the bus on its own; a round trip on the same connection
        // makes sure the bus has it before the tray host appears, also on a loaded machine.
        (void)watched.interface()->isServiceRegistered(watcher);
        ASSERT_TRUE(tray.registerService(watcher));
        EXPECT_TRUE(processEventsUntil([&] { return messages.size() == 1; }, std::chrono::seconds(5)));
        ASSERT_TRUE(tray.unregisterService(watcher));
        ASSERT_TRUE(tray.registerService(watcher));
        EXPECT_TRUE(processEventsUntil([&] { return messages.size() == 2; }, std::chrono::seconds(5)))
            << "every return of the tray host";
        EXPECT_EQ(messages.front(), id);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-test-watch"));
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-test-host"));
}

// The session bus is opened on a thread that has ended by the time the window uses it: the
// connection must still answer there, or the tray's watch would wait for ever.
TEST(SessionBusAhead, TheConnectionOpenedOnItsThreadServesTheWindowThread) {
    OwnServer bus;
    QString why;
    const auto address = startSessionBus(bus, &why);
    if (!address)
        GTEST_SKIP() << why.toStdString();
    // No test before this one in the program opens the session bus, so this is the bus it opens.
    const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address->toUtf8());
    { const std::jthread ahead = connectSessionBusAhead(); }
    qputenv("DBUS_SESSION_BUS_ADDRESS", before);

    QDBusConnection session = QDBusConnection::sessionBus();
    ASSERT_TRUE(session.isConnected());
    EXPECT_TRUE(session.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")).value());
    QtTrayIcon icon;
    QObject window;
    EXPECT_NE(icon.registerTaskbarCreatedMessage(&window), 0u);
}

TEST(XdgAutostart, RegistersReadsBackAndRemovesOnlyItsOwnEntry) {
    TempDir dir;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.qpath()));
    XdgAutostart autostart;
    EXPECT_EQ(autostart.folder(), dir.filePath(QStringLiteral("autostart")));
    EXPECT_EQ(autostart.read().result, RunAtLogin::Result::NotFound);

    // A folder name that tries to end the quoted argument, expand, run or pass a field code.
    const QString crafted =
        QStringLiteral("/home/m/we\"ird $HOME `id` 100%u\\x\nline; rm -rf ~/dadav_desktop_preview");
    const QString command = autostart.commandFor(crafted);
    EXPECT_EQ(command, QStringLiteral("\"/home/m/we\\\"ird \\$HOME \\`id\\` 100%%u\\\\x\nline; rm -rf "
                                      "~/dadav_desktop_preview\""));
    ASSERT_EQ(autostart.write(command), RunAtLogin::Result::Success);
    QFile entry(autostart.entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\n")));
    EXPECT_TRUE(text.contains(
        QStringLiteral("\nExec=\"/home/m/we\\\\\"ird \\\\$HOME \\\\`id\\\\` 100%%u\\\\\\\\x\\nline; "
                       "rm -rf ~/dadav_desktop_preview\"\n")))
        << text.toStdString();
    const auto read = autostart.read();
    EXPECT_EQ(read.result, RunAtLogin::Result::Success);
    EXPECT_EQ(read.command, command);

    // Another copy's entry reads as another command; other entries are never touched.
    const QString foreign = dir.filePath(QStringLiteral("autostart/other.desktop"));
    writeFileAtomically(toPath(foreign), "[Desktop Entry]\nExec=other\n");
    ASSERT_EQ(autostart.write(autostart.commandFor(QStringLiteral("/opt/elsewhere/dadav_desktop_preview"))),
              RunAtLogin::Result::Success);
    EXPECT_NE(autostart.read().command, command);
    EXPECT_EQ(autostart.remove(), RunAtLogin::Result::Success);
    EXPECT_EQ(autostart.remove(), RunAtLogin::Result::NotFound);
    EXPECT_TRUE(QFile::exists(foreign));

    // Control characters have no form in an entry; a folder that is a file cannot hold one.
    EXPECT_EQ(autostart.write(QStringLiteral("\"/a\x01b\"")), RunAtLogin::Result::Failed);
    XdgAutostart blocked(foreign);
    EXPECT_EQ(blocked.write(command), RunAtLogin::Result::Failed);
    qputenv("XDG_CONFIG_HOME", old);
}

class RuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(QFile::encodeName(dir.qpath()).constData(), 0700);
        m_old = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.qpath()));
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", m_old); }
    TempDir dir;

private:
    QByteArray m_old;
};

TEST_F(RuntimeFolder, TheStartupLockOrdersHoldersAndTimesOut) {
    FlockStartupLock first;
    FlockStartupLock second;
    const QString name = QStringLiteral("Local\\DADAV.Startup.dadav.42");
    ASSERT_EQ(first.acquire(name, std::chrono::milliseconds(100)), StartupLock::Result::Owned);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("DADAV.Startup.dadav.42.lock"))));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(second.acquire(name, std::chrono::milliseconds(200)), StartupLock::Result::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
    first.release();
    EXPECT_EQ(second.acquire(name, std::chrono::milliseconds(100)), StartupLock::Result::Owned);
    EXPECT_EQ(first.acquire(QStringLiteral("Local\\a/b"), std::chrono::milliseconds(10)),
              StartupLock::Result::CannotCreate);
}

TEST_F(RuntimeFolder, AFolderOpenToOthersIsRefused) {
    ::chmod(QFile::encodeName(dir.qpath()).constData(), 0755);
    const auto folder = runtimeDirectory();
    EXPECT_NE(folder, dir.qpath());
}

TEST_F(RuntimeFolder, APublishedWindowIsFoundAndAnswersCopyData) {
    LinuxProcessInfo process;
    RendezvousPublisher publisher(process);
    RendezvousFinder finder(process);
    EXPECT_TRUE(finder.instances().empty());

    ASSERT_TRUE(publisher.set(QStringLiteral("DADAV.DeepLink.dadav"), 1));
    ASSERT_TRUE(publisher.set(QStringLiteral("DADAV.DeepLink.Ready"), 1));
    const auto found = finder.instances();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, process.currentPid());
    EXPECT_EQ(found[0].properties.value(QStringLiteral("DADAV.DeepLink.Ready")), 1u);

    QByteArray seen;
    publisher.setCopyDataHandler([&seen](const engine::CopyData& data) -> std::int64_t {
        seen = QByteArray(static_cast<const char*>(data.lpData), data.cbData);
        return data.dwData == 1026 ? 1 : 0;
    });
    // The sender blocks, so it runs on a thread while this one serves the socket.
    std::int64_t reply = 0;
    bool done = false;
    std::thread sender([&] {
        reply = finder.sendCopyData(found[0], 1026, QByteArray("dadav://x\0", 10),
                                    std::chrono::milliseconds(3000));
        done = true;
    });
    processEventsUntil([&] { return done; }, std::chrono::seconds(5));
    sender.join();
    EXPECT_EQ(reply, 1);
    EXPECT_EQ(seen, QByteArray("dadav://x\0", 10));

    publisher.remove(QStringLiteral("DADAV.DeepLink.Ready"));
    ASSERT_EQ(finder.instances().size(), 1u);
    EXPECT_FALSE(finder.instances()[0].properties.contains(QStringLiteral("DADAV.DeepLink.Ready")));
    publisher.remove(QStringLiteral("DADAV.DeepLink.dadav"));
    EXPECT_TRUE(finder.instances().empty());
}

TEST_F(RuntimeFolder, ASilentReceiverTimesOutAndDeadRecordsAreSkipped) {
    LinuxProcessInfo process;
    RendezvousFinder finder(process);
    const auto folder = rendezvousFolder();
    ASSERT_TRUE(folder);
    // A record of a process that is gone.
    writeFileAtomically(toPath(*folder + QStringLiteral("/999999999.json")),
                        R"({"pid":999999999,"properties":{"DADAV.DeepLink.dadav":1}})");
    EXPECT_TRUE(finder.instances().empty());

    QLocalServer silent;
    ASSERT_TRUE(silent.listen(*folder + QStringLiteral("/silent.sock")));
    InstanceRecord target;
    target.socketName = silent.fullServerName();
    std::int64_t reply = 0;
    bool done = false;
    std::thread sender([&] {
        reply =
            finder.sendCopyData(target, 1026, QByteArray("dadav://x\0", 10), std::chrono::milliseconds(300));
        done = true;
    });
    processEventsUntil([&] { return done; }, std::chrono::seconds(5));
    sender.join();
    EXPECT_EQ(reply, -1);
}

TEST(LinuxDesktopShell, StartsTheToolsFromPathWithArgumentListsOnly) {
    TempDir bin;
    TempDir config;
    const QByteArray oldPath = qgetenv("PATH");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.qpath()));
    auto tool = [&bin](const QString& name, const QByteArray& body) {
        const QString path = bin.filePath(name);
        writeFileAtomically(toPath(path), "#!/bin/sh\n" + body);
        ::chmod(QFile::encodeName(path).constData(), 0755);
    };
    qputenv("PATH", QFile::encodeName(bin.qpath()));
    LinuxDesktopShell shell;
    EXPECT_EQ(shell.open(QStringLiteral("ms-screenclip://?clippingMode=Rectangle"), nullptr), 2) << "no tool";
    EXPECT_EQ(shell.open(QStringLiteral("ms-settings:startupapps"), nullptr), 2) << "no xdg-open";
    EXPECT_FALSE(shell.clippingToolInForeground());

    const QString args = bin.filePath(QStringLiteral("args"));
    tool(QStringLiteral("xdg-open"), "printf '%s\\n' \"$@\" > '" + QFile::encodeName(args) +
                                         ".part' && /bin/mv '" + QFile::encodeName(args) + ".part' '" +
                                         QFile::encodeName(args) + "'\n");
    tool(QStringLiteral("spectacle"), "read never\n");
    EXPECT_GT(shell.open(QStringLiteral("ms-settings:startupapps"), nullptr), 32);
    EXPECT_TRUE(processEventsUntil([&] { return QFile::exists(args); }, std::chrono::seconds(5)));
    QFile written(args);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QFile::encodeName(config.filePath(QStringLiteral("autostart"))) + "\n");
    EXPECT_TRUE(QDir(config.filePath(QStringLiteral("autostart"))).exists());

    EXPECT_GT(shell.open(QStringLiteral("ms-screenclip://?clippingMode=Rectangle"), nullptr), 32);
    EXPECT_TRUE(shell.clippingToolInForeground()) << "selecting while the tool runs";
    EXPECT_EQ(shell.open(QStringLiteral("https://dadav.example"), nullptr), 2) << "only the two pages";
    EXPECT_GE(shell.clipboardSequenceNumber(), 1u);
    qputenv("PATH", oldPath);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

} // namespace
} // namespace dadav::host::platform
