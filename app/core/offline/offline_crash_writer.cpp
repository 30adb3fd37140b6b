// SPDX-License-Identifier: GPL-3.0-or-later
// Test equipment for the crash-consistency test: rewrites snapshot entries and the outbox as fast as
// it can until it is killed, printing a line after each write that reached the disk.
//
//   dadav_offline_crash_writer <application-support folder> <first generation>
//
// Every value is self-describing ({"gen": n, "blob": one letter repeated}) so that a reader can tell
// a whole old or new file from a torn one.
#include "core/offline/offline_cache_store.h"
#include "core/offline/vault_outbox_store.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace dadav;

constexpr int kKeys = 3;
constexpr std::size_t kBlobSize = 16 * 1024;

Json valueFor(long long gen) {
    return Json{{"gen", gen}, {"blob", std::string(kBlobSize, char('a' + gen % 26))}};
}

QCoro::Task<void> writeForever(OfflineCacheStore& cache, VaultOutboxStore& outbox, long long gen) {
    const QString member = QStringLiteral("crash-member");
    for (;; ++gen) {
        const int slot = int(gen % kKeys);
        const QString key = QStringLiteral("vault:knife:") + QString::number(slot);
        auto write = cache.writeJson(member, key, valueFor(gen));
        (void)co_await std::move(write);
        std::printf("S %d %lld\n", slot, gen);
        std::fflush(stdout);
        auto queued =
            outbox.enqueue(member, VaultMutationOp::Update, QStringLiteral("item-") + QString::number(slot),
                           valueFor(gen), std::nullopt);
        co_await std::move(queued);
        std::printf("O %d %lld\n", slot, gen);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <folder> <first generation>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    OfflineCacheStore cache(folder, {.isCurrentUser = [](const QString&) { return true; },
                                     .isOfflineAccessEnabled = [](const QString&) { return true; },
                                     .notifyChanged = [] {}});
    VaultOutboxStore outbox(folder, {});
    // Without an application object every step resumes inline, so this call only returns on failure.
    auto run = writeForever(cache, outbox, std::atoll(argv[2]));
    std::fprintf(stderr, "writer stopped\n");
    return 1;
}
