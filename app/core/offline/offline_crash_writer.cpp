// SPDX-License-Identifier: GPL-3.0-or-later
// Test equipment for the crash-consistency test: rewrites snapshot entries, a member's queue file, a
// batch of item entries seeded from a list and a batch of entries written as one, as fast as it can until it
// is killed, printing a line after each write (or whole batch) that reached the disk. The file work runs on
// the store's worker under a real event loop, as in the app.
//
//   dadav_offline_crash_writer <application-support folder> <first generation> <queue file name>
//
// Every value is self-describing ({"gen": n, "blob": one letter repeated}) so that a reader can tell
// a whole old or new file from a torn one.
#include "core/offline/member_queue_file.h"
#include "core/offline/offline_cache_store.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace dadav;

constexpr int kKeys = 3;
constexpr int kBatchRows = 24;
constexpr std::size_t kBatchBlobSize = 4 * 1024;
constexpr std::size_t kBlobSize = 16 * 1024;

Json valueFor(long long gen) {
    return Json{{"gen", gen}, {"blob", std::string(kBlobSize, char('a' + gen % 26))}};
}

// Replaces the item's entry in the queue, or adds it: the queue holds one entry per item.
void queueValue(const MemberQueueFile& queue, const QString& member, const std::string& id, Json value) {
    std::vector<Json> entries = queue.read(member);
    Json entry{{"id", id}, {"payload", std::move(value)}};
    const auto it =
        std::find_if(entries.begin(), entries.end(), [&](const Json& e) { return e.at("id") == id; });
    if (it == entries.end())
        entries.push_back(std::move(entry));
    else
        *it = std::move(entry);
    queue.write(member, entries);
}

Json batchRowFor(int row, long long gen) {
    return Json{{"id", "batch-" + std::to_string(row)},
                {"gen", gen},
                {"blob", std::string(kBatchBlobSize, char('a' + gen % 26))}};
}

// Stores a list of rows of one generation and seeds one entry per row from it, every row replacing.
QCoro::Task<void> seedBatch(OfflineCacheStore& cache, const QString& member, long long gen) {
    Json list = Json::array();
    for (int row = 0; row < kBatchRows; ++row)
        list.push_back(batchRowFor(row, gen));
    const QString listKey = QStringLiteral("vault:list:crash");
    auto write = cache.writeJson(member, listKey, std::move(list));
    (void)co_await std::move(write);
    OfflineSeedRule rule{
        .keyOf = [](const Json& row) -> std::optional<QString> {
            return QStringLiteral("vault:knife:") + QString::fromStdString(row.at("id").get<std::string>());
        },
        .shouldReplace = [](const Json&, const std::optional<OfflineCacheEntry>&,
                            Timestamp) -> std::optional<bool> { return true; },
    };
    auto seed = cache.seedEntriesFromList(member, listKey, std::move(rule));
    (void)co_await std::move(seed);
}

// Writes one entry per row of one generation as a batch, each under a key of its own.
QCoro::Task<void> writeBatch(OfflineCacheStore& cache, const QString& member, long long gen) {
    std::vector<OfflineBatchEntry> entries;
    for (int row = 0; row < kBatchRows; ++row)
        entries.push_back(
            {QStringLiteral("vault:photos:batch-") + QString::number(row), batchRowFor(row, gen)});
    auto write = cache.writeEntries(member, std::move(entries));
    co_await std::move(write);
}

QCoro::Task<void> writeForever(OfflineCacheStore& cache, const MemberQueueFile& queue, long long gen) {
    const QString member = QStringLiteral("crash-member");
    // A batch first, so that every run reports one before the kill can come.
    {
        auto batch = seedBatch(cache, member, gen);
        co_await std::move(batch);
        std::printf("B 0 %lld\n", gen);
        std::fflush(stdout);
    }
    for (;; ++gen) {
        const int slot = int(gen % kKeys);
        const QString key = QStringLiteral("vault:knife:") + QString::number(slot);
        auto write = cache.writeJson(member, key, valueFor(gen));
        (void)co_await std::move(write);
        std::printf("S %d %lld\n", slot, gen);
        std::fflush(stdout);
        queueValue(queue, member, "item-" + std::to_string(slot), valueFor(gen));
        std::printf("O %d %lld\n", slot, gen);
        std::fflush(stdout);
        if (slot == 0) {
            auto batch = seedBatch(cache, member, gen);
            co_await std::move(batch);
            std::printf("B 0 %lld\n", gen);
            std::fflush(stdout);
        } else if (slot == 1) {
            auto batch = writeBatch(cache, member, gen);
            co_await std::move(batch);
            std::printf("W 0 %lld\n", gen);
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <folder> <first generation> <queue file name>\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const std::filesystem::path folder = argv[1];
    OfflineCacheStore cache(folder, {.isCurrentUser = [](const QString&) { return true; },
                                     .isOfflineAccessEnabled = [](const QString&) { return true; },
                                     .notifyChanged = [] {}});
    const MemberQueueFile queue(folder, argv[3]);
    auto run = [](OfflineCacheStore& c, const MemberQueueFile& q, long long first) -> QCoro::Task<void> {
        try {
            co_await writeForever(c, q, first);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "writer stopped: %s\n", error.what());
        }
        QCoreApplication::exit(1);
    };
    auto running = run(cache, queue, std::atoll(argv[2]));
    return QCoreApplication::exec();
}
