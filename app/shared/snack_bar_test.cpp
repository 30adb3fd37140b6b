// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/snack_bar.h"

#include "testing/widget_test.h"

#include <QLabel>
#include <QPushButton>

#include <chrono>

namespace dadav {
namespace {

using namespace std::chrono_literals;

// Tests the snack bar through a shown window, with requests coming from a page nested inside it.
// The tests queue requests with showSnackBar(), find the label and buttons by object name and let
// waitFor() give the timers time to fire. Short durations are there to run out during a test,
// while 10 s ones are meant to outlast it.
class SnackBarTest : public test::WidgetTest {
protected:
    SnackBarTest() {
        auto window = std::make_unique<QWidget>();
        window->resize(800, 600);
        page = new QWidget(window.get());
        // The window is handed over here, so page is created before and kept as a plain pointer
        // that the window owns.
        show(std::move(window));
    }

    [[nodiscard]] SnackBarHost* host() const { return SnackBarHost::find(page); }
    // Empty both without a host and with a hidden one, so a single comparison checks the text and
    // the visibility together.
    [[nodiscard]] QString shownText() {
        SnackBarHost* bar = host();
        return bar && bar->isVisible() ? find<QLabel>(QStringLiteral("snackBarText")).text() : QString();
    }

    QWidget* page = nullptr;
};

TEST_F(SnackBarTest, ASecondRequestWaitsUntilTheFirstIsDismissed) {
    showSnackBar(page, {.text = QStringLiteral("Saved"), .duration = 80ms});
    showSnackBar(page, {.text = QStringLiteral("Synced"), .duration = 10s});

    EXPECT_EQ(shownText(), QStringLiteral("Saved"));
    // The first request went straight to the bar, so only the second one counts as waiting.
    EXPECT_EQ(host()->waiting(), 1U);
    // One host per window, whichever widget of the window asked.
    EXPECT_EQ(SnackBarHost::of(&root()), host());

    ASSERT_TRUE(waitFor([&] { return shownText() == QStringLiteral("Synced"); }));
    EXPECT_EQ(host()->waiting(), 0U);
    // With the queue empty, dismissing leaves the host hidden but alive, which is why host() can
    // still be used below.
    host()->dismiss();
    EXPECT_FALSE(host()->isVisible());
    EXPECT_FALSE(host()->isShowing());
}

TEST_F(SnackBarTest, TheDurationElapsingDismissesTheBar) {
    showSnackBar(page, {.text = QStringLiteral("Saved"), .duration = 40ms});
    ASSERT_TRUE(host()->isVisible());
    // Floating above the bottom edge, within the window.
    EXPECT_TRUE(root().rect().contains(host()->geometry()));
    EXPECT_GT(host()->geometry().top(), root().height() / 2);
    EXPECT_TRUE(waitFor([&] { return !host()->isVisible(); }, 2s));
    EXPECT_FALSE(host()->isShowing());
}

TEST_F(SnackBarTest, ABarThatStaysUntilDismissedClosesOnlyByItsCloseButton) {
    showSnackBar(page, {.text = QStringLiteral("Needs you"), .duration = SnackBarRequest::kUntilDismissed});
    // Any early dismissal of the first bar would bring this one up, so a change of text gives it
    // away.
    showSnackBar(page, {.text = QStringLiteral("Next"), .duration = 10s});
    auto& close = find<QPushButton>(QStringLiteral("snackBarClose"));
    ASSERT_TRUE(waitFor([&] { return close.isVisible(); }));
    EXPECT_EQ(close.accessibleName(), QStringLiteral("Dismiss"));
    // The longest duration must not overflow into an instant time-out.
    EXPECT_FALSE(waitFor([&] { return shownText() != QStringLiteral("Needs you"); }, 300ms));

    click(QStringLiteral("snackBarClose"));
    // No waiting is needed, because dismiss() shows the next request before it returns.
    EXPECT_EQ(shownText(), QStringLiteral("Next"));
    // A bar that times out has no close button.
    EXPECT_TRUE(waitFor([&] { return !close.isVisible(); }));
}

TEST_F(SnackBarTest, TheActionRunsOnceAndDismissesTheBar) {
    int undone = 0;
    showSnackBar(page, {.text = QStringLiteral("Item removed"),
                        .duration = 10s,
                        .actionLabel = QStringLiteral("UNDO"),
                        .onAction = [&] { ++undone; }});
    showSnackBar(page, {.text = QStringLiteral("Next"), .duration = 10s});
    auto& action = find<QPushButton>(QStringLiteral("snackBarAction"));
    EXPECT_EQ(action.text(), QStringLiteral("UNDO"));

    click(QStringLiteral("snackBarAction"));
    EXPECT_EQ(undone, 1);
    // The next bar has no action: the button is hidden, and the old action is gone.
    EXPECT_EQ(shownText(), QStringLiteral("Next"));
    EXPECT_FALSE(action.isVisible());
    // A click from code reaches even a hidden button. It runs the action slot for the second
    // request, whose callback is empty, so the count stays at 1.
    action.click();
    EXPECT_EQ(undone, 1);
}

TEST_F(SnackBarTest, ARequestWithoutAWidgetIsDropped) {
    showSnackBar(nullptr, {.text = QStringLiteral("Lost")});
    // The window exists here, but a null widget leads to no window, so no host was made in it.
    EXPECT_EQ(host(), nullptr);
}

} // namespace
} // namespace dadav
