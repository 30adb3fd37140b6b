// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/io/atomic_file.h"
#include "host/platform/file_registry.h"
#include "host/platform/linux_process.h"
#include "host/platform/rendezvous_folder.h"
#include "host/platform/x11_hot_keys.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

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
    EXPECT_FALSE(
        finder.reread(process.currentPid())->properties.contains(QStringLiteral("DADAV.DeepLink.Ready")));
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

} // namespace
} // namespace dadav::host::platform
