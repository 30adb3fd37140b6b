// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/painted_row_actions.h"

#include "testing/accessible_tree.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QListView>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// A bin of painted rows: each has Restore and Delete forever; a row marked busy has its Delete off.
struct PaintedBin {
    QListView view;
    QStandardItemModel model;
    // Filled by the press callbacks in the order they run, so a test can check both what ran and
    // what did not.
    QStringList pressed;

    PaintedBin() {
        for (const QString& name : {u"Leek"_s, u"Bugout"_s, u"Para 3"_s}) {
            auto* item = new QStandardItem(name);
            item->setData(QString(name + u", 30 days left"_s), Qt::AccessibleTextRole);
            model.appendRow(item);
        }
        view.setModel(&model);
        // The callbacks capture the address of this bin, so it has to stay where it was built.
        exposePaintedRowActions(view, [this](const QModelIndex& index) {
            const QString name = index.data().toString();
            // Both buttons are measured back from the row's right edge. For a right edge of 390,
            // Restore covers 310 to 349 and Delete 350 to 389.
            const QRect row = view.visualRect(index);
            // Read on every ask, so a test can mark a row busy after the view is up.
            const bool busy = index.data(Qt::UserRole).toBool();
            return std::vector<PaintedRowAction>{
                {u"Restore "_s + name, QRect(row.right() - 80, row.top(), 40, row.height()), true,
                 [this, name] { pressed << u"restore "_s + name; }},
                {u"Delete "_s + name + u" forever"_s, QRect(row.right() - 40, row.top(), 40, row.height()),
                 !busy, [this, name] { pressed << u"delete "_s + name; }},
            };
        });
        view.resize(400, 300);
        view.show();
    }

    // Takes the path a screen reader would, from list to row to button, and gives null if a step
    // finds nothing.
    [[nodiscard]] QAccessibleInterface* button(int row, int number) const {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(const_cast<QListView*>(&view));
        QAccessibleInterface* item = list ? list->child(row) : nullptr;
        return item ? item->child(number) : nullptr;
    }
};

TEST(PaintedRowActionsTest, RowsAndTheirPaintedButtonsAreOnTheTreeByName) {
    PaintedBin bin;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bin.view));

    std::vector<QString> names;
    for (const test::AccessibleControl& control : test::accessibleControls(bin.view))
        names.push_back(control.name);
    // Each row comes before its own two buttons, so three rows make nine names in this order.
    EXPECT_EQ(names, (std::vector<QString>{
                         u"Leek, 30 days left"_s, u"Restore Leek"_s, u"Delete Leek forever"_s,
                         u"Bugout, 30 days left"_s, u"Restore Bugout"_s, u"Delete Bugout forever"_s,
                         u"Para 3, 30 days left"_s, u"Restore Para 3"_s, u"Delete Para 3 forever"_s}));
    EXPECT_TRUE(test::hasPlainAccessibleNames(bin.view));

    // Where it is drawn, on the screen.
    QAccessibleInterface* restore = bin.button(1, 0);
    ASSERT_NE(restore, nullptr);
    const QRect row = bin.view.visualRect(bin.model.index(1, 0));
    // The expected corner is worked out from the view itself, so the check holds wherever the
    // window is placed.
    EXPECT_EQ(restore->rect().topLeft(),
              bin.view.viewport()->mapToGlobal(QPoint(row.right() - 80, row.top())));
    EXPECT_EQ(restore->role(), QAccessible::Button);
    // Compares pointers: this passes only if the list hands out the same row object on a repeated
    // read.
    EXPECT_EQ(restore->parent(), QAccessible::queryAccessibleInterface(&bin.view)->child(1));
}

TEST(PaintedRowActionsTest, PressRunsTheRowsOwnActionAndADisabledOneDoesNothing) {
    PaintedBin bin;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bin.view));
    // Set after the actions were exposed, to show that the enabled state is not fixed at that
    // time.
    bin.model.item(2)->setData(true, Qt::UserRole);

    QAccessibleInterface* restore = bin.button(0, 0);
    QAccessibleInterface* busyDelete = bin.button(2, 1);
    ASSERT_NE(restore, nullptr);
    ASSERT_NE(busyDelete, nullptr);
    EXPECT_TRUE(busyDelete->state().disabled);
    restore->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    busyDelete->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    bin.button(1, 1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());

    // Three presses leave two entries: the busy row's Delete adds nothing, and the other two keep
    // their order.
    EXPECT_EQ(bin.pressed, (QStringList{u"restore Leek"_s, u"delete Bugout"_s}));
}

TEST(PaintedRowActionsTest, ARemovedRowTakesItsButtonsAlong) {
    PaintedBin bin;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bin.view));
    // This read makes the interfaces for Leek's row, so the removal below has something stale to
    // replace.
    ASSERT_NE(bin.button(0, 0), nullptr);

    bin.model.removeRow(0);

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&bin.view);
    EXPECT_EQ(list->childCount(), 2);
    // Bugout has moved up from row 1 to row 0. The list finds that the object kept for row 0 no
    // longer stands there, and makes a new one.
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), u"Bugout, 30 days left"_s);
    // The button is fetched again, since the one read before the removal was deleted along with
    // its row.
    bin.button(0, 0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(bin.pressed, (QStringList{u"restore Bugout"_s}));
}

} // namespace
} // namespace dadav
