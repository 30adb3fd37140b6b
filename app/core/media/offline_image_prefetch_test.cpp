// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/offline_image_prefetch.h"

#include "core/api/api_client.h"
#include "core/media/member_media.h"
#include "core/offline/offline_images.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_http_server.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <memory>

namespace dadav {
namespace {

using namespace std::chrono_literals;
using test::ScriptedResponse;

const QString kOwner = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

ScriptedResponse picture(QByteArray body) {
    return ScriptedResponse{
        .status = 200,
        .headers = {{"Content-Type", "image/jpeg"}, {"X-DADAV-Media-Owner", kOwner.toUtf8()}},
        .body = std::move(body)};
}

class OfflineImagePrefetchTest : public ::testing::Test {
protected:
    OfflineImagePrefetchTest() { images.setActive(true); }

    QString memberPhoto(const QString& name) const {
        return server.url().toString() + QStringLiteral("/storage/v1/object/public/private-media/") + kOwner +
               u'/' + name;
    }
    QString key(const QString& url) const { return offlinePhotoKey(url, kOwner, server.url()); }

    // Runs the pass, moving the manual clock on whenever it waits, so that pauses and time limits pass.
    OfflineImagePrefetchResult prefetch(std::vector<std::optional<QString>> urls) {
        auto done = std::make_shared<std::optional<OfflineImagePrefetchResult>>();
        auto failure = std::make_shared<std::exception_ptr>();
        OfflineImagePrefetchSetup setup{
            .images = &images,
            .api = &api,
            .project = server.url(),
            .userId = kOwner,
            .isCurrent = [] { return true; },
            .onProgress = [this](int handled, int) { progress.push_back(handled); },
            .clock = &clock};
        auto task = [](auto urls, auto setup, auto done, auto failure) -> QCoro::Task<void> {
            try {
                *done = co_await prefetchOfflineImages(std::move(urls), std::move(setup));
            } catch (...) {
                *failure = std::current_exception();
            }
        }(std::move(urls), std::move(setup), done, failure);
        for (int i = 0; i < 400 && !*done && !*failure; ++i) {
            test::processEventsUntil([&] { return done->has_value() || *failure; }, 20ms);
            clock.advance(1s);
        }
        if (*failure)
            std::rethrow_exception(*failure);
        EXPECT_TRUE(done->has_value());
        return done->value_or(OfflineImagePrefetchResult{});
    }

    test::ScriptedHttpServer server;
    test::ManualClock clock;
    TempDir dir;
    OfflineImageCacheManager images{dir.path(), clock};
    ApiClient api{server.url().toString(), {}};
    std::vector<int> progress;
};

TEST_F(OfflineImagePrefetchTest, AddressesAreTrimmedKeptOnceAndOnlyHttpWithAHostCounts) {
    const QString a = server.url().toString() + QStringLiteral("/pics/a.jpg");
    EXPECT_EQ(
        normalizedOfflineImageUrls({a, QStringLiteral("  ") + a + QStringLiteral(" "), std::nullopt,
                                    QStringLiteral("ftp://host/x.jpg"), QStringLiteral("https:///x.jpg"),
                                    QStringLiteral("not an address")}),
        QStringList{a});
}

TEST_F(OfflineImagePrefetchTest, ARefusedMemberPhotoLosesItsCopyAndATimedOutOneKeepsIt) {
    const QString publicPhoto = server.url().toString() + QStringLiteral("/pics/a.jpg");
    const QString refused = memberPhoto(QStringLiteral("refused.jpg"));
    const QString stalled = memberPhoto(QStringLiteral("stalled.jpg"));
    server.on("GET", QStringLiteral("/pics/a.jpg"), picture("PUBLIC"));
    server.on("GET", QStringLiteral("/api/media"), [&](const test::RecordedRequest& request) {
        if (request.decodedQuery().contains(QStringLiteral("refused.jpg")))
            return ScriptedResponse::json(403, R"({"error":"forbidden"})");
        ScriptedResponse slow = picture("LATE");
        slow.delay = 3s; // real time: the manual clock passes the 60-second limit long before
        return slow;
    });
    // Copies from an earlier pass.
    runTask(images.put(key(refused), "OLD-REFUSED", QStringLiteral("webp")));
    runTask(images.put(key(stalled), "OLD-STALLED", QStringLiteral("webp")));
    images.retirePrivateOfflinePhoto(key(stalled)); // retired: a full download is due

    const auto result = prefetch({publicPhoto, refused, stalled, publicPhoto});

    EXPECT_EQ(result.total, 3);
    EXPECT_EQ(result.failed, 1);
    EXPECT_TRUE(result.cachedFiles.contains(publicPhoto));
    EXPECT_FALSE(result.cachedFiles.contains(refused));
    EXPECT_TRUE(result.cachedFiles.contains(stalled));
    EXPECT_FALSE(result.cacheInspectionFailed);
    EXPECT_EQ(runTask(images.lookup(publicPhoto)), QByteArray("PUBLIC"));
    EXPECT_FALSE(runTask(images.lookup(key(refused))));
    EXPECT_EQ(runTask(images.lookup(key(stalled))), QByteArray("OLD-STALLED"));
    // The refusal is not tried again; the stalled photo three times.
    int refusedAsks = 0;
    int stalledAsks = 0;
    for (const auto& request : server.requestsTo(QStringLiteral("/api/media"))) {
        refusedAsks += request.decodedQuery().contains(QStringLiteral("refused.jpg")) ? 1 : 0;
        stalledAsks += request.decodedQuery().contains(QStringLiteral("stalled.jpg")) ? 1 : 0;
    }
    EXPECT_EQ(refusedAsks, 1);
    EXPECT_EQ(stalledAsks, 3);
    EXPECT_EQ(progress.size(), 3U);
    EXPECT_EQ(progress.back(), 3);
}

TEST_F(OfflineImagePrefetchTest, AFinishedPassLeavesNothingWaitingOnTheClock) {
    const QString publicPhoto = server.url().toString() + QStringLiteral("/pics/a.jpg");
    server.on("GET", QStringLiteral("/pics/a.jpg"), picture("PUBLIC"));
    const auto result = prefetch({publicPhoto});
    EXPECT_TRUE(result.cachedFiles.contains(publicPhoto));
    // Neither the pass's budget nor the download's time limit waits on once the pass is over.
    EXPECT_EQ(clock.pendingSleeps(), 0u);
}

TEST_F(OfflineImagePrefetchTest, PruningDropsWhatIsNoLongerNamedAndRewritesTheManifest) {
    const QString kept = QStringLiteral("https://photos.example/kept.jpg");
    const QString dropped = QStringLiteral("https://photos.example/dropped.jpg");
    runTask(images.put(kept, "KEPT", QStringLiteral("jpg")));
    runTask(images.put(dropped, "DROPPED", QStringLiteral("jpg")));
    const QDir folder(QString::fromStdString(images.folder()->string()));
    const auto writeFile = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // The earlier manifest form, and a leftover of an interrupted write.
    writeFile(kRetainedUrlsManifest,
              R"(["https://photos.example/kept.jpg","https://photos.example/dropped.jpg"])");
    writeFile(QStringLiteral("leftover.tmp"), "x");
    ASSERT_TRUE(folder.exists(QStringLiteral("index.json")));

    runTask(retainOfflineImageUrls(images, {kept}, {{kept, kept}}, kOwner, server.url()));

    EXPECT_EQ(runTask(images.lookup(kept)), QByteArray("KEPT"));
    EXPECT_FALSE(runTask(images.lookup(dropped)));
    EXPECT_FALSE(folder.exists(QStringLiteral("leftover.tmp")));
    EXPECT_TRUE(folder.exists(QStringLiteral("index.json")));
    QFile manifest(folder.filePath(kRetainedUrlsManifest));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    const Json written = parseJson(manifest.readAll().toStdString());
    EXPECT_EQ(written.at("version"), 2);
    ASSERT_EQ(written.at("entries").size(), 1U);
    EXPECT_TRUE(written.at("entries").at(kept.toStdString()).is_string());
    EXPECT_EQ(folder.entryList(QDir::Files).filter(QStringLiteral(".tmp")), QStringList{});
}

} // namespace
} // namespace dadav
