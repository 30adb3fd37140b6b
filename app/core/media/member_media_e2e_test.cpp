// SPDX-License-Identifier: GPL-3.0-or-later
// Member-only pictures through the local backend's "/api/media": the size cap and one byte over it,
// revalidation by 304 with the owner checked, another member refused, hostile paths refused before
// any request, and a picture the member may no longer keep leaving memory, the offline copy and disk.
#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "core/backend/storage_bucket.h"
#include "core/media/media_providers.h"
#include "core/media/member_media.h"
#include "core/media/offline_image_prefetch.h"
#include "core/media/private_media_fetch.h"
#include "core/offline/offline_cache_store.h"
#include "core/offline/offline_providers.h"
#include "core/prefs/preferences.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <QFile>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::awaited;
using test::runTask;

// A PNG signature followed by filler, `size` bytes long.
QByteArray pictureOf(qsizetype size) {
    // The length is given explicitly, and `size` should be at least those 8 bytes: `pictureOf(64)`
    // is the signature and 56 filler bytes.
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    bytes.append(QByteArray(size - bytes.size(), 'p'));
    return bytes;
}

// The 200 only means that the call returned without an `ApiException`; it is not read from an
// answer. Any other exception passes through to the test.
int statusOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const ApiException& e) {
        return e.status();
    }
    return 200;
}

class MemberMediaE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in `SetUp` keeps the test body from running, so a missing backend shows
        // as a failed test and not as a skipped one.
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
    }
    // Uploads into the owner's own folder of the private bucket, because a valid path starts with
    // the member's id. The owner must be signed in, since the session is dereferenced. The
    // returned path is what `fetch` and the keys take.
    QString store(const std::shared_ptr<BackendClient>& owner, const QString& name, const QByteArray& bytes) {
        const QString path = owner->auth().currentSession()->user.id + u'/' + name;
        const UploadOptions options{.contentType = "image/png"};
        (void)runTask(owner->storage(kPrivateMediaBucket).upload(path, bytes, options),
                      std::chrono::seconds(30));
        return path;
    }
    // Takes the options by value, so a test can pass a named set and still own it. Failures arrive
    // as exceptions, which `statusOf` turns into a number.
    QByteArray fetch(ApiClient& api, const QString& path, PrivateMediaFetchOptions options = {}) {
        return runTask(
            fetchPrivateMediaBytes(api, path, kPrivateMediaBucket, CancelToken(), std::move(options)),
            std::chrono::seconds(30));
    }

    test::DevstackMembers members;
};

TEST_F(MemberMediaE2eTest, ServesUpToTheCapAndRefusesOneByteMore) {
    const auto owner = members.signIn("media-cap");
    const auto api = test::DevstackMembers::api(owner);
    // The cap is 10 * 1024 * 1024 = 10,485,760 bytes, and the second picture has 10,485,761. Both
    // uploads go to the storage bucket itself, so the difference shows only when they are fetched;
    // the larger one then reads as 404.
    const QString atCap = store(owner, QStringLiteral("cap.png"), pictureOf(10 * 1024 * 1024));
    const QString over = store(owner, QStringLiteral("over.png"), pictureOf(10 * 1024 * 1024 + 1));
    EXPECT_EQ(fetch(*api, atCap).size(), 10 * 1024 * 1024);
    EXPECT_EQ(statusOf([&] { (void)fetch(*api, over); }), 404);
}

TEST_F(MemberMediaE2eTest, RevalidatesByItsTagForItsOwnerAndRefusesOthers) {
    const auto owner = members.signIn("media-tag");
    const auto api = test::DevstackMembers::api(owner);
    const QString ownerId = owner->auth().currentSession()->user.id;
    const QString path = store(owner, QStringLiteral("a.png"), pictureOf(64));

    std::optional<QString> validator;
    QString seenOwner;
    // The callbacks write to local variables by reference, which is sound because `fetch` waits
    // for the task before it returns. No cached copy is given, so this first call has to bring the
    // bytes themselves.
    PrivateMediaFetchOptions first{.onOwner = [&](const QString& o) { seenOwner = o; },
                                   .onValidator = [&](const std::optional<QString>& v) { validator = v; },
                                   .revalidate = true};
    const QByteArray bytes = fetch(*api, path, first);
    // Ends the test when no tag came, since the second fetch would have nothing to revalidate
    // with.
    ASSERT_TRUE(validator);
    EXPECT_EQ(seenOwner, ownerId);

    // The copy at hand is confirmed by 304 and served as it is.
    int validated = 0;
    // The entry's bytes differ on purpose from the 64 stored ones. Getting "kept copy" back proves
    // that the fetch returned the entry and not a newly sent body.
    PrivateMediaFetchOptions again{.cached = PrivateMediaCacheEntry{QByteArray("kept copy"), validator},
                                   .onValidator = [&](const std::optional<QString>&) { ++validated; },
                                   .ownerId = ownerId,
                                   .revalidate = true};
    EXPECT_EQ(fetch(*api, path, again), QByteArray("kept copy"));
    // The validator callback also runs when the copy is merely confirmed, and exactly once.
    EXPECT_EQ(validated, 1);

    const auto other = members.signIn("media-other");
    // Another member asking for the same path gets 404, the status a removed picture also has.
    EXPECT_EQ(statusOf([&] { (void)fetch(*test::DevstackMembers::api(other), path); }), 404);
}

TEST_F(MemberMediaE2eTest, HostilePathsAreRefusedWithoutARequest) {
    const auto owner = members.signIn("media-hostile");
    const auto api = test::DevstackMembers::api(owner);
    const QString id = owner->auth().currentSession()->user.id;
    // Each entry breaks a rule of `validPrivateMediaPath`: an upper-case folder, a ".." segment, a
    // double slash, a trailing slash, a path that does not start with the id, and one that is too
    // long. The last has 36 + 1 + 1025 = 1062 characters, over the limit of 1024.
    const QStringList hostile{id.toUpper() + QStringLiteral("/a.png"),
                              id + QStringLiteral("/../x/a.png"),
                              id + QStringLiteral("//a.png"),
                              id + QStringLiteral("/a/"),
                              QStringLiteral("../") + id + QStringLiteral("/a.png"),
                              id + u'/' + QString(1025, u'a')};
    // Stored before the failure is planted, so that a well-formed path is ready for the closing
    // check.
    const QString path = store(owner, QStringLiteral("ok.png"), pictureOf(16));
    members.failNext(*owner, "GET", QStringLiteral("/api/media"), 500); // a request would meet this
    for (const QString& bad : hostile) {
        // The 404 is produced on this side. Had a path been sent, the planted 500 would have shown
        // here and been used up.
        EXPECT_EQ(statusOf([&] { (void)fetch(*api, bad); }), 404) << bad.toStdString();
    }
    // None of them was sent: the planted failure still waits for the next real request.
    EXPECT_EQ(statusOf([&] { (void)fetch(*api, path); }), 500);
}

// One member's window with Offline access on, showing member-only pictures through its providers.
struct OfflineWindow {
    // The member's id is read in the initialiser list, before the body moves `client` into the
    // window. The client must already be signed in.
    OfflineWindow(std::shared_ptr<BackendClient> client, const TempDir& dir)
        : member(client->auth().currentSession()->user.id) {
        auto preferences = std::make_shared<InMemoryPreferences>();
        // Set before the container is built, so that the providers find Offline access already on
        // when they are first read.
        preferences->setBool(offlineAccessPreferenceKeyFor(member), true);
        container = test::devstackWindow(std::move(client), dir).preferences(preferences).container();
        images = container->read(offlineImageCacheManagerProvider);
        images->setActive(true); // as loading Offline access does for the member
        project = container->read(memberMediaProjectProvider);
    }

    // The id is that of this window's member even when the path lies in someone else's folder,
    // which the test with another owner's cover relies on.
    [[nodiscard]] PrivateMediaKey key(const QString& bucket, const QString& path) const {
        return {.bucket = bucket, .path = path, .userId = member, .width = MediaWidth::Card};
    }
    [[nodiscard]] QString url(const PrivateMediaKey& k) const { return memberMediaUrl(k, project); }
    // Built with the same function as the offline store's keys, so the tests can look up what the
    // prefetch wrote and ask whether it was retired.
    [[nodiscard]] QString storeKey(const PrivateMediaKey& k) const {
        return offlinePhotoKey(url(k), member, project);
    }
    // Invalidates first so that each call loads again instead of repeating an earlier result. The
    // memory cache is separate and is not emptied by this.
    QByteArray show(const PrivateMediaKey& k) {
        container->invalidate(privateMediaBytesProvider(k));
        return runTask(awaited(container->future(privateMediaBytesProvider(k))), std::chrono::seconds(30));
    }
    // Also invalidated on each call; otherwise a copy read earlier could hide that the store has
    // since dropped it.
    std::optional<QByteArray> offlineCopy(const PrivateMediaKey& k) {
        const OfflineMediaRequest request{url(k), member};
        container->invalidate(privateOfflineMediaBytesProvider(request));
        return runTask(awaited(container->future(privateOfflineMediaBytesProvider(request))));
    }
    // The file the store keeps for the picture, or empty when the index names none.
    QString storedFile(const PrivateMediaKey& k) {
        // Goes by the store's index only and does not look at the disk. Callers test the returned
        // name with `QFile::exists`, so index and file are checked apart.
        for (const OfflineImageObject& object : runTask(images->objects()))
            if (object.key == storeKey(k))
                return QString::fromStdString(images->folder()->string()) + u'/' + object.file;
        return {};
    }

    QString member;
    std::unique_ptr<ProviderContainer> container;
    std::shared_ptr<OfflineImageCacheManager> images;
    QUrl project;
};

TEST_F(MemberMediaE2eTest, APictureWhoseAccessIsRemovedLeavesMemoryTheOfflineCopyAndTheDisk) {
    const auto owner = members.signIn("media-removed");
    TempDir dir;
    OfflineWindow window(owner, dir);
    const QByteArray picture = pictureOf(128);
    const QString path = store(owner, QStringLiteral("gone.png"), picture);
    const PrivateMediaKey key = window.key(kPrivateMediaBucket, path);

    // Shown, and kept offline by the refresh's photo step.
    EXPECT_EQ(window.show(key), picture);
    const auto cache = window.container->read(privateMediaMemoryCacheProvider);
    // Makes sure there is something to lose: without an entry here, its absence at the end would
    // prove nothing.
    ASSERT_TRUE(cache->get(key));
    const auto api = test::DevstackMembers::api(owner);
    // The setup holds plain pointers to the image manager and the API client, so `window` and
    // `api` must outlive the prefetch. `isCurrent` answers true throughout, so the run is never
    // reported as outdated.
    OfflineImagePrefetchSetup setup{.images = window.images.get(),
                                    .api = api.get(),
                                    .project = window.project,
                                    .userId = window.member,
                                    .isCurrent = [] { return true; }};
    const auto kept = runTask(prefetchOfflineImages({window.url(key)}, setup), std::chrono::seconds(30));
    EXPECT_EQ(kept.failed, 0);
    EXPECT_EQ(window.offlineCopy(key), picture);
    // The file name is noted while the index still lists the picture. After the removal
    // `storedFile` returns nothing, and the disk could no longer be checked.
    const QString file = window.storedFile(key);
    ASSERT_FALSE(file.isEmpty());
    ASSERT_TRUE(QFile::exists(file));

    (void)runTask(owner->storage(kPrivateMediaBucket).remove({path}), std::chrono::seconds(30));
    // A try block is used because the status matters as well as the throw: it must be 404.
    try {
        (void)window.show(key);
        ADD_FAILURE() << "a removed picture was shown";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 404);
    }
    EXPECT_FALSE(cache->get(key)) << "still in memory";
    EXPECT_TRUE(window.images->privateOfflinePhotoRetired(window.storeKey(key)));
    // Memory, the retired mark, the offline answer, the file and the index are checked one by one,
    // since any of them could keep the picture after the others let it go.
    EXPECT_EQ(window.offlineCopy(key), std::nullopt) << "still served offline";
    EXPECT_FALSE(QFile::exists(file)) << "still on disk";
    EXPECT_TRUE(window.storedFile(key).isEmpty()) << "still in the store's index";
}

TEST_F(MemberMediaE2eTest, APictureOfAnotherOwnerIsShownButLeavesTheOfflineCopyAndTheDisk) {
    const auto maker = members.signIn("media-maker");
    const QByteArray picture = pictureOf(96);
    // The folder is the maker's, while the window below belongs to the holder.
    const QString path = maker->auth().currentSession()->user.id + QStringLiteral("/cover.png");
    (void)runTask(
        maker->storage(kKnifeCoversBucket).upload(path, picture, UploadOptions{.contentType = "image/png"}),
        std::chrono::seconds(30));

    // A member who kept the cover offline while it was theirs; the server now names its maker.
    const auto holder = members.signIn("media-holder");
    TempDir dir;
    OfflineWindow window(holder, dir);
    const PrivateMediaKey key = window.key(kKnifeCoversBucket, path);
    // Written straight into the store under the holder's key, "private-media:" + holder's id + ":"
    // + address. This sets up a copy without a request that would already name the maker as owner.
    runTask(window.images->put(window.storeKey(key), picture, QStringLiteral("webp")));
    // The copy must be served before the picture is shown, or its later absence would say nothing
    // about retiring.
    ASSERT_EQ(window.offlineCopy(key), picture);
    const QString file = window.storedFile(key);
    ASSERT_TRUE(QFile::exists(file));

    // Unlike a removed picture, this one loads successfully. The offline copy goes although the
    // bytes arrive, because the owner is not the member who kept it.
    EXPECT_EQ(window.show(key), picture) << "another owner's picture is still shown";
    EXPECT_TRUE(window.images->privateOfflinePhotoRetired(window.storeKey(key)));
    EXPECT_EQ(window.offlineCopy(key), std::nullopt) << "still served offline";
    EXPECT_FALSE(QFile::exists(file)) << "still on disk";
}

} // namespace
} // namespace dadav
