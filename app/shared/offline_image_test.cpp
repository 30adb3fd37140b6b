// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/offline_image.h"

#include "core/api/api_exception.h"
#include "core/backend/session_providers.h"
#include "core/http/http_errors.h"
#include "core/offline/offline_providers.h"
#include "core/state/provider_container.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_http_server.h"
#include "testing/widget_test.h"

#include <QBuffer>
#include <QLabel>

namespace dadav {
namespace {

using namespace std::chrono_literals;

// Drives OfflineImage as a shown widget against scripted sources. Plain pictures come from a
// scripted HTTP server, while member-only ones come from provider overrides that answer from one
// shared MemberMedia. A test sets the answer there, builds a container and then a view on it, and
// reads back what is shown and how many requests were made. The retention time runs on a manual
// clock that the test advances, while loading is awaited with waitFor.
const QUrl kProject(QStringLiteral("https://project.example.co"));
// The same id is the signed-in user in container(), the first folder of kPath and the userId in
// the cache keys below; they have to agree for the keys to match.
const QString kMember = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
const QString kPath = kMember + QStringLiteral("/knife.png");
// The host has to match kProject, which the container supplies as the project address.
const QString kMemberUrl =
    QStringLiteral("https://project.example.co/storage/v1/object/public/private-media/") + kPath;

// Encodes a real PNG, so the view's decoding runs as usual. The size matters more than the colour,
// as the tests compare decoded sizes.
QByteArray png(QSize size, Qt::GlobalColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return bytes;
}

// What the member-only picture service answers, as the test scripts it.
struct MemberMedia {
    // TimedOut stands for a request that failed in transport and Refused for one the server
    // answered with an error; the fallback to an offline copy depends on that difference. Pending
    // holds the request open until the test completes `pending`.
    enum class Answer { Bytes, TimedOut, Refused, Pending };
    Answer answer = Answer::Bytes;
    // The two defaults have different shapes so that the decoded size tells the source: in the 100
    // x 75 box, 400 x 300 becomes 100 x 75 and the 300 x 300 copy becomes 75 x 75.
    QByteArray bytes = png({400, 300}, Qt::darkCyan);
    std::optional<QByteArray> offlineCopy = png({300, 300}, Qt::darkYellow);
    Completer<QByteArray> pending;
    int requests = 0;
    int offlineReads = 0;
};

// Takes the pointer by value, so the coroutine keeps its MemberMedia alive while suspended, even
// if the fixture's `media` is replaced. The request is counted before the answer is chosen, so
// failed ones count too.
QCoro::Task<QByteArray> answerMember(std::shared_ptr<MemberMedia> media) {
    ++media->requests;
    switch (media->answer) {
    case MemberMedia::Answer::Bytes:
        co_return media->bytes;
    case MemberMedia::Answer::TimedOut:
        throw HttpTimeoutException(HttpTimeoutException::Phase::Receive);
    case MemberMedia::Answer::Refused:
        throw ApiException(403, QStringLiteral("image_unavailable"), QStringLiteral("Image unavailable"));
    case MemberMedia::Answer::Pending:
        break;
    }
    const auto pending = media->pending.future();
    co_return co_await pending;
}

QCoro::Task<std::optional<QByteArray>> answerOffline(std::shared_ptr<MemberMedia> media) {
    ++media->offlineReads;
    co_return media->offlineCopy;
}

class OfflineImageTest : public test::WidgetTest {
protected:
    std::unique_ptr<ProviderContainer> container(bool offlineAccess) {
        // The overrides hold this copy of the pointer. A test that assigns a new `media` must do
        // so before calling container(), or the providers go on answering from the old one.
        auto m = media;
        return std::make_unique<ProviderContainer>(std::vector<Override>{
            overrideWithValue(memberMediaProjectProvider, kProject),
            overrideWithValue(currentUserIdProvider, std::optional<QString>(kMember)),
            overrideWithValue(offlineAccessEnabledProvider, offlineAccess),
            overrideWith(privateMediaBytesProvider,
                         [m](Ref&, const PrivateMediaKey&) { return answerMember(m); }),
            overrideWith(privateOfflineMediaBytesProvider,
                         [m](Ref&, const OfflineMediaRequest&) { return answerOffline(m); }),
        });
    }

    OfflineImageOptions options(const QString& url) {
        return {.url = url,
                .width = 100,
                .height = 75,
                .fit = BoxFit::Contain,
                .placeholder = [] { return labelled(QStringLiteral("imagePlaceholder")); },
                .errorBuilder = [] { return labelled(QStringLiteral("imageError")); },
                .offline = true,
                .clock = &clock};
    }

    // The object name lets find() locate the label. It is made without a parent because the view
    // takes ownership of what its builders return.
    static QWidget* labelled(const QString& key) {
        auto* label = new QLabel(key);
        label->setObjectName(key);
        return label;
    }

    QString served(const QString& path) const { return server.url().toString() + path; }

    test::ScriptedHttpServer server;
    test::ManualClock clock;
    std::shared_ptr<MemberMedia> media = std::make_shared<MemberMedia>();
};

// Follows one view through loading, a change of address and two kinds of failure.
TEST_F(OfflineImageTest, PlainPicturesDecodeAtTheirShownSizeKeepThePreviousOneAndFailQuietly) {
    test::ScriptedResponse a{
        .status = 200, .headers = {{"Content-Type", "image/png"}}, .body = png({400, 300}, Qt::red)};
    a.delay = 500ms; // long enough that the placeholder is seen first, even on a busy machine
    test::ScriptedResponse b{
        .status = 200, .headers = {{"Content-Type", "image/png"}}, .body = png({200, 100}, Qt::blue)};
    b.delay = 150ms;
    server.on("GET", QStringLiteral("/a.png"), a);
    server.on("GET", QStringLiteral("/b.png"), b);
    // This answer succeeds as a request but fails in decoding, whereas /missing.png has no
    // scripted answer; both must end in the error view.
    server.on("GET", QStringLiteral("/junk.png"), test::ScriptedResponse::text(200, "not a picture"));
    auto providers = container(false);
    auto& view = show(std::make_unique<OfflineImage>(*providers, options(served(QStringLiteral("/a.png")))));

    EXPECT_EQ(view.shown(), OfflineImage::Shown::Placeholder);
    EXPECT_TRUE(find(QStringLiteral("imagePlaceholder")).isVisible());
    ASSERT_TRUE(waitFor([&] { return view.shown() == OfflineImage::Shown::Picture; }));
    EXPECT_EQ(view.picture().size(), QSize(100, 75)); // 400 x 300 fitted inside 100 x 75

    // The cache key identifies the image's contents, so an equal key later means the very same
    // picture is still on screen.
    const qint64 first = view.picture().cacheKey();
    view.setUrl(served(QStringLiteral("/b.png")));
    EXPECT_EQ(view.shown(), OfflineImage::Shown::Picture);
    EXPECT_EQ(view.picture().cacheKey(), first);
    ASSERT_TRUE(waitFor([&] { return view.picture().cacheKey() != first; }));
    // 200 x 100 in 100 x 75 takes the smaller ratio, 0.5, giving 100 x 50.
    EXPECT_EQ(view.picture().size(), QSize(100, 50));

    for (const QString& path : {QStringLiteral("/missing.png"), QStringLiteral("/junk.png")}) {
        view.setUrl(served(path));
        ASSERT_TRUE(waitFor([&] { return view.shown() == OfflineImage::Shown::Error; }))
            << path.toStdString();
        EXPECT_TRUE(find(QStringLiteral("imageError")).isVisible());
        // Going back to a good picture clears the error, so the wait in the next round cannot
        // succeed on the error left by this one.
        view.setUrl(served(QStringLiteral("/a.png")));
        ASSERT_TRUE(waitFor([&] { return view.shown() == OfflineImage::Shown::Picture; }));
    }
    EXPECT_EQ(media->requests, 0);
}

TEST_F(OfflineImageTest, ASignedMemberOnlyAddressShowsTheErrorViewWithoutAnyRequest) {
    auto providers = container(true);
    // `auto` drops the const of kMemberUrl, so the replacement edits a copy.
    auto signedUrl = kMemberUrl;
    signedUrl.replace(QStringLiteral("/public/"), QStringLiteral("/sign/"));
    auto& view =
        show(std::make_unique<OfflineImage>(*providers, options(signedUrl + QStringLiteral("?token=t"))));
    // Lets work queued by the view run first; otherwise the zero counts below could merely mean
    // that nothing had started yet.
    test::drainEvents();
    EXPECT_EQ(view.shown(), OfflineImage::Shown::Error);
    EXPECT_TRUE(find(QStringLiteral("imageError")).isVisible());
    EXPECT_EQ(media->requests, 0);
    EXPECT_EQ(media->offlineReads, 0);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(OfflineImageTest, AMemberOnlyPictureFallsBackToItsOfflineCopyOnlyAfterATransportFailure) {
    struct Case {
        const char* what;
        bool offlineAccess;
        MemberMedia::Answer answer;
        std::optional<QByteArray> offlineCopy;
        OfflineImage::Shown shown;
    };
    const QByteArray copy = png({300, 300}, Qt::darkYellow);
    const std::vector<Case> cases = {
        {"timed out, Offline access on", true, MemberMedia::Answer::TimedOut, copy,
         OfflineImage::Shown::Picture},
        {"timed out, Offline access off", false, MemberMedia::Answer::TimedOut, copy,
         OfflineImage::Shown::Error},
        {"refused by the server", true, MemberMedia::Answer::Refused, copy, OfflineImage::Shown::Error},
        {"timed out, no offline copy", true, MemberMedia::Answer::TimedOut, std::nullopt,
         OfflineImage::Shown::Error},
        {"answered", false, MemberMedia::Answer::Bytes, copy, OfflineImage::Shown::Picture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh object for each case starts the counters at 0, and it must be in place before
        // container() copies the pointer.
        media = std::make_shared<MemberMedia>();
        media->answer = c.answer;
        media->offlineCopy = c.offlineCopy;
        auto providers = container(c.offlineAccess);
        auto& view = show(std::make_unique<OfflineImage>(*providers, options(kMemberUrl)));
        ASSERT_TRUE(waitFor([&] { return view.shown() != OfflineImage::Shown::Placeholder; }));
        test::drainEvents();
        EXPECT_EQ(view.shown(), c.shown);
        EXPECT_EQ(media->requests, 1);
        if (c.shown == OfflineImage::Shown::Picture) {
            // The 300 x 300 copy is limited by the height, 75 / 300, so it shows as 75 x 75 and
            // cannot be mistaken for the served picture.
            const bool fromCopy = c.answer != MemberMedia::Answer::Bytes;
            EXPECT_EQ(view.picture().size(), fromCopy ? QSize(75, 75) : QSize(100, 75));
        } else {
            EXPECT_TRUE(find(QStringLiteral("imageError")).isVisible());
        }
        // The offline store may be asked only when access is on and the request timed out. The
        // case without a copy counts as well: it is asked and answers nothing.
        EXPECT_EQ(media->offlineReads > 0, c.offlineAccess && c.answer == MemberMedia::Answer::TimedOut);
        show(std::make_unique<QWidget>()); // the view goes before its container
    }
}

TEST_F(OfflineImageTest, AStaleMemberOnlyPictureStaysAtMostFiveSecondsWhileItsFreshCopyLoads) {
    auto providers = container(false);
    auto& view = show(std::make_unique<OfflineImage>(*providers, options(kMemberUrl)));
    ASSERT_TRUE(waitFor([&] { return view.shown() == OfflineImage::Shown::Picture; }));
    EXPECT_TRUE(view.holdsMemberPicture());
    const qint64 held = view.picture().cacheKey();

    // Set before the invalidation, because the reload reads the answer when it runs; the second
    // request then stays open and leaves the held picture unconfirmed.
    media->answer = MemberMedia::Answer::Pending;
    // The key must equal the view's own in every field for the reload to reach it; the context is
    // empty because options() sets no mediaContext.
    providers->invalidate(privateMediaBytesProvider(PrivateMediaKey{
        .bucket = kPrivateMediaBucket, .context = QString(), .path = kPath, .userId = kMember}));
    // The second request proves the reload has begun, so the unchanged picture below is being held
    // and is not just waiting for the invalidation.
    ASSERT_TRUE(waitFor([&] { return media->requests == 2; }));
    test::drainEvents();
    EXPECT_EQ(view.shown(), OfflineImage::Shown::Picture);
    EXPECT_EQ(view.picture().cacheKey(), held);

    // Two steps test both sides of the limit: at 4 seconds the picture is still held, and at 5 it
    // gives way to the placeholder.
    clock.advance(4s);
    test::drainEvents();
    EXPECT_TRUE(view.holdsMemberPicture());
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return view.shown() == OfflineImage::Shown::Placeholder; }));
    EXPECT_FALSE(view.holdsMemberPicture());

    // Completes the request that has been open since the invalidation. Its picture must still be
    // shown although the old one has been dropped.
    media->pending.complete(png({200, 150}, Qt::green));
    ASSERT_TRUE(waitFor([&] { return view.shown() == OfflineImage::Shown::Picture; }));
    EXPECT_EQ(view.picture().size(), QSize(100, 75));
    // No sleep may be left on the clock, so a finished retention leaves no timer behind.
    EXPECT_EQ(clock.pendingSleeps(), 0U);
}

TEST_F(OfflineImageTest, BytesCachedEarlierInThisRunShowAtOnceWhileTheirRevalidationRuns) {
    media->answer = MemberMedia::Answer::Pending;
    auto providers = container(false);
    const PrivateMediaKey key{
        .bucket = kPrivateMediaBucket, .context = QString(), .path = kPath, .userId = kMember};
    // The cache is filled before the view exists, so its first lookup can find the bytes.
    providers->read(privateMediaMemoryCacheProvider)
        ->put(key, png({200, 150}, Qt::magenta), QStringLiteral("\"t\""));

    auto& view = show(std::make_unique<OfflineImage>(*providers, options(kMemberUrl)));
    test::drainEvents();
    // The request is still pending, so this picture can have come only from the cache.
    EXPECT_EQ(view.shown(), OfflineImage::Shown::Picture);
    EXPECT_TRUE(view.holdsMemberPicture());
    EXPECT_EQ(media->requests, 1);

    // Still unconfirmed after five seconds: the picture goes.
    clock.advance(OfflineImage::kRetention);
    ASSERT_TRUE(waitFor([&] { return view.shown() == OfflineImage::Shown::Placeholder; }));
    // Even the same picture as the cached one has to bring the view back, now that the service has
    // confirmed it.
    media->pending.complete(png({200, 150}, Qt::magenta));
    ASSERT_TRUE(waitFor([&] { return view.shown() == OfflineImage::Shown::Picture; }));
}

} // namespace
} // namespace dadav
