// SPDX-License-Identifier: GPL-3.0-or-later
// Gallery shots of the error panel, the image viewer and the offline image, for people to look at.
#include "core/backend/session_providers.h"
#include "core/media/media_providers.h"
#include "core/offline/offline_providers.h"
#include "core/platform/connectivity_providers.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "shared/error_state.h"
#include "shared/fullscreen_image_viewer.h"
#include "shared/offline_image.h"
#include "shared/section_label.h"
#include "testing/fake_connectivity.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QBuffer>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <stdexcept>

namespace dadav {
namespace {

// Each test builds its widgets on a local page, brings them to a known state and hands the page to
// renderGalleryShot. Provider containers with overrides stand in for connectivity, the signed-in
// member and the media download, so the state shown is chosen by the test. Work that finishes
// later is waited for before the shot, since a picture taken too early would show the wrong state.
// Containers are declared before the page, so the widgets that were given them are destroyed
// first.
const QString kGalleryMember = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
// Built from the same host and member id that pictureContainer puts in its overrides; change them
// together.
const QString kGalleryPicture =
    QStringLiteral("https://project.example.co/storage/v1/object/public/private-media/") + kGalleryMember +
    QStringLiteral("/knife.png");

// A stand-in photo: a blade-like shape on a dark gradient.
QImage samplePhoto(QSize size) {
    // RGB32 starts uninitialised, so the background has to cover the whole image before anything
    // else is drawn. All shapes are fractions of the size: at 1200 by 800 the blade starts at
    // (180, 496).
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient background(0, 0, size.width(), size.height());
    background.setColorAt(0, theme::color(theme::Role::Surface));
    background.setColorAt(1, theme::color(theme::Role::Field));
    p.fillRect(image.rect(), background);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath blade;
    blade.moveTo(size.width() * 0.15, size.height() * 0.62);
    blade.quadTo(size.width() * 0.55, size.height() * 0.30, size.width() * 0.88, size.height() * 0.40);
    blade.lineTo(size.width() * 0.52, size.height() * 0.60);
    blade.closeSubpath();
    p.fillPath(blade, theme::color(theme::Role::Accent, 0.85));
    p.fillRect(QRectF(size.width() * 0.08, size.height() * 0.58, size.width() * 0.2, size.height() * 0.09),
               theme::color(theme::Role::SecondAccent));
    return image;
}

// The media provider yields the bytes of an image file, so the sample is encoded and OfflineImage
// has to decode it.
QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return bytes;
}

// The frame has no parent yet and belongs to the caller until a layout takes it in. The content
// gets all the spare height, and the caption keeps its own.
QWidget* card(QWidget* content, const QString& caption) {
    auto* frame = new QFrame;
    theme::setVariant(*frame, QStringLiteral("card"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(theme::spacing::lg, theme::spacing::lg, theme::spacing::lg,
                               theme::spacing::lg);
    layout->setSpacing(theme::spacing::sm);
    layout->addWidget(new SectionLabel(caption));
    layout->addWidget(content, 1);
    return frame;
}

// Hands the fake back through `fake` as well, so that a test can ask how often connectivity was
// checked. "none" is the offline answer.
std::unique_ptr<ProviderContainer> containerOnline(bool online,
                                                   std::shared_ptr<test::FakeConnectivity>& fake) {
    fake = std::make_shared<test::FakeConnectivity>(
        QStringList{online ? QStringLiteral("wifi") : QStringLiteral("none")});
    // The cast gives the override the interface type in place of the fake's own.
    return std::make_unique<ProviderContainer>(
        std::vector<Override>{overrideWithValue(connectivityProvider, std::shared_ptr<Connectivity>(fake))});
}

// `pending` is taken by value because the coroutine may stay suspended long after its caller has
// returned, and a reference would then dangle. Without a completer the sample picture comes at
// once; with one, the load waits until the completer is settled, and a failure is rethrown here.
QCoro::Task<QByteArray> galleryBytes(std::optional<Completer<QByteArray>> pending) {
    if (pending) {
        const auto waiting = pending->future();
        co_return co_await waiting;
    }
    co_return pngOf(samplePhoto({1200, 800}));
}

// The load outcome is fixed per container, so views of the same address can show different states
// when each has its own. With no argument the picture arrives without waiting.
std::unique_ptr<ProviderContainer>
pictureContainer(std::optional<Completer<QByteArray>> pending = std::nullopt) {
    return std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(memberMediaProjectProvider, QUrl(QStringLiteral("https://project.example.co"))),
        overrideWithValue(currentUserIdProvider, std::optional<QString>(kGalleryMember)),
        overrideWithValue(offlineAccessEnabledProvider, false),
        overrideWith(privateMediaBytesProvider,
                     [pending](Ref&, const PrivateMediaKey&) { return galleryBytes(pending); }),
    });
}

class ImageGalleryTest : public test::WidgetTest {};

TEST_F(ImageGalleryTest, ErrorPanelsOnlineAndOffline) {
    for (const bool online : {true, false}) {
        std::shared_ptr<test::FakeConnectivity> fake;
        auto providers = containerOnline(online, fake);
        QWidget page;
        auto* grid = new QGridLayout(&page);
        grid->setContentsMargins(theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl,
                                 theme::spacing::xxl);
        grid->setSpacing(theme::spacing::lg);
        const auto error = std::make_exception_ptr(std::runtime_error("timed out"));
        // Compact and block panels share one container, so both show the same connectivity.
        grid->addWidget(
            card(new ErrorState(*providers, {.compact = true,
                                             .error = error,
                                             .onRetry = [] {},
                                             .message = QStringLiteral("Couldn't load your sales.")}),
                 QStringLiteral("Compact")),
            0, 0);
        grid->addWidget(card(new ErrorState(*providers, {.error = error,
                                                         .onRetry = [] {},
                                                         .message = QStringLiteral(
                                                             "Something went wrong. Please try again.")}),
                             QStringLiteral("Block")),
                        1, 0);
        grid->setRowStretch(1, 1);
        // The wording depends on a connectivity check that runs later. One check, within two
        // seconds, is enough to go on; draining the events then lets its answer reach the panels
        // before the shot.
        ASSERT_TRUE(
            test::processEventsUntil([&] { return fake->checkCount() > 0; }, std::chrono::seconds(2)));
        test::drainEvents();
        EXPECT_TRUE(test::renderGalleryShot(page, online ? QStringLiteral("error_state_online")
                                                         : QStringLiteral("error_state_offline")));
    }
}

TEST_F(ImageGalleryTest, OfflineImageLoadedPlaceholderAndError) {
    Completer<QByteArray> pending;
    auto loaded = pictureContainer();
    auto loading = pictureContainer(pending);
    // Set up exactly like `loaded`: the error comes from the address given to the view, not from
    // this container.
    auto failing = pictureContainer();
    QWidget page;
    auto* row = new QHBoxLayout(&page);
    row->setContentsMargins(theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl,
                            theme::spacing::xxl);
    row->setSpacing(theme::spacing::lg);
    const auto options = [](QString url) {
        return OfflineImageOptions{
            .url = std::move(url),
            .width = 360,
            .height = 270,
            .fit = BoxFit::Cover,
            .placeholder =
                [] {
                    // A new label on each call, so the three views do not share one widget.
                    auto* label = new QLabel(QStringLiteral("Loading photo…"));
                    theme::setVariant(*label, QStringLiteral("muted"));
                    label->setAlignment(Qt::AlignCenter);
                    return label;
                },
        };
    };
    auto* shown = new OfflineImage(*loaded, options(kGalleryPicture));
    auto* waiting = new OfflineImage(*loading, options(kGalleryPicture));
    // A plain picture that cannot be had shows the view's own broken-picture mark.
    auto plainOptions = options(QStringLiteral("notaurl"));
    auto* broken = new OfflineImage(*failing, plainOptions);
    row->addWidget(card(shown, QStringLiteral("Loaded")), 0, Qt::AlignTop);
    row->addWidget(card(waiting, QStringLiteral("Placeholder")), 0, Qt::AlignTop);
    row->addWidget(card(broken, QStringLiteral("Error")), 0, Qt::AlignTop);
    row->addStretch(1);
    page.resize(test::kGalleryWidth, test::kGalleryHeight);
    page.show();
    // Only the two views that reach an end state are waited for. The third is checked afterwards,
    // when it has had the same time to load and must still show its placeholder.
    ASSERT_TRUE(waitFor([&] {
        return shown->shown() == OfflineImage::Shown::Picture &&
               broken->shown() == OfflineImage::Shown::Error;
    }));
    EXPECT_EQ(waiting->shown(), OfflineImage::Shown::Placeholder);
    EXPECT_TRUE(test::renderGalleryShot(page, QStringLiteral("offline_image_states")));
    // Settles the load still suspended in galleryBytes, and draining lets it finish while the page
    // and containers are alive.
    pending.fail(std::make_exception_ptr(std::runtime_error("gallery done")));
    test::drainEvents();
}

TEST_F(ImageGalleryTest, ImageViewerOverAWindow) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl,
                               theme::spacing::xxl);
    auto* title = new QLabel(QStringLiteral("Drop-point folder"));
    theme::setVariant(*title, QStringLiteral("headline"));
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("Tap the photo to see it full screen.")));
    layout->addStretch(1);
    window.resize(test::kGalleryWidth, test::kGalleryHeight);
    window.show();
    Haptics haptics;
    // Opened once the window has its size and is on screen. The shot is taken of the window, not
    // of the viewer, and the result is held until after it.
    auto viewing = showFullscreenImageViewer(window, haptics, samplePhoto({1000, 1000}));
    test::drainEvents();
    EXPECT_TRUE(test::renderGalleryShot(window, QStringLiteral("fullscreen_image_viewer")));
}

} // namespace
} // namespace dadav
