// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lock/biometric_gate.h"

#include "shell/lock/biometric_gate_controller.h"
#include "shell/lock/biometric_lock_test_support.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace dadav {
namespace {

// Runs the lock gate in a shown window over a page with one text field, with a fake in place of
// the platform's authentication. A test builds a LockWindow, which holds the preferences, the
// signed-in flag and the fake, then has showGate() put the gate on that window's container. From
// there it answers prompts or changes the window state and checks the lock screen and the page
// field. In the fake, openPrompts() covers prompts still waiting for an answer, while
// promptCount() also includes answered ones, so the two together tell a new prompt from an old
// one.
const QString kGate = QStringLiteral("biometric_gate");
const QString kOverlay = QStringLiteral("lock_overlay");
const QString kUnlock = QStringLiteral("lock_unlock_button");

class BiometricGateTest : public test::WidgetTest {
protected:
    // The gate over a page with a field, shown as a window of the app's size.
    BiometricGate& showGate(test::LockWindow& window) {
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        auto* field = new QLineEdit(page);
        field->setObjectName(QStringLiteral("page_field"));
        field->setAccessibleName(QStringLiteral("Notes"));
        layout->addWidget(field);
        auto gate = std::make_unique<BiometricGate>(*window.container, page);
        gate->resize(test::kGalleryWidth, test::kGalleryHeight);
        BiometricGate& shown = show(std::move(gate));
        // EXPECT and not ASSERT: gtest's fatal assertions need a function that returns void, and
        // this one returns the gate.
        EXPECT_TRUE(waitFor([&] { return shown.isVisible(); }));
        return shown;
    }
    // The lock screen is made when it first covers the page.
    [[nodiscard]] bool covered() const {
        auto* overlay = root().findChild<QWidget*>(kOverlay);
        // A lock screen not made yet counts as not covering, so this can be called before the
        // first lock.
        return overlay && overlay->isVisible();
    }
    [[nodiscard]] QString unlockLabel() const {
        return find<QLabel>(QStringLiteral("lock_unlock_label")).text();
    }
};

TEST_F(BiometricGateTest, TheLockScreenCoversThePageAndAsksAfterTheFirstFrame) {
    test::LockWindow window(true);
    BiometricGate& gate = showGate(window);
    EXPECT_TRUE(covered());
    // The page keeps its state underneath, but takes no input.
    EXPECT_FALSE(find(QStringLiteral("page_field")).isEnabled());
    // The prompt opens some turns of the event loop after the page is covered. The wait is fatal
    // because answer() below needs an open prompt.
    ASSERT_TRUE(waitFor([&] { return window.platform->openPrompts() == 1; }));
    EXPECT_TRUE(find(kOverlay).hasFocus());
    EXPECT_EQ(unlockLabel(), QStringLiteral("Unlocking…"));
    EXPECT_FALSE(find(kUnlock).isEnabled());
    EXPECT_TRUE(test::renderGalleryShot(gate, QStringLiteral("lock_unlocking")));

    // Cancelled: "Unlock" is enabled again, and pressing it asks once more.
    window.answer(false);
    EXPECT_TRUE(covered());
    EXPECT_TRUE(find(kUnlock).isEnabled());
    EXPECT_EQ(unlockLabel(), QStringLiteral("Unlock"));
    EXPECT_EQ(find(kUnlock).accessibleName(), QStringLiteral("Unlock"));
    EXPECT_TRUE(find(kUnlock).hasFocus());
    EXPECT_TRUE(test::renderGalleryShot(gate, QStringLiteral("lock_locked")));
    click(kUnlock);
    // One prompt from showing the gate plus one from the click; a refusal alone must not ask
    // again.
    EXPECT_EQ(window.platform->promptCount(), 2);

    window.answer(true);
    ASSERT_TRUE(waitFor([&] { return !covered(); }));
    EXPECT_TRUE(find(QStringLiteral("page_field")).isEnabled());
    EXPECT_FALSE(gate.isLocked());
}

TEST_F(BiometricGateTest, EnterOnTheLockScreenAsks) {
    test::LockWindow window(true);
    showGate(window);
    ASSERT_TRUE(waitFor([&] { return window.platform->openPrompts() == 1; }));
    window.answer(false);
    // The refusal has put the focus on the button. Whichever widget handles the key, exactly one
    // more prompt may open: 1 + 1 = 2.
    press(kUnlock, Qt::Key_Return);
    EXPECT_EQ(window.platform->promptCount(), 2);
}

TEST_F(BiometricGateTest, MinimisingLocksAndRestoringAsks) {
    test::LockWindow window(true);
    BiometricGate& gate = showGate(window);
    ASSERT_TRUE(waitFor([&] { return window.platform->openPrompts() == 1; }));
    window.answer(true);
    ASSERT_FALSE(covered());

    gate.setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(waitFor([&] { return gate.isLocked(); }));
    // Locking and asking are separate steps: while minimised the gate is locked, but the count
    // still stands at the first prompt.
    EXPECT_EQ(window.platform->promptCount(), 1);
    gate.setWindowState(Qt::WindowNoState);
    gate.show();
    ASSERT_TRUE(waitFor([&] { return window.platform->openPrompts() == 1; }));
    EXPECT_EQ(window.platform->promptCount(), 2);
    ASSERT_TRUE(waitFor([&] { return covered(); }));
}

TEST_F(BiometricGateTest, ShowsThePageAloneWhenTheLockIsOffOrNobodyIsSignedIn) {
    for (const auto& [lockOn, signedIn] : {std::pair{false, true}, std::pair{true, false}}) {
        SCOPED_TRACE(testing::Message() << "lock " << lockOn << ", signed in " << signedIn);
        test::LockWindow window(lockOn, signedIn);
        BiometricGate& gate = showGate(window);
        // There is no event to wait for when nothing should happen, so pending work is run first;
        // otherwise a late prompt would slip past the checks.
        test::drainEvents();
        EXPECT_FALSE(covered());
        EXPECT_TRUE(find(QStringLiteral("page_field")).isVisible());
        EXPECT_EQ(window.platform->promptCount(), 0);
        // The gate uses this round's container, which goes away with `window` at the end of the
        // loop body.
        gate.close();
    }
}

} // namespace
} // namespace dadav
