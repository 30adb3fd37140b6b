// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/fullscreen_image_viewer.h"

#include "core/platform/haptics.h"
#include "testing/widget_test.h"

#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace dadav {
namespace {

// Drives the viewer with synthetic Qt input and checks where it lets the picture go and how it
// closes. The first test works on a viewer of its own and compares scale and offset with limits
// worked out from a 1280 x 800 window. The second opens the viewer through
// showFullscreenImageViewer once for each way of closing, and expects one finished signal and one
// resumed coroutine each time.
QImage picture() {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

class FullscreenImageViewerTest : public test::WidgetTest {
protected:
    // Each call shows a new widget. The fixed size is what the expected coordinates in both tests
    // are built on.
    QWidget& window() {
        auto& shown = show(std::make_unique<QWidget>());
        shown.resize(1280, 800);
        return shown;
    }

    void wheel(QWidget& target, int notches) {
        const QPointF at(target.width() / 2.0, target.height() / 2.0);
        // One event carries all the notches, at 120 each to match wheelEvent; a negative count
        // zooms out.
        QWheelEvent event(at, target.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&target, &event);
    }

    Haptics haptics;
};

TEST_F(FullscreenImageViewerTest, ZoomStaysWithinItsBoundsAndPanningWithinTheViewsEdges) {
    FullscreenImageViewer viewer(window(), picture());
    auto& view = viewer.view();
    // The margin of 16 on each side leaves 1280 - 32 = 1248 by 800 - 32 = 768.
    EXPECT_EQ(QRect(view.mapTo(&viewer, QPoint()), view.size()), QRect(16, 16, 1248, 768));

    // 1.1 to the power of 30 is about 17, far above the maximum, so the scale must stop at 2.5.
    wheel(view, 30);
    EXPECT_DOUBLE_EQ(view.scale(), ImagePanZoomView::kMaxScale);
    view.zoomBy(10, {0, 0});
    EXPECT_DOUBLE_EQ(view.scale(), ImagePanZoomView::kMaxScale);
    view.panBy({5000, 5000});
    EXPECT_EQ(view.offset(), QPointF(0, 0));
    view.panBy({-50000, -50000});
    // The far limit is the view's length minus the content's: -1872 across and -1152 down.
    EXPECT_EQ(view.offset(), QPointF(1248 * (1 - 2.5), 768 * (1 - 2.5)));

    wheel(view, -60);
    EXPECT_DOUBLE_EQ(view.scale(), ImagePanZoomView::kMinScale);
    view.zoomBy(0.01, {100, 100});
    EXPECT_DOUBLE_EQ(view.scale(), ImagePanZoomView::kMinScale);
    // Zoomed out, the picture stays inside the view: pushed left it stops at 0, pushed down it
    // stops at 768 - 614.4 = 153.6. The comparison allows for rounding in these products.
    view.panBy({-50000, 50000});
    EXPECT_NEAR(view.offset().x(), 0, 1e-9);
    EXPECT_NEAR(view.offset().y(), 768 * (1 - 0.8), 1e-9);
}

TEST_F(FullscreenImageViewerTest, AClickOnThePictureTheDimmedAreaOrTheButtonAndEscapeEachCloseItOnce) {
    enum class Way { Picture, Scrim, Button, Escape };
    for (const Way way : {Way::Picture, Way::Scrim, Way::Button, Way::Escape}) {
        SCOPED_TRACE(static_cast<int>(way));
        QWidget& host = window();
        // The fixture's haptics are shared by all rounds, so the earlier click must go before the
        // exact comparison below.
        haptics.clear();
        int finished = 0;
        // The lambda captures by reference, and the coroutine uses those captures after it
        // resumes, so the lambda and `finished` must outlive the wait at the end of the round.
        auto open = [&]() -> QCoro::Task<void> {
            co_await showFullscreenImageViewer(host, haptics, picture());
            ++finished;
        };
        auto running = open();
        EXPECT_EQ(haptics.feedbacks(), std::vector<HapticFeedback>{HapticFeedback::SelectionClick});
        // The function under test does not hand out its viewer, so it is looked up among the
        // host's children. The QPointer turns null on deletion, which the wait below relies on.
        QPointer<FullscreenImageViewer> viewer = host.findChild<FullscreenImageViewer*>();
        ASSERT_TRUE(viewer);
        EXPECT_EQ(viewer->geometry(), host.rect());
        QSignalSpy closed(viewer.data(), &ModalOverlay::finished);

        switch (way) {
        case Way::Picture:
            // A drag pans and does not close; a click does.
            QTest::mousePress(&viewer->view(), Qt::LeftButton, {}, QPoint(300, 300));
            // A move of 60 across and 40 down has a Manhattan length of 100, which is meant to
            // exceed the drag distance.
            QTest::mouseMove(&viewer->view(), QPoint(360, 340));
            QTest::mouseRelease(&viewer->view(), Qt::LeftButton, {}, QPoint(360, 340));
            EXPECT_EQ(closed.count(), 0);
            QTest::mouseClick(&viewer->view(), Qt::LeftButton, {}, QPoint(300, 300));
            break;
        case Way::Scrim:
            // At x = 6 the click falls in the margin of 16, outside the picture's panel.
            QTest::mouseClick(viewer.data(), Qt::LeftButton, {}, QPoint(6, 400));
            break;
        case Way::Button: {
            auto* button = viewer->findChild<QPushButton*>(QStringLiteral("fullscreenImageClose"));
            ASSERT_TRUE(button);
            EXPECT_EQ(button->toolTip(), QStringLiteral("Close image"));
            EXPECT_EQ(button->mapTo(viewer.data(), QPoint(button->width(), 0)),
                      QPoint(1280 - 16 - 8, 16 + 8));
            QTest::mouseClick(button, Qt::LeftButton);
            break;
        }
        case Way::Escape:
            QTest::keyClick(viewer.data(), Qt::Key_Escape);
            break;
        }
        EXPECT_EQ(closed.count(), 1);
        // Tests run no event loop of their own, so the viewer's deferred deletion is delivered here.
        ASSERT_TRUE(waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return viewer.isNull() && finished > 0;
        }));
        EXPECT_EQ(finished, 1);
        // Counted again after deletion, to catch a second signal sent while the viewer was torn
        // down.
        EXPECT_EQ(closed.count(), 1);
    }
}

} // namespace
} // namespace dadav
