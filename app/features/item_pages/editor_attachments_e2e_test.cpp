// SPDX-License-Identifier: GPL-3.0-or-later
// Against the local backend: a receipt is stored privately, readable by its owner and through a
// signed address, by no other member and not publicly; a cover never overwrites an object.
#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "features/item_pages/editor_attachments.h"
#include "features/item_pages/knife_detail.h"
#include "features/vault/vault_e2e_fixture.h"
#include "testing/run_task.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

// Runs receipt and cover uploads against a live storage backend and checks who can read the stored
// object. Both tests upload through the repository, read the object back, then write to the same
// path again and expect a refusal. The status helper sends a GET without the member's credentials,
// waits up to ten seconds, and yields 0 when no HTTP status arrived.
int statusOf(const QUrl& url) {
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    test::processEventsUntil([reply] { return reply->isFinished(); }, std::chrono::seconds(10));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

class EditorAttachmentsE2eTest : public test::VaultE2eTest {};

TEST_F(EditorAttachmentsE2eTest, AReceiptIsTheOwnersAndASignedAddressOpensIt) {
    // Without an item id the path takes the "drafts" folder, which the prefix check below
    // confirms.
    const QString path = receiptObjectPath(member, std::nullopt, receiptObjectName(), u"pdf"_s);
    runTask(uploadEditorReceipt(repo(), path, "%PDF-1.7 receipt", u"application/pdf"_s));
    EXPECT_TRUE(path.startsWith(member + u"/drafts/"_s));

    const QByteArray own = runTask(client->storage(u"receipts"_s).download(path));
    EXPECT_EQ(own, QByteArray("%PDF-1.7 receipt"));

    const QUrl signedUrl = runTask(signedReceiptUrl(repo(), path));
    EXPECT_EQ(statusOf(signedUrl), 200);
    EXPECT_NE(statusOf(client->storage(u"receipts"_s).publicUrl(path)), 200) << "the bucket is not public";

    const auto other = members.signInAs(test::DevstackMembers::newEmail("receipt-other"));
    // The owner's download of this same path succeeded above, so the exception is not explained by
    // a wrong path.
    EXPECT_THROW(runTask(other->storage(u"receipts"_s).download(path)), StorageException);
    // The expected type is runtime_error because uploadEditorReceipt rewraps the storage's
    // exception. The cover test below calls the storage directly and so expects StorageException
    // itself.
    EXPECT_THROW(runTask(uploadEditorReceipt(repo(), path, "again", u"application/pdf"_s)),
                 std::runtime_error)
        << "a receipt is never overwritten";
}

TEST_F(EditorAttachmentsE2eTest, ACoverObjectIsNeverOverwritten) {
    const Knife item = insert("Benchmade");
    const QString url = runTask(repo().uploadCoverBytes(item.id, "jpeg-bytes", u"image/jpeg"_s, u"jpg"_s));
    EXPECT_TRUE(url.contains(u"/knife-covers/"_s + member + u'/' + item.id + u'/'));
    EXPECT_EQ(statusOf(QUrl(url)), 200);
    // "/knife-covers/" is 14 characters long, so what remains is the object's path inside the
    // bucket, starting with the member's id. Writing to it again hits the object just stored.
    const QString path = url.mid(url.indexOf(u"/knife-covers/"_s) + 14);
    const UploadOptions options{.contentType = "image/jpeg", .cacheControl = u"31536000"_s, .upsert = false};
    EXPECT_THROW(runTask(client->storage(u"knife-covers"_s).upload(path, "other", options)),
                 StorageException);
}

} // namespace
} // namespace dadav
