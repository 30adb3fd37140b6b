// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/storage_bucket.h"

#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using dadav::test::runTask;
using dadav::test::ScriptedResponse;

namespace dadav {
namespace {

// Signed out: requests carry the anonymous key.
class StorageTest : public ::testing::Test {
protected:
    test::ScriptedBackend scripted{{.member = {}}};
    test::ScriptedHttpServer& server = scripted.server;
    StorageBucket covers = scripted.client->storage(QStringLiteral("knife-covers"));
};

TEST_F(StorageTest, UploadSendsTheBytesWithItsOptionsAndRefusesAnExistingObject) {
    const QString path = QStringLiteral("/storage/v1/object/knife-covers/u-1/k-1/ab12cd34.jpg");
    server.onceThen("POST", path,
                    ScriptedResponse::json(200, R"({"Key":"knife-covers/u-1/k-1/ab12cd34.jpg","Id":"x"})"));
    server.onceThen(
        "POST", path,
        ScriptedResponse::json(
            400, R"({"statusCode":"409","error":"Duplicate","message":"The resource already exists"})"));
    const QString key =
        runTask(covers.upload(QStringLiteral("u-1/k-1/ab12cd34.jpg"), "JPEGDATA",
                              {.contentType = "image/jpeg", .cacheControl = QStringLiteral("31536000")}));
    EXPECT_EQ(key, QStringLiteral("knife-covers/u-1/k-1/ab12cd34.jpg"));
    const auto& r = server.last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(r.header("cache-control"), "max-age=31536000");
    EXPECT_EQ(r.header("x-upsert"), "false");
    EXPECT_EQ(r.header("apikey"), "anon-key");
    EXPECT_EQ(r.header("Authorization"), "Bearer anon-key");
    EXPECT_EQ(r.body, "JPEGDATA");
    try {
        runTask(covers.upload(QStringLiteral("u-1/k-1/ab12cd34.jpg"), "JPEGDATA"));
        FAIL() << "no exception";
    } catch (const StorageException& e) {
        EXPECT_EQ(e.status(), 409);
        EXPECT_EQ(e.code(), QStringLiteral("Duplicate"));
        EXPECT_EQ(e.message(), QStringLiteral("The resource already exists"));
    }
}

TEST_F(StorageTest, DownloadRemoveAndList) {
    server.on("GET", QStringLiteral("/storage/v1/object/knife-covers/u-1/a b.png"),
              ScriptedResponse{200, {{"Content-Type", "image/png"}}, "PNG"});
    EXPECT_EQ(runTask(covers.download(QStringLiteral("u-1/a b.png"))), "PNG");
    EXPECT_EQ(server.last().path, QStringLiteral("/storage/v1/object/knife-covers/u-1/a b.png"));
    EXPECT_THROW(runTask(covers.download(QStringLiteral("u-1/missing.png"))), StorageException);

    server.on("DELETE", QStringLiteral("/storage/v1/object/knife-covers"),
              ScriptedResponse::json(200, R"([{"name":"u-1/a.png"}])"));
    const Json removed = runTask(covers.remove({QStringLiteral("u-1/a.png"), QStringLiteral("u-1/b.png")}));
    EXPECT_EQ(removed.size(), 1U);
    EXPECT_EQ(server.last().body, R"({"prefixes":["u-1/a.png","u-1/b.png"]})");

    server.on("POST", QStringLiteral("/storage/v1/object/list/knife-covers"),
              ScriptedResponse::json(200, "[]"));
    runTask(covers.list(QStringLiteral("u-1/")));
    EXPECT_EQ(
        server.last().body,
        R"({"prefix":"u-1/","limit":100,"offset":0,"sortBy":{"column":"name","order":"asc"},"search":""})");
}

TEST_F(StorageTest, InformationAndDownloadCarryTheirQueryEncoded) {
    const QString infoPath = QStringLiteral("/storage/v1/object/info/knife-covers/u-1/messages/a.jpg");
    server.onceThen(
        "GET", infoPath,
        ScriptedResponse::json(200, R"({"name":"u-1/messages/a.jpg","size":4,"content_type":"image/jpeg"})"));
    server.onceThen("GET", infoPath, ScriptedResponse::json(200, R"({"name":"u-1/messages/a.jpg",
                                                    "metadata":{"size":5,"mimetype":"image/png"}})"));
    server.onceThen("GET", infoPath, ScriptedResponse::json(200, R"({"name":"u-1/messages/a.jpg"})"));
    server.onceThen("GET", infoPath, ScriptedResponse::json(200, R"({"size":4})"));
    const StorageQuery nonce{{QStringLiteral("cacheNonce"), QStringLiteral("n 1&x=2")}};
    EXPECT_EQ(runTask(covers.info(QStringLiteral("u-1/messages/a.jpg"), nonce)),
              (StorageObjectInfo{QStringLiteral("u-1/messages/a.jpg"), 4, QStringLiteral("image/jpeg")}));
    EXPECT_EQ(server.last().query, QStringLiteral("cacheNonce=n%201%26x%3D2")) << "one parameter, encoded";
    EXPECT_EQ(runTask(covers.info(QStringLiteral("u-1/messages/a.jpg"), {})),
              (StorageObjectInfo{QStringLiteral("u-1/messages/a.jpg"), 5, QStringLiteral("image/png")}));
    EXPECT_EQ(server.last().query, QString());
    EXPECT_EQ(runTask(covers.info(QStringLiteral("u-1/messages/a.jpg"), {})),
              (StorageObjectInfo{QStringLiteral("u-1/messages/a.jpg"), std::nullopt, std::nullopt}));
    EXPECT_THROW(runTask(covers.info(QStringLiteral("u-1/messages/a.jpg"), {})), StorageException)
        << "an answer without a name";

    server.on("GET", QStringLiteral("/storage/v1/object/knife-covers/u-1/messages/a.jpg"),
              ScriptedResponse{200, {{"Content-Type", "image/jpeg"}}, "JPEG"});
    EXPECT_EQ(runTask(covers.download(QStringLiteral("u-1/messages/a.jpg"), nonce)), "JPEG");
    EXPECT_EQ(server.last().query, QStringLiteral("cacheNonce=n%201%26x%3D2"));
    EXPECT_THROW(runTask(covers.info(QStringLiteral("../a.jpg"), nonce)), StorageException);
}

TEST_F(StorageTest, PublicAndSignedAddresses) {
    QUrl expected = server.url();
    expected.setPath(QStringLiteral("/storage/v1/object/public/knife-covers/u-1/a b.png"));
    EXPECT_EQ(covers.publicUrl(QStringLiteral("u-1/a b.png")), expected);
    EXPECT_TRUE(covers.publicUrl(QStringLiteral("u-1/a b.png")).toEncoded().endsWith("/u-1/a%20b.png"));

    server.on(
        "POST", QStringLiteral("/storage/v1/object/sign/knife-covers/u-1/a.png"),
        ScriptedResponse::json(200, R"({"signedURL":"/object/sign/knife-covers/u-1/a.png?token=t0k"})"));
    const QUrl signedUrl = runTask(covers.createSignedUrl(QStringLiteral("u-1/a.png"), 60s));
    EXPECT_EQ(server.last().body, R"({"expiresIn":60})");
    EXPECT_EQ(signedUrl.path(), QStringLiteral("/storage/v1/object/sign/knife-covers/u-1/a.png"));
    EXPECT_EQ(signedUrl.query(), QStringLiteral("token=t0k"));
    EXPECT_EQ(signedUrl.port(), server.port());
}

TEST_F(StorageTest, PathsThatCouldLeaveTheBucketAreRefusedBeforeSending) {
    for (const char* bad : {"../secrets", "u-1//a.png", "u-1/./a.png", "", "/abs.png"}) {
        EXPECT_THROW(runTask(covers.download(QString::fromUtf8(bad))), StorageException) << bad;
        EXPECT_THROW((void)covers.publicUrl(QString::fromUtf8(bad)), StorageException) << bad;
    }
    EXPECT_THROW(runTask(covers.remove({QStringLiteral("ok.png"), QStringLiteral("../x")})),
                 StorageException);
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace dadav
