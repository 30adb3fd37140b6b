// SPDX-License-Identifier: GPL-3.0-or-later
// A studio image stored on the running local backend: under the member's own folder, readable at
// the public address answered.
#include "features/live/studio_image.h"

#include "core/backend/backend_client.h"
#include "testing/devstack_members.h"
#include "testing/encoded_image.h"
#include "testing/run_task.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

// Uploads a small JPEG as a signed-in member, then fetches the answered address with a plain
// network manager that is given no session, so the read works only if the object is public. The
// checks go from the shape of the address to the size of the decoded picture.
TEST(StudioImageE2e, StoredPublicAndReadable) {
    test::DevstackMembers members;
    if (!members.available())
        GTEST_FAIL() << test::DevstackMembers::missingText();
    const std::shared_ptr<BackendClient> member = members.signIn("studio");
    const QString url = runTask(
        uploadStudioImage(test::filledImage(QSize(40, 20), Qt::green, "JPEG"), member, u"newsletter"_s));
    EXPECT_TRUE(url.contains(u"/knife-covers/"_s + member->auth().currentUser()->id + u"/newsletter/"_s))
        << url.toStdString();
    EXPECT_TRUE(url.endsWith(u".png"_s));

    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(url)));
    // The reply makes progress only while events are processed, and WaitForMoreEvents sleeps
    // between them instead of spinning.
    while (!reply->isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // A failed read gives a null image of size 0x0, so the size check below also covers the
    // download and the decode.
    const QImage read = QImage::fromData(reply->readAll(), "PNG");
    reply->deleteLater();
    // The longer side, 40, is under kStudioImageMaxEdge, so the picture keeps its size.
    EXPECT_EQ(read.size(), QSize(40, 20));
}

} // namespace
} // namespace dadav
