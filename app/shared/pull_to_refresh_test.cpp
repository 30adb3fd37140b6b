// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/pull_to_refresh.h"

#include "core/async/future.h"
#include "testing/widget_test.h"

#include <QApplication>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace dadav {
namespace {

class PullToRefreshTest : public test::WidgetTest {
protected:
    PullToRefreshTest() {
        auto list = std::make_unique<QListWidget>();
        list->setObjectName(QStringLiteral("items"));
        for (int i = 0; i < 200; ++i)
            list->addItem(QStringLiteral("Item %1").arg(i));
        list->resize(400, 300);
        this->list = list.get();
        pull = new PullToRefresh(*list, [this]() -> QCoro::Task<void> {
            ++refreshes;
            const SharedFuture<void> pending = done.future();
            co_await pending;
        });
        show(std::move(list));
    }

    // One wheel notch up (or down) over the list.
    void wheel(int notches) {
        const QPoint at(200, 150);
        QWheelEvent event(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &event);
    }

    QListWidget* list = nullptr;
    PullToRefresh* pull = nullptr;
    Completer<void> done;
    int refreshes = 0;
};

TEST_F(PullToRefreshTest, PullingPastTheThresholdAtTheTopRefreshesOnceUntilDone) {
    for (int i = 0; i < 4; ++i)
        wheel(1);
    EXPECT_TRUE(pull->isVisible());
    EXPECT_EQ(refreshes, 0);
    ASSERT_TRUE(waitFor([&] { return pull->isBusy(); }));
    EXPECT_EQ(refreshes, 1);

    // Another pull while busy does not start a second refresh.
    for (int i = 0; i < 4; ++i)
        wheel(1);
    QTest::qWait(250);
    EXPECT_EQ(refreshes, 1);

    done.complete();
    ASSERT_TRUE(waitFor([&] { return !pull->isBusy(); }));
    EXPECT_FALSE(pull->isVisible());
}

TEST_F(PullToRefreshTest, AShortPullOrAPullAwayFromTheTopDoesNothing) {
    wheel(1);
    EXPECT_GT(pull->pull(), 0);
    ASSERT_TRUE(waitFor([&] { return pull->pull() == 0; }));
    EXPECT_FALSE(pull->isVisible());

    list->verticalScrollBar()->setValue(50);
    for (int i = 0; i < 4; ++i)
        wheel(1);
    EXPECT_EQ(pull->pull(), 0);
    QTest::qWait(250);
    EXPECT_EQ(refreshes, 0);
}

TEST_F(PullToRefreshTest, DraggingTheListDownFromTheTopRefreshes) {
    QWidget* viewport = list->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(200, 20));
    QTest::mouseMove(viewport, QPoint(200, 80));
    EXPECT_GT(pull->pull(), 0);
    EXPECT_LT(pull->pull(), PullToRefresh::kThreshold);
    QTest::mouseMove(viewport, QPoint(200, 180));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(200, 180));
    ASSERT_TRUE(waitFor([&] { return pull->isBusy(); }));
    EXPECT_EQ(refreshes, 1);
    done.complete();
    EXPECT_TRUE(waitFor([&] { return !pull->isBusy(); }));
}

TEST_F(PullToRefreshTest, TheRefreshKeyRefreshesWithoutAGesture) {
    list->verticalScrollBar()->setValue(50);
    QTest::keySequence(list, QKeySequence::Refresh);
    ASSERT_TRUE(waitFor([&] { return pull->isBusy(); }));
    EXPECT_EQ(refreshes, 1);
    done.complete();
    EXPECT_TRUE(waitFor([&] { return !pull->isBusy(); }));
}

} // namespace
} // namespace dadav
