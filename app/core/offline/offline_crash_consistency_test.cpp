// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/member_queue_file.h"
#include "core/offline/offline_cache_store.h"
#include "core/offline/offline_paths.h"

#include "testing/built_file.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <thread>

namespace dadav {
namespace {

namespace fs = std::filesystem;
using test::runTask;

const QString kCrashMember = QStringLiteral("crash-member");
const char* const kQueueFile = "crash_writes_v1.json";

// A value the writer made: whole, with every letter of its blob matching its generation.
long long checkedGeneration(const Json& value) {
    EXPECT_TRUE(value.is_object());
    const long long gen = value.at("gen").get<long long>();
    const std::string blob = value.at("blob").get<std::string>();
    EXPECT_EQ(blob.size(), 16u * 1024u);
    EXPECT_EQ(blob.find_first_not_of(char('a' + gen % 26)), std::string::npos) << "torn value of gen " << gen;
    return gen;
}

long long checkedBatchGeneration(const Json& value) {
    const long long gen = value.at("gen").get<long long>();
    const std::string blob = value.at("blob").get<std::string>();
    EXPECT_EQ(blob.size(), 4u * 1024u);
    EXPECT_EQ(blob.find_first_not_of(char('a' + gen % 26)), std::string::npos)
        << "torn batch entry of gen " << gen;
    return gen;
}

TEST(OfflineCrashConsistency, AKilledWriterLeavesOnlyWholeOldOrNewFilesAndBatches) {
    TempDir dir;
    std::map<std::pair<char, int>, long long> committed; // (kind, slot) -> newest generation on disk
    int commits = 0;
    int batches = 0;
    // DADAV_CRASH_ROUNDS kill points (40 unless set): a long run outside CI's time sets thousands.
    const int kRounds = qEnvironmentVariableIntValue("DADAV_CRASH_ROUNDS") > 0
                            ? qEnvironmentVariableIntValue("DADAV_CRASH_ROUNDS")
                            : 40;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        QProcess writer;
        writer.start(test::builtFile(QStringLiteral("dadav_offline_crash_writer")),
                     {dir.qpath(), QString::number(std::int64_t(round) * 1'000'000 + 1),
                      QString::fromLatin1(kQueueFile)});
        ASSERT_TRUE(writer.waitForStarted(5000));
        // Once the writer is under way, spread the kill over a few of its write cycles.
        // The first line follows a whole batch, whose one flush waits for the file system: generous.
        ASSERT_TRUE(writer.waitForReadyRead(60000));
        std::this_thread::sleep_for(std::chrono::microseconds((round * 7919) % 60000));
        ::kill(pid_t(writer.processId()), SIGKILL);
        ASSERT_TRUE(writer.waitForFinished(5000));
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);

        for (const auto& line : writer.readAllStandardOutput().split('\n')) {
            const auto parts = line.split(' ');
            if (parts.size() != 3)
                continue; // the last line may be cut by the kill
            committed[{parts[0].at(0), parts[1].toInt()}] = parts[2].toLongLong();
            ++commits;
            batches += parts[0] == "B" ? 1 : 0;
        }

        OfflineCacheStore cache(dir.path(), {.isCurrentUser = [](const QString&) { return true; },
                                             .isOfflineAccessEnabled = [](const QString&) { return true; },
                                             .notifyChanged = [] {}});
        for (int slot = 0; slot < 3; ++slot) {
            const QString key = QStringLiteral("vault:knife:") + QString::number(slot);
            const bool everWritten = committed.count({'S', slot}) != 0;
            const bool present = fs::exists(cache.entryFile(kCrashMember, key));
            const auto entry = runTask(cache.readJson(kCrashMember, key));
            // A read deletes a file it cannot use, so a present file that reads as none was torn.
            EXPECT_EQ(entry.has_value(), present) << "unusable entry file for slot " << slot;
            if (everWritten) {
                EXPECT_TRUE(entry.has_value()) << "a committed entry went missing for slot " << slot;
            }
            if (entry) {
                const long long newest = committed[{'S', slot}];
                EXPECT_GE(checkedGeneration(entry->data), newest);
            }
        }

        // A batch seed and a batch write: every entry whole, none older than the last batch reported done.
        for (const auto& [kind, prefix] :
             {std::pair{'B', "vault:knife:batch-"}, std::pair{'W', "vault:photos:batch-"}}) {
            for (int row = 0; row < 24; ++row) {
                SCOPED_TRACE(kind);
                const QString key = QString::fromLatin1(prefix) + QString::number(row);
                const bool present = fs::exists(cache.entryFile(kCrashMember, key));
                const auto entry = runTask(cache.readJson(kCrashMember, key));
                EXPECT_EQ(entry.has_value(), present) << "unusable batch entry " << row;
                if (committed.count({kind, 0}) != 0) {
                    EXPECT_TRUE(entry.has_value()) << "a batch entry went missing: " << row;
                }
                if (entry) {
                    EXPECT_EQ(entry->data.at("id"), "batch-" + std::to_string(row));
                    const long long newest = committed[{kind, 0}];
                    EXPECT_GE(checkedBatchGeneration(entry->data), newest);
                }
            }
        }

        const MemberQueueFile queueFile(dir.path(), kQueueFile);
        std::vector<Json> queue;
        ASSERT_NO_THROW(queue = queueFile.read(kCrashMember)) << "the queue file must always read";
        for (const auto& entry : queue) {
            const int slot = QString::fromStdString(entry.at("id").get<std::string>()).mid(5).toInt();
            const long long newest = committed[{'O', slot}];
            EXPECT_GE(checkedGeneration(entry.at("payload")), newest);
        }
    }
    EXPECT_GT(commits, kRounds); // the writer did get to write between the kills
    EXPECT_GT(batches, 0);
}

} // namespace
} // namespace dadav
