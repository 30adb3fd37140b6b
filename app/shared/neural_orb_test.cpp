// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/neural_orb.h"

#include "core/platform/reduce_motion.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "shared/section_label.h"
#include "testing/fake_reduce_motion.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace dadav {
namespace {

using namespace std::chrono_literals;

// A frame of a freshly built orb of `count` points on a transparent canvas.
QImage frameAt(double t, bool active, QSize canvas = {52, 52}, int count = neural_orb::pointCount(52)) {
    const auto points = neural_orb::buildPoints(count);
    const auto edges = neural_orb::buildEdges(points);
    neural_orb::Projection projection;
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    neural_orb::paintFrame(painter, canvas, t, active, points, edges, projection);
    return image;
}

// What the orb draws now, without any background under it.
QImage shown(NeuralOrb& orb) {
    QImage image(orb.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    orb.render(&image, {}, {}, QWidget::RenderFlags());
    return image;
}

TEST(NeuralOrbCloudTest, SizeSetsThePointCountWithinItsBounds) {
    const std::pair<qreal, int> cases[] = {{10, 48},  {20, 48},   {26, 62},  {28, 67},
                                           {52, 125}, {116, 278}, {200, 280}};
    for (const auto& [size, count] : cases) {
        SCOPED_TRACE(size);
        EXPECT_EQ(neural_orb::pointCount(size), count);
    }
}

TEST(NeuralOrbCloudTest, EveryOrbHasTheSameShapeOfShellAndInnerPoints) {
    const auto points = neural_orb::buildPoints(125);
    ASSERT_EQ(points.size(), 125u);
    EXPECT_EQ(neural_orb::buildPoints(125), points);
    int inner = 0;
    for (const auto& p : points) {
        const double radius = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        EXPECT_LE(radius, 1.0 + 1e-9);
        EXPECT_GE(radius, 0.32 - 1e-9);
        EXPECT_TRUE(radius < 0.82 + 1e-9 || radius >= 0.9 - 1e-9) << radius;
        inner += radius < 0.85 ? 1 : 0;
        EXPECT_GE(p.phase, 0.0);
        EXPECT_LT(p.phase, 1.0);
    }
    // Both kinds are there: about two in five inside, the rest on the shell.
    EXPECT_GT(inner, 25);
    EXPECT_LT(inner, 75);
    // The spiral runs from the top pole to the bottom one.
    EXPECT_EQ(points.front().x, 0.0);
    EXPECT_GT(points.front().y, 0.0);
    EXPECT_LT(points.back().y, 0.0);

    const auto edges = neural_orb::buildEdges(points);
    ASSERT_FALSE(edges.empty());
    ASSERT_EQ(edges.size() % 2, 0u);
    for (std::size_t k = 0; k < edges.size(); k += 2) {
        const auto& a = points[static_cast<std::size_t>(edges[k])];
        const auto& b = points[static_cast<std::size_t>(edges[k + 1])];
        EXPECT_LT(edges[k], edges[k + 1]);
        EXPECT_LT(std::hypot(a.x - b.x, a.y - b.y, a.z - b.z), 0.34);
    }
}

TEST(NeuralOrbFrameTest, AGivenMomentIsAlwaysTheSamePicture) {
    const QImage frame = frameAt(0.3, false);
    EXPECT_EQ(frameAt(0.3, false), frame);
    EXPECT_NE(frameAt(0.31, false), frame);
    EXPECT_NE(frameAt(0.3, true), frame);
    // Something is lit, and the corners stay dark.
    EXPECT_GT(qAlpha(frame.pixel(26, 26)), 0);
    EXPECT_EQ(qAlpha(frame.pixel(0, 0)), 0);
}

TEST(NeuralOrbFrameTest, ATallCanvasIsDrawnFromItsWidthAlone) {
    const QImage square = frameAt(0.6, true);
    const QImage tall = frameAt(0.6, true, {52, 90});
    EXPECT_EQ(tall.copy(0, 0, 52, 52), square);
}

class NeuralOrbTest : public test::WidgetTest {
protected:
    std::shared_ptr<test::FakeReduceMotion> motion = std::make_shared<test::FakeReduceMotion>();
    ProviderContainer container{
        {overrideWithValue(reduceMotionProvider, std::shared_ptr<ReduceMotion>(motion))}};
    test::ManualClock clock;

    std::unique_ptr<NeuralOrb> orb(NeuralOrbOptions options) {
        return std::make_unique<NeuralOrb>(container, options, nullptr, clock);
    }
    // `orb` inside a root that the test shows.
    NeuralOrb& showInside(NeuralOrbOptions options) {
        auto root = std::make_unique<QWidget>();
        root->resize(120, 120);
        auto* out = new NeuralOrb(container, options, root.get(), clock);
        show(std::move(root));
        EXPECT_TRUE(waitFor([out] { return out->isVisible(); }));
        return *out;
    }
};

TEST_F(NeuralOrbTest, TurnsWithTheClockAtTheScreensRateAndPausesWhileHidden) {
    NeuralOrb& shownOrb = showInside({.size = 52, .active = false, .animate = true});
    EXPECT_EQ(shownOrb.size(), QSize(52, 52));
    EXPECT_EQ(shownOrb.pointCount(), 125u);
    ASSERT_TRUE(shownOrb.isTicking());

    clock.advance(6s);
    ASSERT_TRUE(waitFor([&] { return shownOrb.t() == 0.25; }));
    EXPECT_EQ(shown(shownOrb), frameAt(0.25, false));

    shownOrb.hide();
    EXPECT_FALSE(shownOrb.isTicking());
    EXPECT_TRUE(shownOrb.isMoving());
    clock.advance(6s);
    test::drainEvents();
    EXPECT_EQ(shownOrb.t(), 0.25);

    // Shown again, it goes on from where it was: time spent hidden does not count.
    shownOrb.show();
    ASSERT_TRUE(shownOrb.isTicking());
    clock.advance(3s);
    ASSERT_TRUE(waitFor([&] { return shownOrb.t() == 0.375; }));

    // Past a whole turn it wraps.
    clock.advance(18s);
    ASSERT_TRUE(waitFor([&] { return std::abs(shownOrb.t() - 0.125) < 1e-12; }));
}

TEST_F(NeuralOrbTest, ReducedMotionStopsAMovingOrbOnAFixedFrame) {
    NeuralOrb& moving = showInside({.size = 40, .active = true, .animate = true});
    clock.advance(9s);
    ASSERT_TRUE(waitFor([&] { return moving.t() > 0.3; }));

    motion->set(true);
    ASSERT_TRUE(waitFor([&] { return !moving.isMoving(); }));
    EXPECT_FALSE(moving.isTicking());
    EXPECT_EQ(moving.t(), NeuralOrb::kStoppedAt);
    clock.advance(5s);
    test::drainEvents();
    EXPECT_EQ(moving.t(), NeuralOrb::kStoppedAt);
    EXPECT_EQ(shown(moving), frameAt(NeuralOrb::kStoppedAt, true, {40, 40}, neural_orb::pointCount(40)));

    motion->set(false);
    ASSERT_TRUE(waitFor([&] { return moving.isTicking(); }));
    clock.advance(12s);
    ASSERT_TRUE(waitFor([&] { return std::abs(moving.t() - (NeuralOrb::kStoppedAt + 0.5)) < 1e-12; }));
}

TEST_F(NeuralOrbTest, AnOrbThatMayNotMoveIsDrawnOnceAtRest) {
    motion->set(true);
    NeuralOrb& reduced = showInside({.size = 26, .active = false, .animate = true});
    auto still = orb({.size = 26, .active = false, .animate = false});
    still->show();
    for (NeuralOrb* each : {&reduced, still.get()}) {
        EXPECT_FALSE(each->isMoving());
        EXPECT_FALSE(each->isTicking());
        EXPECT_EQ(each->t(), 0.0);
    }
    const QImage idle = shown(*still);
    EXPECT_EQ(idle, frameAt(0, false, {26, 26}, neural_orb::pointCount(26)));
    // Becoming active changes its look, still without moving.
    still->setActive(true);
    EXPECT_FALSE(still->isTicking());
    EXPECT_NE(shown(*still), idle);
    // Motion back on: the animating one starts, the other one only once allowed to animate.
    motion->set(false);
    ASSERT_TRUE(waitFor([&] { return reduced.isTicking(); }));
    EXPECT_FALSE(still->isMoving());
    still->setAnimate(true);
    EXPECT_TRUE(still->isMoving());
    EXPECT_TRUE(still->isTicking());
}

TEST_F(NeuralOrbTest, Gallery) {
    auto page = std::make_unique<QWidget>();
    page->setAutoFillBackground(true);
    auto* grid = new QGridLayout(page.get());
    grid->setContentsMargins(theme::spacing::xxxl, theme::spacing::xxxl, theme::spacing::xxxl,
                             theme::spacing::xxxl);
    grid->setHorizontalSpacing(theme::spacing::xxl);
    grid->setVerticalSpacing(theme::spacing::lg);
    grid->addWidget(new SectionLabel(QStringLiteral("Neural orb"), page.get()), 0, 0, 1, 5);
    const struct {
        NeuralOrbOptions options;
        const char* caption;
    } orbs[] = {
        {{.size = 26, .active = false, .animate = false}, "26, still"},
        {{.size = 26, .active = true, .animate = true}, "26, active"},
        {{.size = 28, .active = true, .animate = true}, "28, active"},
        {{.size = 40, .active = true, .animate = true}, "40, active"},
        {{.size = 52, .active = false, .animate = true}, "52, idle"},
        {{.size = 200, .active = false, .animate = true}, "200, idle"},
        {{.size = 200, .active = true, .animate = true}, "200, active"},
    };
    int column = 0;
    for (const auto& each : orbs) {
        const int row = column < 5 ? 1 : 3;
        const int at = column < 5 ? column : column - 5;
        grid->addWidget(new NeuralOrb(container, each.options, page.get(), clock), row, at, Qt::AlignCenter);
        auto* caption = new QLabel(QString::fromUtf8(each.caption), page.get());
        theme::setVariant(*caption, QStringLiteral("muted"));
        grid->addWidget(caption, row + 1, at, Qt::AlignHCenter | Qt::AlignTop);
        ++column;
    }
    grid->setRowStretch(5, 1);
    clock.advance(7s);
    EXPECT_TRUE(test::renderGalleryShot(*page, QStringLiteral("neural_orb")));
}

} // namespace
} // namespace dadav
