// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/http/image_download.h"

#include "core/http/http_errors.h"
#include "testing/run_task.h"
#include "testing/scripted_http_server.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

TEST(ImageDownloadTest, LoadsOnlyWebPicturesWithinTheSizeCap) {
    test::ScriptedHttpServer server;
    server.on("GET", QStringLiteral("/a.png"), ScriptedResponse::text(200, "PNG"));
    server.on("GET", QStringLiteral("/empty.png"), ScriptedResponse::text(200, ""));
    server.on("GET", QStringLiteral("/huge.png"),
              ScriptedResponse::text(200, QByteArray(kMaxImageDownloadBytes + 1, 'x')));
    HttpClient client;
    const auto at = [&](const char* path) { return server.url().resolved(QUrl(QString::fromLatin1(path))); };

    EXPECT_EQ(runTask(downloadImageBytes(client, at("/a.png"))), "PNG");
    EXPECT_EQ(server.last().header("Accept"), "image/*");
    EXPECT_THROW(runTask(downloadImageBytes(client, at("/empty.png"))), ImageDownloadRefused);
    EXPECT_THROW(runTask(downloadImageBytes(client, at("/huge.png"))), ImageDownloadRefused);
    EXPECT_THROW(runTask(downloadImageBytes(client, at("/missing.png"))), HttpException);

    server.clearRequests();
    for (const char* refused :
         {"file:///etc/passwd", "ftp://127.0.0.1/a.png", "data:image/png;base64,AAAA", "a.png"})
        EXPECT_THROW(runTask(downloadImageBytes(client, QUrl(QString::fromLatin1(refused)))),
                     ImageDownloadRefused)
            << refused;
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace dadav
