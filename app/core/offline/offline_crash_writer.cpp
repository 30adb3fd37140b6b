// SPDX-License-Identifier: GPL-3.0-or-later
// Test equipment for the crash-consistency test: rewrites snapshot entries and a member's queue file
// as fast as it can until it is killed, printing a line after each write that reached the disk.
//
//   dadav_offline_crash_writer <application-support folder> <first generation> <queue file name>
//
// Every value is self-describing ({"gen": n, "blob": one letter repeated}) so that a reader can tell
// a whole old or new file from a torn one.
#include "core/offline/member_queue_file.h"
#include "core/offline/offline_cache_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace dadav;

constexpr int kKeys = 3;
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

QCoro::Task<void> writeForever(OfflineCacheStore& cache, const MemberQueueFile& queue, long long gen) {
    const QString member = QStringLiteral("crash-member");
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
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <folder> <first generation> <queue file name>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    OfflineCacheStore cache(folder, {.isCurrentUser = [](const QString&) { return true; },
                                     .isOfflineAccessEnabled = [](const QString&) { return true; },
                                     .notifyChanged = [] {}});
    const MemberQueueFile queue(folder, argv[3]);
    // Without an application object every step resumes inline, so this call only returns on failure.
    auto run = writeForever(cache, queue, std::atoll(argv[2]));
    std::fprintf(stderr, "writer stopped\n");
    return 1;
}
