// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/io/atomic_file.h"
#include "core/offline/member_queue_file.h"
#include "core/offline/offline_cache_store.h"
#include "core/offline/offline_paths.h"

#include "testing/built_file.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace dadav {
namespace {

namespace fs = std::filesystem;
using test::runTask;

const QString kCrashMember = QStringLiteral("crash-member");
const char* const kQueueFile = "crash_writes_v1.json";
const char* const kSeedPrefix = "vault:knife:batch-";
const char* const kPhotoPrefix = "vault:photos:batch-";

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

// A failure here is rare and depends on where a kill lands, so a failed run keeps its folder: the files as
// the last writer left them (before_reads/, since a read deletes a file it cannot use), the files after
// the reads, the writer's output and what the test took as reported.
class KeptOnFailure final {
public:
    explicit KeptOnFailure(TempDir& dir)
        : m_dir(dir) {}
    KeptOnFailure(const KeptOnFailure&) = delete;
    KeptOnFailure& operator=(const KeptOnFailure&) = delete;
    ~KeptOnFailure() {
        if (!::testing::Test::HasFailure())
            return;
        m_dir.keep();
        try {
            writeFileAtomically(m_dir.path() / "writer_stdout.txt", m_stdout);
            writeFileAtomically(m_dir.path() / "writer_stderr.txt", m_stderr);
            writeFileAtomically(m_dir.path() / "reported.txt", m_reported);
        } catch (const FileSystemError& error) {
            std::fprintf(stderr, "could not keep the writer's output: %s\n", error.what());
        }
        std::fprintf(stderr, "crash-consistency folder kept after round %d: %s\n", m_round,
                     m_dir.path().c_str());
    }

    // Before the round's reads: the writer has ended, and nothing has been deleted yet.
    void writerEnded(int round, QByteArray output, QByteArray errors) {
        m_round = round;
        m_stdout = std::move(output);
        m_stderr = std::move(errors);
        const fs::path copy = m_dir.path() / "before_reads";
        std::error_code ignored;
        fs::remove_all(copy, ignored);
        fs::copy(offlineCacheRoot(m_dir.path()), copy, fs::copy_options::recursive, ignored);
    }

    void reported(const std::map<std::pair<char, int>, long long>& committed) {
        m_reported.clear();
        for (const auto& [at, gen] : committed)
            m_reported += QByteArray(1, at.first) + ' ' + QByteArray::number(at.second) + ' ' +
                          QByteArray::number(gen) + '\n';
    }

private:
    TempDir& m_dir;
    int m_round = -1;
    QByteArray m_stdout;
    QByteArray m_stderr;
    QByteArray m_reported;
};

TEST(OfflineCrashConsistency, AKilledWriterLeavesOnlyWholeOldOrNewFilesAndBatches) {
    TempDir dir;
    KeptOnFailure kept(dir);
    std::map<std::pair<char, int>, long long> committed; // (kind, slot) -> newest generation reported
    const auto store = [&dir] {
        return std::make_unique<OfflineCacheStore>(
            dir.path(), OfflineCacheHooks{.isCurrentUser = [](const QString&) { return true; },
                                          .isOfflineAccessEnabled = [](const QString&) { return true; },
                                          .notifyChanged = [] {}});
    };

    // The newest generation reported of a kind and slot, or none. Never operator[]: a generation made
    // up for a kind not reported yet would claim as done a batch that a kill cut short.
    const auto newestReported = [&committed](char kind, int slot) -> std::optional<long long> {
        const auto it = committed.find({kind, slot});
        return it == committed.end() ? std::nullopt : std::optional<long long>(it->second);
    };

    // What the writer left: every file whole, none older than the newest write reported done.
    const auto checkFolder = [&] {
        const auto cache = store();
        for (int slot = 0; slot < 3; ++slot) {
            const QString key = QStringLiteral("vault:knife:") + QString::number(slot);
            const std::optional<long long> newest = newestReported('S', slot);
            const bool present = fs::exists(cache->entryFile(kCrashMember, key));
            const auto entry = runTask(cache->readJson(kCrashMember, key));
            // A read deletes a file it cannot use, so a present file that reads as none was torn.
            EXPECT_EQ(entry.has_value(), present) << "unusable entry file for slot " << slot;
            if (newest) {
                EXPECT_TRUE(entry.has_value()) << "a committed entry went missing for slot " << slot;
            }
            if (entry) {
                EXPECT_GE(checkedGeneration(entry->data), newest.value_or(0));
            }
        }

        // A batch seed and a batch write: every entry whole, none older than the last batch reported done.
        for (const auto& [kind, prefix] : {std::pair{'B', kSeedPrefix}, std::pair{'W', kPhotoPrefix}}) {
            for (int row = 0; row < 24; ++row) {
                SCOPED_TRACE(kind);
                const QString key = QString::fromLatin1(prefix) + QString::number(row);
                const bool present = fs::exists(cache->entryFile(kCrashMember, key));
                const auto entry = runTask(cache->readJson(kCrashMember, key));
                EXPECT_EQ(entry.has_value(), present) << "unusable batch entry " << row;
                const std::optional<long long> newest = newestReported(kind, 0);
                if (newest) {
                    EXPECT_TRUE(entry.has_value()) << "a batch entry went missing: " << row;
                }
                if (entry) {
                    EXPECT_EQ(entry->data.at("id"), "batch-" + std::to_string(row));
                    EXPECT_GE(checkedBatchGeneration(entry->data), newest.value_or(0));
                }
            }
        }

        const MemberQueueFile queueFile(dir.path(), kQueueFile);
        std::vector<Json> queue;
        ASSERT_NO_THROW(queue = queueFile.read(kCrashMember)) << "the queue file must always read";
        for (const auto& entry : queue) {
            const int slot = QString::fromStdString(entry.at("id").get<std::string>()).mid(5).toInt();
            EXPECT_GE(checkedGeneration(entry.at("payload")), newestReported('O', slot).value_or(0));
        }
    };

    // The folder starts as a writer killed in the renames of its first photo batch leaves it: two rows
    // whole, the others never written, and the batch never reported. Rare in the rounds themselves,
    // where the kill has to land inside those few renames.
    {
        std::vector<OfflineBatchEntry> firstRows;
        for (int row = 0; row < 2; ++row)
            firstRows.push_back({QString::fromLatin1(kPhotoPrefix) + QString::number(row),
                                 Json{{"id", "batch-" + std::to_string(row)},
                                      {"gen", 0},
                                      {"blob", std::string(4u * 1024u, 'a')}}});
        runTask(store()->writeEntries(kCrashMember, std::move(firstRows)));
    }
    checkFolder();
    if (::testing::Test::HasFailure())
        return;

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
        ASSERT_TRUE(writer.waitForReadyRead(60000)) << writer.readAllStandardError().toStdString();
        std::this_thread::sleep_for(std::chrono::microseconds((round * 7919) % 60000));
        ::kill(pid_t(writer.processId()), SIGKILL);
        ASSERT_TRUE(writer.waitForFinished(5000));
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
        const QByteArray output = writer.readAllStandardOutput();
        kept.writerEnded(round, output, writer.readAllStandardError());

        for (const auto& line : output.split('\n')) {
            const auto parts = line.split(' ');
            if (parts.size() != 3)
                continue; // the last line may be cut by the kill
            committed[{parts[0].at(0), parts[1].toInt()}] = parts[2].toLongLong();
            ++commits;
            batches += parts[0] == "B" ? 1 : 0;
        }
        kept.reported(committed);

        checkFolder();
        // Later rounds would only rewrite the state that failed.
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_GT(commits, kRounds); // the writer did get to write between the kills
    EXPECT_GT(batches, 0);
}

} // namespace
} // namespace dadav
