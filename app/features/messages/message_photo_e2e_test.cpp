// SPDX-License-Identifier: GPL-3.0-or-later
// Message photos against the running local backend: where the photo is stored and under which type,
// sending it as the image attachment, and an upload whose answer is lost.
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/http/http_client.h"
#include "features/messages/message_photo_storage.h"
#include "features/messages/messages_repository.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

// Uploads a small generated PNG through MessagesRepository as a signed-in member and then reads
// the object back from the bucket, so that name, size, type and bytes are compared with what was
// sent. Both tests cut the bucket path out of the returned public address, because the repository
// hands back nothing else. The first goes on to send the address as an attachment and reads it as
// the other member. The second puts a storage between the repository and the real bucket that arms
// a dropped connection before each upload, so that only the follow-up checks can finish the call.
QByteArray pngBytes() {
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(QColor(0, 229, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The photo bucket of the local backend, whose answer to the next upload is lost: the local backend
// stores the object, then closes the connection without answering.
class LosingAnswerStorage final : public MessagePhotoStorage {
public:
    explicit LosingAnswerStorage(std::shared_ptr<BackendClient> member)
        : m_member(member)
        , m_bucket(bucketPhotoStorage(std::move(member))) {}

    // The fault names this exact object path, so it can only be armed here, where the repository's
    // random path is known. Arming is awaited to its end before the upload starts; otherwise the
    // upload could be answered normally and the test would prove nothing.
    QCoro::Task<void> upload(QString path, QByteArray bytes, UploadOptions options) override {
        HttpRequest arm = HttpRequest::post(
            m_member->config().url.resolved(QUrl(QStringLiteral("/__dev/fault"))),
            Json{{"method", "POST"},
                 {"path", QString(QStringLiteral("/storage/v1/object/") + kMessagePhotoBucket + u'/' + path)
                              .toStdString()},
                 {"close", true}});
        // Needs a signed-in member, because the session is dereferenced directly.
        arm.headers.set("Authorization", "Bearer " + m_member->auth().currentSession()->accessToken.toUtf8());
        auto arming = m_member->http().sendForJson(std::move(arm));
        (void)co_await std::move(arming);
        // Counted after arming, so the number covers only uploads that were passed on to the
        // bucket.
        ++uploads;
        auto uploading = m_bucket->upload(std::move(path), std::move(bytes), std::move(options));
        co_await std::move(uploading);
    }
    QCoro::Task<StorageObjectInfo> info(QString path, StorageQuery query) override {
        // Counted when the check is asked for, whatever it answers later.
        ++checks;
        return m_bucket->info(std::move(path), std::move(query));
    }
    QCoro::Task<QByteArray> download(QString path, StorageQuery query) override {
        return m_bucket->download(std::move(path), std::move(query));
    }
    QString publicUrl(const QString& path) const override { return m_bucket->publicUrl(path); }

    int uploads = 0;
    int checks = 0;

private:
    // Declared before m_bucket on purpose: members are initialised in this order, so the pointer
    // is copied here before the constructor moves it into the bucket.
    std::shared_ptr<BackendClient> m_member;
    std::shared_ptr<MessagePhotoStorage> m_bucket;
};

class MessagePhotoE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing backend is a failure and not a skip. The fatal failure in SetUp also keeps the
        // test body from running with a null ann.
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        ann = members.signIn("ann");
        annId = signedInUserId(*ann).value();
    }

    test::DevstackMembers members;
    std::shared_ptr<BackendClient> ann;
    QString annId;
};

TEST_F(MessagePhotoE2eTest, APhotoIsStoredUnderTheMembersFolderWithItsTypeThenSentAsTheImage) {
    auto bob = members.signIn("bob");
    MessagesRepository repository(ann, test::DevstackMembers::api(ann));
    const QString conversation = runTask(repository.startWith(signedInUserId(*bob).value()));

    const QByteArray png = pngBytes();
    const QString url = runTask(repository.uploadMessagePhoto(png, QStringLiteral("png")));
    const QString prefix = annId + QStringLiteral("/messages/");
    const StorageBucket bucket = ann->storage(kMessagePhotoBucket);
    // The address of a made-up file x.png, less its 5 characters, gives the public address of the
    // folder including its last slash.
    const QString publicPrefix = bucket.publicUrl(prefix + QStringLiteral("x.png")).toString().chopped(5);
    ASSERT_TRUE(url.startsWith(publicPrefix)) << url.toStdString();
    // publicPrefix ends with prefix, so the difference of their lengths is where the bucket path
    // begins. With 100 and 46 characters the cut is at 54, and the path keeps its member folder.
    const QString path = url.mid(publicPrefix.size() - prefix.size());
    EXPECT_TRUE(path.endsWith(QStringLiteral(".png")));
    EXPECT_EQ(path.size(), prefix.size() + 36 + 4) << "a UUID between the folder and the extension";
    const StorageObjectInfo info =
        runTask(bucket.info(path, {{QStringLiteral("cacheNonce"), QStringLiteral("n1")}}));
    EXPECT_EQ(info.name, path) << "the query is not part of the name";
    EXPECT_EQ(info.size, png.size());
    EXPECT_EQ(info.contentType, QStringLiteral("image/png"));
    EXPECT_EQ(runTask(bucket.download(path, {{QStringLiteral("cacheNonce"), QStringLiteral("n2")}})), png);

    // The bytes are no real JPEG: the stored type follows from the extension alone. The extension
    // keeps its capitals in the path, although the type lookup ignores case.
    const QString jpgUrl = runTask(repository.uploadMessagePhoto("JPEG-ISH", QStringLiteral("JPG")));
    EXPECT_TRUE(jpgUrl.endsWith(QStringLiteral(".JPG")));
    const QString jpgPath = jpgUrl.mid(publicPrefix.size() - prefix.size());
    EXPECT_EQ(runTask(bucket.info(jpgPath, {})).contentType, QStringLiteral("image/jpeg"));

    runTask(repository.send(conversation, QString(), Json{{"type", "image"}, {"url", url.toStdString()}}));
    MessagesRepository bobs(bob, test::DevstackMembers::api(bob));
    // Read through bob's own session, so the attachment is seen as the receiver gets it.
    const std::vector<Message> thread = runTask(bobs.thread(conversation));
    ASSERT_EQ(thread.size(), 1u);
    EXPECT_EQ(thread.front().body, QString());
    ASSERT_TRUE(thread.front().attachment.has_value());
    EXPECT_EQ(thread.front().attachment->value("type", Json()), Json("image"));
    EXPECT_EQ(thread.front().attachment->value("url", Json()), Json(url.toStdString()));
    EXPECT_EQ(repository.unconfirmedPhotoPath(), std::nullopt);
}

TEST_F(MessagePhotoE2eTest, AnUploadWhoseAnswerIsLostStillEndsAsStored) {
    auto storage = std::make_shared<LosingAnswerStorage>(ann);
    // The storage is given explicitly here, so both the upload and the landed checks pass through
    // the counting wrapper.
    MessagesRepository repository(ann, test::DevstackMembers::api(ann), MessagesRepository::kDefaultPageRows,
                                  storage);
    const QByteArray png = pngBytes();
    // The stored object is found by the landed check, 8 seconds after the start: the transport never
    // sends the upload again.
    const QString url =
        runTask(repository.uploadMessagePhoto(png, QStringLiteral("png")), std::chrono::seconds(30));
    EXPECT_EQ(storage->uploads, 1) << "no second attempt";
    // A lower bound, because a check that establishes nothing is followed by another one 4 seconds
    // later.
    EXPECT_GE(storage->checks, 1);
    // The upload reported no success itself, so the bytes are downloaded once more from the bucket
    // to show that the returned address really holds the photo.
    const QString path = url.mid(url.indexOf(annId + QStringLiteral("/messages/")));
    EXPECT_EQ(runTask(ann->storage(kMessagePhotoBucket).download(path, {})), png);
    EXPECT_EQ(repository.unconfirmedPhotoPath(), std::nullopt);
}

} // namespace
} // namespace dadav
