// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/swipe_to_dismiss.h"

#include "core/async/future.h"
#include "testing/widget_test.h"

#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

#include <optional>

namespace dadav {
namespace {

// Drives swipes on a five-row list and answers the question by hand. The confirm callback records
// the row in `asked` and then waits on `answer`, so a test can look at the row while the question
// is open and complete it when it likes. build() must come first in a test, as it creates the
// list, the swiper and the empty record.
class SwipeToDismissTest : public test::WidgetTest {
protected:
    void build(Qt::LayoutDirection direction = Qt::LeftToRight) {
        asked.clear();
        auto list = std::make_unique<QListWidget>();
        list->setObjectName(QStringLiteral("rows"));
        list->setLayoutDirection(direction);
        for (int i = 0; i < 5; ++i)
            list->addItem(QStringLiteral("Row %1").arg(i));
        list->resize(400, 300);
        // Plain pointers are kept because show() takes the list over, and the swiper is a child of
        // the list.
        this->list = list.get();
        // Row 4 cannot be swiped.
        swipe = new SwipeToDismiss(
            *list, [](const QModelIndex& index) { return index.row() != 4; },
            [this](QPersistentModelIndex index) -> QCoro::Task<bool> {
                asked.append(index.row());
                // A fresh completer for each question, so an earlier answer cannot settle a later
                // one.
                answer = Completer<bool>();
                const SharedFuture<bool> pending = answer->future();
                co_return co_await pending;
            });
        show(std::move(list));
    }

    void drag(int row, int dx) {
        swipeAcross(*list->viewport(), list->visualRect(list->model()->index(row, 0)).center(), dx);
    }
    [[nodiscard]] qreal offsetOf(int row) const { return swipe->offset(list->model()->index(row, 0)); }

    QListWidget* list = nullptr;
    SwipeToDismiss* swipe = nullptr;
    QList<int> asked;
    std::optional<Completer<bool>> answer;
};

TEST_F(SwipeToDismissTest, AFullSwipeTowardsTheStartAsksAndSpringsBackOnNo) {
    build();
    QSignalSpy dismissed(swipe, &SwipeToDismiss::dismissed);
    drag(1, -300);
    ASSERT_EQ(asked, QList<int>{1});
    // The full width rather than -300, because letting go past the threshold moves the row all the
    // way out.
    EXPECT_EQ(offsetOf(1), -list->visualRect(list->model()->index(1, 0)).width())
        << "the row stays out while the question is open";
    answer->complete(false);
    EXPECT_TRUE(waitFor([&] { return offsetOf(1) == 0 && !swipe->isSwiping(); }));
    EXPECT_EQ(dismissed.count(), 0);

    // This swipe can start because the refusal has already cleared m_asking.
    drag(2, -300);
    answer->complete(true);
    ASSERT_TRUE(waitFor([&] { return dismissed.count() == 1; }));
    EXPECT_EQ(dismissed.front().front().value<QPersistentModelIndex>().row(), 2);
    // The row is still in the list, as nothing here removes it on the signal, and it is back at
    // rest without a spring.
    EXPECT_EQ(offsetOf(2), 0);
}

TEST_F(SwipeToDismissTest, ShortWrongWayAndLockedSwipesNeverAsk) {
    const struct {
        const char* name;
        Qt::LayoutDirection direction;
        int row;
        int dx;
    } cases[] = {
        {"short of a third", Qt::LeftToRight, 1, -60},
        {"start to end", Qt::LeftToRight, 1, 300},
        {"a row that cannot be swiped", Qt::LeftToRight, 4, -300},
        {"right to left in a right-to-left layout", Qt::RightToLeft, 1, -300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.direction);
        drag(c.row, c.dx);
        EXPECT_TRUE(asked.isEmpty());
        // Only the short swipe moves its row and has to spring back; the other cases stay at 0
        // throughout.
        EXPECT_TRUE(waitFor([&] { return offsetOf(c.row) == 0; }));
    }
}

TEST_F(SwipeToDismissTest, EndToStartInARightToLeftLayoutAndTheDeleteKeyAsk) {
    build(Qt::RightToLeft);
    // In this layout the start lies on the right, so a positive distance is the dismissing way.
    drag(0, 300);
    EXPECT_EQ(asked, QList<int>{0});
    answer->complete(false);
    ASSERT_TRUE(waitFor([&] { return !swipe->isSwiping(); }));

    // The key acts on the current row, so one must be set first. The earlier question is settled
    // by now, or the key would ask nothing.
    list->setCurrentRow(3);
    press(QStringLiteral("rows"), Qt::Key_Delete);
    EXPECT_EQ(asked, (QList<int>{0, 3}));
}

} // namespace
} // namespace dadav
