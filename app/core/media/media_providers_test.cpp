// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/media_providers.h"

#include "core/api/api_exception.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::awaited;
using test::runTask;
using test::ScriptedResponse;

// The quotation marks are part of the value, as an entity tag has them on the wire. The tests need
// a tag the provider accepts, because a picture that arrives without one is not kept.
const QString kProviderTag = QStringLiteral("\"dadav-media-v1-%1\"").arg(QString(64, u'b'));

class MediaProvidersTest : public ::testing::Test {
protected:
    // Only `userId` follows the argument; the path stays in the scripted member's folder. A
    // refusal for another member therefore comes from the id in the key, not from the path.
    PrivateMediaKey key(std::optional<QString> member = test::kScriptedMember) const {
        return {.bucket = kPrivateMediaBucket,
                .context = QStringLiteral("/vault"),
                .path = test::kScriptedMember + QStringLiteral("/knife.jpg"),
                .userId = std::move(member),
                .width = MediaWidth::Thumb};
    }
    // Runs the provider's future to its end, so a failed load surfaces here as an exception that
    // the tests can catch.
    QByteArray bytesOf(const PrivateMediaKey& k) {
        return runTask(awaited(container->future(privateMediaBytesProvider(k))));
    }
    static ScriptedResponse image(QByteArray body, QByteArray etag) {
        ScriptedResponse r{
            .status = 200, .headers = {{"Content-Type", "image/jpeg"}}, .body = std::move(body)};
        // An empty argument leaves the header out altogether instead of sending it with no value,
        // which gives the answer without a tag.
        if (!etag.isEmpty())
            r.headers.append(qMakePair(QByteArray("ETag"), etag));
        return r;
    }

    test::ScriptedBackend backend;
    TempDir dir;
    // Declared after `backend` and `dir` because it is built from both, and so it is also
    // destroyed before them.
    std::unique_ptr<ProviderContainer> container =
        test::windowContainer(backend, dir).apiSiteUrl(backend.server.url().toString()).container();
};

TEST_F(MediaProvidersTest, KeepsValidatedBytesRevalidatesThemAndDropsThemOnARefusal) {
    backend.server.onceThen("GET", QStringLiteral("/api/media"), image("FIRST", kProviderTag.toUtf8()));
    EXPECT_EQ(bytesOf(key()), "FIRST");
    // The same cache object is held through the whole test, so its size can be followed across the
    // reloads: 1, then 0 after the refusal, and still 0 after an untagged answer.
    const auto cache = container->read(privateMediaMemoryCacheProvider);
    EXPECT_EQ(cache->size(), 1);
    EXPECT_EQ(backend.server.last().decodedQuery(),
              QStringLiteral("path=") + key().path + QStringLiteral("&context=/vault&w=320"));

    backend.server.onceThen("GET", QStringLiteral("/api/media"),
                            ScriptedResponse{.status = 304, .headers = {{"ETag", kProviderTag.toUtf8()}}});
    // Invalidating makes the provider run again but leaves the memory cache alone. The 304 has no
    // body, so "FIRST" can only come from the kept entry.
    container->invalidate(privateMediaBytesProvider(key()));
    EXPECT_EQ(bytesOf(key()), "FIRST");
    EXPECT_EQ(backend.server.last().header("If-None-Match"), kProviderTag.toUtf8());

    backend.server.onceThen("GET", QStringLiteral("/api/media"),
                            ScriptedResponse::json(403, R"({"error":"forbidden","message":"No."})"));
    // The entry kept so far must not outlive a 403: the load throws instead of falling back to
    // "FIRST".
    container->invalidate(privateMediaBytesProvider(key()));
    EXPECT_THROW(bytesOf(key()), ApiException);
    EXPECT_EQ(cache->size(), 0);

    // Bytes without a well-formed tag are shown but never kept.
    backend.server.onceThen("GET", QStringLiteral("/api/media"), image("SECOND", {}));
    container->invalidate(privateMediaBytesProvider(key()));
    EXPECT_EQ(bytesOf(key()), "SECOND");
    EXPECT_EQ(cache->size(), 0);
}

TEST_F(MediaProvidersTest, AKeyOfAnotherMemberIsRefusedWithoutARequest) {
    // Both ways a key can fail to match the signed-in member: no id at all, and a different id.
    for (const auto& member : {std::optional<QString>(), std::optional(QStringLiteral("someone-else"))}) {
        try {
            (void)bytesOf(key(member));
            // Reached only when nothing was thrown. It records the failure without ending the
            // test, so the second key is still tried.
            ADD_FAILURE() << "no refusal";
        } catch (const ApiException& e) {
            EXPECT_EQ(e.error(), QStringLiteral("image_unavailable"));
        }
    }
    // The server's own record shows that both refusals came before any request.
    EXPECT_TRUE(backend.server.requestsTo(QStringLiteral("/api/media")).isEmpty());
}

} // namespace
} // namespace dadav
