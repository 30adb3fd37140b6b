// SPDX-License-Identifier: GPL-3.0-or-later
// The studio image upload against a scripted storage: the stored path and format, the decode at the
// target size, and the refusals before anything is sent.
#include "features/live/studio_image.h"

#include "core/backend/backend_client.h"
#include "core/errors/errors.h"
#include "testing/encoded_image.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <QImage>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;
using test::ScriptedResponse;

// Runs the upload against a scripted server and compares the recorded request with the address the
// caller gets. The success test works out the path from the backend's member and clock before
// uploading, so the clock has to read the same during the upload. The refusal test goes through a
// helper that turns one expected exception type into its text: another type escapes it, and an
// upload that succeeds yields "no failure", so neither passes for the expected refusal. The share
// token check is tested apart from the upload.
template <typename E>
QString failure(test::ScriptedBackend& backend, QByteArray bytes, const QString& folder) {
    try {
        (void)runTask(uploadStudioImage(std::move(bytes), backend.client, folder));
    } catch (const E& e) {
        return QString::fromUtf8(e.what());
    }
    return u"no failure"_s;
}

TEST(StudioImage, StoresAScaledPngUnderTheMembersFolder) {
    test::ScriptedBackend backend;
    const QString prefix = u"/storage/v1/object/knife-covers/"_s + backend.member() + u"/giveaways/"_s;
    const QString micros = QString::number(backend.clock.nowUtc().micros());
    backend.server.on("POST", prefix + micros + u".png"_s, ScriptedResponse::json(200, R"({"Key":"k"})"));
    // The input is a JPEG, so the PNG type and body checked below show that the picture was
    // encoded anew and not passed through.
    const QString url = runTask(uploadStudioImage(test::filledImage(QSize(3200, 100), Qt::red, "JPEG"),
                                                  backend.client, u"giveaways"_s));

    const test::RecordedRequest& sent = backend.server.last();
    EXPECT_EQ(sent.path, prefix + micros + u".png"_s);
    EXPECT_EQ(sent.header("Content-Type"), "image/png");
    const QImage stored = QImage::fromData(sent.body, "PNG");
    // The longer side of 3200 is twice kStudioImageMaxEdge, so both sides are halved: 3200x100
    // becomes 1600x50.
    EXPECT_EQ(stored.size(), QSize(1600, 50)) << "decoded at the target size";
    // The public address has a "public" segment before the bucket that the upload path lacks.
    EXPECT_EQ(url, backend.config().url.toString() + u"/storage/v1/object/public/knife-covers/"_s +
                       backend.member() + u"/giveaways/"_s + micros + u".png"_s);
}

TEST(StudioImage, RefusesBeforeSending) {
    test::ScriptedBackend backend;
    const QByteArray png = test::filledImage(QSize(8, 8), Qt::blue, "PNG");
    // The picture is valid here, so only the folder can be refused: "Giveaways" for its capital,
    // "a/b" for its slash, "../x" for its dots and slash.
    for (const QString& folder : {u"Giveaways"_s, u"a/b"_s, u""_s, u"../x"_s})
        EXPECT_TRUE(failure<ArgumentError>(backend, png, folder).contains(u"folder"_s))
            << folder.toStdString();
    // Bad folders and bad bytes raise the same exception type, so the exact text tells them apart.
    EXPECT_EQ(failure<ArgumentError>(backend, "not a picture", u"newsletter"_s), kStudioImageUnreadable);

    test::ScriptedBackend signedOut(test::ScriptedBackendOptions{.member = {}});
    EXPECT_EQ(failure<StateError>(signedOut, png, u"giveaways"_s), kStudioImageSignIn);
    EXPECT_TRUE(backend.server.requests().isEmpty());
    EXPECT_TRUE(signedOut.server.requests().isEmpty());
}

} // namespace
} // namespace dadav

namespace dadav {
namespace {

TEST(StudioImage, PresentationTokenIsValid) {
    // The refused tokens each differ from the valid one in a single way: capitals, 31 characters,
    // 33 characters, or a "g" past the last hex digit. A null string and an absent token are
    // refused too.
    const std::pair<std::optional<QString>, bool> cases[] = {
        {QStringLiteral("0123456789abcdef0123456789abcdef"), true},
        {QStringLiteral("0123456789ABCDEF0123456789abcdef"), false},
        {QStringLiteral("0123456789abcdef0123456789abcde"), false},
        {QStringLiteral("0123456789abcdef0123456789abcdef0"), false},
        {QStringLiteral("0123456789abcdef0123456789abcdeg"), false},
        {QString(), false},
        {std::nullopt, false},
    };
    for (const auto& [token, valid] : cases)
        EXPECT_EQ(presentationTokenIsValid(token), valid)
            << token.value_or(QStringLiteral("<none>")).toStdString();
}

} // namespace
} // namespace dadav
