// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/private_media_fetch.h"

#include "core/api/api_client.h"
#include "testing/run_task.h"
#include "testing/scripted_http_server.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Runs the picture fetch against a scripted HTTP server and checks both sides of the exchange: the
// query and headers that go out, and which answers are accepted, refused or served from the
// caller's copy. The fixture's two helpers run the coroutine to its end, one returning the bytes
// and the other telling whether the fetch ended in the common refusal. Tests script the server
// first, then fetch, then inspect the last request or the values the callbacks received.
const QString kPath = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d/knife.jpg");
// The 64 letters "a" are valid hex digits, so this tag has the form the fetch accepts.
const QString kTag = QStringLiteral("\"dadav-media-v1-%1\"").arg(QString(64, u'a'));

// The ETag header is added only when a tag is given; the owner header is in every such answer.
ScriptedResponse image(QByteArray body, QByteArray etag = {}) {
    ScriptedResponse r{.status = 200, .headers = {{"Content-Type", "image/jpeg"}}, .body = std::move(body)};
    if (!etag.isEmpty())
        r.headers.append(qMakePair(QByteArray("ETag"), etag));
    r.headers.append(qMakePair(QByteArray("X-DADAV-Media-Owner"), QByteArray("owner-1")));
    return r;
}

class PrivateMediaFetchTest : public ::testing::Test {
protected:
    QByteArray fetch(const QString& bucket, PrivateMediaFetchOptions options = {}, QString path = kPath) {
        return runTask(
            fetchPrivateMediaBytes(client, std::move(path), bucket, CancelToken(), std::move(options)));
    }
    // A picture that arrives gives false, and so does an ApiException with another status or code.
    // Exceptions of other types pass through and fail the test.
    bool refused(const QString& bucket, PrivateMediaFetchOptions options = {}, QString path = kPath) {
        try {
            (void)fetch(bucket, std::move(options), std::move(path));
            return false;
        } catch (const ApiException& e) {
            return e.status() == 404 && e.error() == QStringLiteral("image_unavailable");
        }
    }

    // The server is declared before the client because the client takes its address while being
    // constructed.
    test::ScriptedHttpServer server;
    ApiClient client{server.url().toString(), {}};
};

TEST_F(PrivateMediaFetchTest, AsksApiMediaWithTheBucketOnlyForCoversAndRefusesBadPathsUnsent) {
    server.on("GET", QStringLiteral("/api/media"), image("JPEG"));
    PrivateMediaFetchOptions options;
    options.context = QStringLiteral("/vault/1");
    options.width = MediaWidth::Card;
    EXPECT_EQ(fetch(kKnifeCoversBucket, options), "JPEG");
    // The items appear in the order the fetch adds them, and the card width goes out as 640
    // pixels.
    EXPECT_EQ(server.last().decodedQuery(),
              QStringLiteral("path=") + kPath +
                  QStringLiteral("&bucket=knife-covers&context=/vault/1&w=640"));
    EXPECT_EQ(server.last().header("Accept"), "image/*");
    EXPECT_FALSE(server.last().hasHeader("X-DADAV-Media-Cache"));
    EXPECT_EQ(fetch(kPrivateMediaBucket), "JPEG");
    EXPECT_EQ(server.last().decodedQuery(), QStringLiteral("path=") + kPath);

    server.clearRequests();
    // The upper-case path fails the path check and the second bucket is not one for member media.
    // The empty request list shows that both were refused before sending.
    EXPECT_TRUE(refused(kPrivateMediaBucket, {}, kPath.toUpper()));
    EXPECT_TRUE(refused(QStringLiteral("avatars")));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(PrivateMediaFetchTest, AcceptsOnlyImagesUpToTheSizeLimitAndKeepsOnlyWellFormedTags) {
    // The four answers are used up in this order by the four fetches below: exactly at the size
    // limit, one byte over it, text instead of an image, and an image with a malformed tag.
    server.onceThen("GET", QStringLiteral("/api/media"),
                    image(QByteArray(kMaxPrivateMediaBytes, 'x'), kTag.toUtf8()));
    server.onceThen("GET", QStringLiteral("/api/media"), image(QByteArray(kMaxPrivateMediaBytes + 1, 'x')));
    server.onceThen("GET", QStringLiteral("/api/media"), ScriptedResponse::text(200, "not an image"));
    server.onceThen("GET", QStringLiteral("/api/media"), image("JPEG", "\"weak-tag\""));
    // Starts with a value the fetch never reports, so a callback that did not run would show.
    std::optional<QString> validator = QStringLiteral("unset");
    QString owner;
    PrivateMediaFetchOptions options;
    options.revalidate = true;
    options.onValidator = [&](const std::optional<QString>& tag) { validator = tag; };
    options.onOwner = [&](const QString& o) { owner = o; };

    EXPECT_EQ(fetch(kPrivateMediaBucket, options).size(), kMaxPrivateMediaBytes);
    EXPECT_EQ(validator, kTag);
    EXPECT_EQ(owner, QStringLiteral("owner-1"));
    EXPECT_TRUE(refused(kPrivateMediaBucket, options));
    EXPECT_TRUE(refused(kPrivateMediaBucket, options));
    EXPECT_EQ(fetch(kPrivateMediaBucket, options), "JPEG");
    EXPECT_EQ(validator, std::nullopt); // shown, not kept
}

TEST_F(PrivateMediaFetchTest, ANotModifiedAnswerServesTheCachedCopyOnlyWhenItsTagAndOwnerMatch) {
    ScriptedResponse notModified{.status = 304,
                                 .headers = {{"ETag", kTag.toUtf8()}, {"X-DADAV-Media-Owner", "owner-1"}}};
    server.on("GET", QStringLiteral("/api/media"), notModified);
    PrivateMediaFetchOptions options;
    options.revalidate = true;
    EXPECT_TRUE(refused(kPrivateMediaBucket, options)); // nothing cached to serve

    options.cached = PrivateMediaCacheEntry{"CACHED", kTag};
    EXPECT_EQ(fetch(kPrivateMediaBucket, options), "CACHED");
    // The tag is sent as it is stored, quotes included.
    EXPECT_EQ(server.last().header("If-None-Match"), kTag.toUtf8());
    EXPECT_EQ(server.last().header("X-DADAV-Media-Cache"), "revalidate-v1");

    // The tag still matches here, so the owner alone causes the refusal; afterwards the owner
    // condition is lifted and the tag alone differs.
    options.ownerId = QStringLiteral("someone-else");
    EXPECT_TRUE(refused(kPrivateMediaBucket, options));
    options.ownerId.reset();
    options.cached->validator = QStringLiteral("\"other\"");
    EXPECT_TRUE(refused(kPrivateMediaBucket, options));
}

} // namespace
} // namespace dadav
