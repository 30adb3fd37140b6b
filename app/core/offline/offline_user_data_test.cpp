// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/offline_user_data.h"

#include "core/offline/member_queue_file.h"
#include "core/offline/offline_cache_store.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace dadav {
namespace {

namespace fs = std::filesystem;
using test::runTask;

const QString kOwner = QStringLiteral("member-1");
const QString kSnapshot = QStringLiteral("vault:list:archived=0:sold=0");

// One member's snapshot and queued write on disk, and an outbox whose emptying is recorded.
class ClearOfflineUserDataTest : public ::testing::Test {
protected:
    ClearOfflineUserDataTest()
        : cache(dir.path(), {.isCurrentUser = [](const QString& m) { return m == kOwner; },
                             .isOfflineAccessEnabled = [](const QString&) { return true; },
                             .notifyChanged = {}})
        , queue(dir.path(), "vault_writes_v1.json") {
        runTask(cache.writeJson(kOwner, kSnapshot, Json::array({Json{{"id", "k1"}}})));
        queue.write(kOwner, {Json{{"id", "w1"}}});
    }

    ClearMemberOutbox recordingOutbox() {
        return [this](QString member) -> QCoro::Task<void> {
            // The queue is emptied while the member's folder is still there.
            clearedWithFolder.push_back(fs::exists(cache.memberFolder(member)));
            queue.remove(member);
            co_return;
        };
    }

    TempDir dir;
    OfflineCacheStore cache;
    MemberQueueFile queue;
    std::vector<bool> clearedWithFolder;
};

TEST_F(ClearOfflineUserDataTest, RemovesTheSnapshotsAndKeepsTheQueueUnlessItIsDiscarded) {
    runTask(clearOfflineUserData(cache, recordingOutbox(), kOwner, false));
    EXPECT_FALSE(runTask(cache.readJson(kOwner, kSnapshot)).has_value());
    EXPECT_EQ(queue.read(kOwner).size(), 1u);
    EXPECT_TRUE(clearedWithFolder.empty());

    runTask(clearOfflineUserData(cache, recordingOutbox(), kOwner, true));
    EXPECT_EQ(clearedWithFolder, std::vector<bool>{true});
    EXPECT_TRUE(queue.read(kOwner).empty());
    EXPECT_FALSE(fs::exists(cache.memberFolder(kOwner)));
}

TEST_F(ClearOfflineUserDataTest, AQueueThatCannotBeEmptiedFailsAndLeavesTheSnapshots) {
    ClearMemberOutbox failing = [](QString) -> QCoro::Task<void> {
        throw std::runtime_error("queue locked");
        co_return;
    };
    EXPECT_THROW(runTask(clearOfflineUserData(cache, failing, kOwner, true)), std::runtime_error);
    EXPECT_TRUE(runTask(cache.readJson(kOwner, kSnapshot)).has_value());
}

} // namespace
} // namespace dadav
