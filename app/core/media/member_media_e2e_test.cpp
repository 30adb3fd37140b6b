// SPDX-License-Identifier: GPL-3.0-or-later
// Member-only pictures through the local backend's "/api/media": the size cap and one byte over it,
// revalidation by 304 with the owner checked, another member refused, and hostile paths refused
// before any request.
#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "core/backend/storage_bucket.h"
#include "core/media/member_media.h"
#include "core/media/private_media_fetch.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

// A PNG signature followed by filler, `size` bytes long.
QByteArray pictureOf(qsizetype size) {
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    bytes.append(QByteArray(size - bytes.size(), 'p'));
    return bytes;
}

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
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
    }
    QString store(const std::shared_ptr<BackendClient>& owner, const QString& name, const QByteArray& bytes) {
        const QString path = owner->auth().currentSession()->user.id + u'/' + name;
        const UploadOptions options{.contentType = "image/png"};
        (void)runTask(owner->storage(kPrivateMediaBucket).upload(path, bytes, options),
                      std::chrono::seconds(30));
        return path;
    }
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
    PrivateMediaFetchOptions first{.onOwner = [&](const QString& o) { seenOwner = o; },
                                   .onValidator = [&](const std::optional<QString>& v) { validator = v; },
                                   .revalidate = true};
    const QByteArray bytes = fetch(*api, path, first);
    ASSERT_TRUE(validator);
    EXPECT_EQ(seenOwner, ownerId);

    // The copy at hand is confirmed by 304 and served as it is.
    int validated = 0;
    PrivateMediaFetchOptions again{.cached = PrivateMediaCacheEntry{QByteArray("kept copy"), validator},
                                   .onValidator = [&](const std::optional<QString>&) { ++validated; },
                                   .ownerId = ownerId,
                                   .revalidate = true};
    EXPECT_EQ(fetch(*api, path, again), QByteArray("kept copy"));
    EXPECT_EQ(validated, 1);

    const auto other = members.signIn("media-other");
    EXPECT_EQ(statusOf([&] { (void)fetch(*test::DevstackMembers::api(other), path); }), 404);
}

TEST_F(MemberMediaE2eTest, HostilePathsAreRefusedWithoutARequest) {
    const auto owner = members.signIn("media-hostile");
    const auto api = test::DevstackMembers::api(owner);
    const QString id = owner->auth().currentSession()->user.id;
    const QStringList hostile{id.toUpper() + QStringLiteral("/a.png"),
                              id + QStringLiteral("/../x/a.png"),
                              id + QStringLiteral("//a.png"),
                              id + QStringLiteral("/a/"),
                              QStringLiteral("../") + id + QStringLiteral("/a.png"),
                              id + u'/' + QString(1025, u'a')};
    const QString path = store(owner, QStringLiteral("ok.png"), pictureOf(16));
    members.failNext(*owner, "GET", QStringLiteral("/api/media"), 500); // a request would meet this
    for (const QString& bad : hostile) {
        EXPECT_EQ(statusOf([&] { (void)fetch(*api, bad); }), 404) << bad.toStdString();
    }
    // None of them was sent: the planted failure still waits for the next real request.
    EXPECT_EQ(statusOf([&] { (void)fetch(*api, path); }), 500);
}

} // namespace
} // namespace dadav
