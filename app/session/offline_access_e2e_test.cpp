// SPDX-License-Identifier: GPL-3.0-or-later
// Offline access against the local backend, through the window's controller as the app runs it:
// switched on, the full refresh fills the snapshot cache and the picture store; switched off, only the
// member's outbox is left, byte for byte.
#include "core/api/api_providers.h"
#include "core/backend/storage_bucket.h"
#include "core/offline/offline_access_controller.h"
#include "core/offline/offline_images.h"
#include "core/offline/offline_paths.h"
#include "core/offline/offline_providers.h"
#include "core/platform/connectivity_providers.h"
#include "features/vault/vault_e2e_fixture.h"
#include "features/vault/vault_repository.h"
#include "features/vault/vault_rows.h"
#include "main/window_overrides.h"
#include "session/offline_refresh_run.h"
#include "testing/fake_connectivity.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <fstream>

namespace dadav {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::runTask;

// Runs one cycle of offline access, on and then off, and judges it by the files left in a
// temporary folder as well as by the controller's state. The fixture builds the window's container
// over that folder and waits until the controller has loaded. The test then inserts a piece with
// an uploaded cover, switches on, looks for the cache entries and the picture, puts a write in the
// outbox by hand and switches off. `filesUnder` returns paths relative to the folder it is given,
// so the lists can be compared without the temporary path.
std::vector<fs::path> filesUnder(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code a folder that doesn't exist throws nothing: the loop is never entered
    // and the list is empty.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file())
            files.push_back(fs::relative(it->path(), folder));
    }
    return files;
}

class OfflineAccessE2eTest : public test::VaultE2eTest {
protected:
    void SetUp() override {
        test::VaultE2eTest::SetUp();
        // An ASSERT that fails in the base SetUp only returns from that function, so without this
        // check the container would be built on a half-made fixture.
        if (HasFatalFailure())
            return;
        // The fake connectivity keeps the result independent of the network state of the machine
        // the test runs on.
        container = test::devstackWindow(client, dir)
                        .with(overrideWithValue(
                            connectivityProvider,
                            std::shared_ptr<Connectivity>(std::make_shared<test::FakeConnectivity>())))
                        .with(offlineRefreshRunOverride())
                        .container();
        listener = container->listen(offlineAccessControllerProvider, [](const auto&, const auto&) {});
        ASSERT_TRUE(test::processEventsUntil([&] { return !state().loading; }, 30s));
    }
    [[nodiscard]] OfflineAccessState state() const {
        return container->read(offlineAccessControllerProvider);
    }
    OfflineAccessController& controller() { return container->notifier(offlineAccessControllerProvider); }
    [[nodiscard]] fs::path memberFolder() const { return offlineMemberFolder(dir.path(), member); }
    [[nodiscard]] fs::path pictures() const { return dir.path() / kOfflineImagesFolder; }

    // Members are destroyed in reverse order: the listener goes first, then the container, and the
    // folder they work in last.
    TempDir dir;
    std::unique_ptr<ProviderContainer> container;
    ProviderListener listener;
};

TEST_F(OfflineAccessE2eTest, SwitchingOnFillsTheCacheAndPicturesAndSwitchingOffLeavesOnlyTheOutbox) {
    // A piece with a cover picture in the public bucket.
    const QString coverPath = member + QStringLiteral("/offline-cover.png");
    QByteArray picture("\x89PNG\r\n\x1a\n", 8);
    // 8 bytes of signature and 4096 of filling make 4104 bytes, the size by which the stored file
    // is recognised below.
    picture.append(QByteArray(4096, 'p'));
    (void)runTask(client->storage(QStringLiteral("knife-covers"))
                      .upload(coverPath, picture, UploadOptions{.contentType = "image/png"}),
                  30s);
    const Knife knife = insert("Offline");
    (void)update(
        knife.id,
        Json{
            {"cover_image_url",
             client->storage(QStringLiteral("knife-covers")).publicUrl(coverPath).toString().toStdString()}});

    runTask(controller().setEnabled(true), 60s);
    // `!syncing` alone would also hold before the refresh has begun, so the recorded time is
    // awaited with it.
    ASSERT_TRUE(
        test::processEventsUntil([&] { return !state().syncing && state().lastSyncedAt.has_value(); }, 120s))
        << state().message.value_or(QString()).toStdString();
    EXPECT_FALSE(state().message) << state().message->toStdString();

    for (const QString& key : {VaultRepository::kActiveListKey, vault_rows::knifeCacheKey(knife.id),
                               vault_rows::photoRowsCacheKey(knife.id)})
        EXPECT_TRUE(fs::exists(container->read(offlineCacheStoreProvider)->entryFile(member, key)))
            << key.toStdString();
    const auto stored = filesUnder(pictures());
    // The picture is looked for by its size, so the test depends on no naming scheme of the store.
    EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [&](const fs::path& file) {
        return fs::file_size(pictures() / file) == std::uintmax_t(picture.size());
    })) << "the cover is kept for offline use";
    EXPECT_GT(state().imageBytes, 0);

    // A write queued offline, as the outbox keeps it.
    const fs::path outbox = offlineOutboxFolder(dir.path(), member) / "vault_writes_v1.json";
    fs::create_directories(outbox.parent_path());
    const std::string queued = R"([{"kind":"update","id":"x"}])";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before offline access is switched off.
    std::ofstream(outbox) << queued;

    runTask(controller().setEnabled(false), 60s);
    ASSERT_TRUE(test::processEventsUntil([&] { return !state().enabled && !state().syncing; }, 30s));
    // Comparing the whole list, not just looking for the outbox, makes a single leftover cache
    // file fail the test.
    EXPECT_EQ(filesUnder(memberFolder()), std::vector<fs::path>{fs::relative(outbox, memberFolder())});
    std::ifstream kept(outbox);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), queued);
    // This holds both for an empty picture folder and for one that was removed.
    EXPECT_TRUE(filesUnder(pictures()).empty());
}

} // namespace
} // namespace dadav
