// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/io/file_lock.h"

#include "core/io/atomic_file.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace dadav {
namespace {

using test::processEventsUntil;

// Starts acquiring `file`; `lock` receives the lock once it is held.
QCoro::Task<void> acquireInto(std::filesystem::path file,
                              std::shared_ptr<std::optional<ExclusiveFileLock>> lock) {
    ExclusiveFileLock held = co_await ExclusiveFileLock::acquire(std::move(file));
    lock->emplace(std::move(held));
}

TEST(ExclusiveFileLock, AnotherProcessHoldingTheLockMakesUsWaitThenGoOn) {
    TempDir dir;
    const auto file = dir.path() / "pending.json.lock";
    // util-linux's flock holds the lock until its child ends, which is when we close its input.
    QProcess holder;
    holder.start(QStringLiteral("flock"),
                 {QString::fromStdString(file.string()), QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("echo held; cat >/dev/null")});
    ASSERT_TRUE(holder.waitForReadyRead(5000)) << "flock(1) is part of util-linux";

    auto lock = std::make_shared<std::optional<ExclusiveFileLock>>();
    auto acquiring = acquireInto(file, lock);
    EXPECT_FALSE(processEventsUntil([&] { return lock->has_value(); }, std::chrono::milliseconds(300)));

    holder.closeWriteChannel();
    ASSERT_TRUE(processEventsUntil([&] { return lock->has_value(); }, std::chrono::seconds(5)));
    EXPECT_TRUE((*lock)->held());
    (*lock)->release();
    EXPECT_FALSE((*lock)->held());
    EXPECT_TRUE(holder.state() == QProcess::NotRunning || holder.waitForFinished(5000));

    // The lock file stays, empty.
    EXPECT_EQ(readWholeFile(file), QByteArray());
}

TEST(ExclusiveFileLock, ASecondLockOnTheSameFileWaitsForTheFirstRelease) {
    TempDir dir;
    const auto file = dir.path() / "x.lock";
    ExclusiveFileLock first = test::runTask(ExclusiveFileLock::acquire(file));
    auto second = std::make_shared<std::optional<ExclusiveFileLock>>();
    auto acquiring = acquireInto(file, second);
    EXPECT_FALSE(processEventsUntil([&] { return second->has_value(); }, std::chrono::milliseconds(200)));
    first.release();
    EXPECT_TRUE(processEventsUntil([&] { return second->has_value(); }, std::chrono::seconds(5)));
}

TEST(ExclusiveFileLock, ALockFileThatCannotBeOpenedFails) {
    TempDir dir;
    EXPECT_THROW(test::runTask(ExclusiveFileLock::acquire(dir.path() / "missing" / "x.lock")),
                 FileSystemError);
}

} // namespace
} // namespace dadav
