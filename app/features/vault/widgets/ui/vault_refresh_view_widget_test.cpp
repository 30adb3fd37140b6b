// SPDX-License-Identifier: GPL-3.0-or-later
// The pull-to-refresh view and the refresh failure snack bar, offscreen.
#include "features/vault/widgets/ui/vault_refresh_view.h"

#include "core/async/future.h"
#include "features/vault/vault_refresh_providers.h"
#include "shared/snack_bar.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

class VaultRefreshViewTest : public test::WidgetTest {};

void wheelUp(QWidget* viewport, int pixels) {
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(0, pixels), QPoint(0, pixels * 4), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
}

TEST_F(VaultRefreshViewTest, APullPastTheSettleDistanceRunsOneRefreshAndShowsTheRing) {
    int runs = 0;
    Completer<void> release;
    auto* content = new QLabel(u"Short content"_s);
    auto view = std::make_unique<RefreshableVaultState>(
        [&]() -> QCoro::Task<void> {
            ++runs;
            SharedFuture<void> wait = release.future();
            co_await wait;
        },
        content, 20.0);
    view->resize(1280, 800);
    auto& shown = show(std::move(view));
    ASSERT_TRUE(waitFor([&] { return shown.isVisible(); }));
    // Short content still fills the view, so the pull has a scroll view to start from.
    EXPECT_GE(content->height(), shown.scrollable()->viewport()->height());

    QWidget* viewport = shown.scrollable()->viewport();
    wheelUp(viewport, 30); // under 36 + 20
    EXPECT_EQ(runs, 0);
    wheelUp(viewport, 30);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(shown.isRefreshing());
    ASSERT_TRUE(waitFor([&] { return find(u"refreshIndicator"_s).isVisible(); }));
    EXPECT_TRUE(test::renderGalleryShot(shown, u"vault_refresh_pull"_s));
    wheelUp(viewport, 120); // while it runs: nothing new
    EXPECT_EQ(runs, 1);

    release.complete();
    ASSERT_TRUE(waitFor([&] { return !shown.isRefreshing(); }));
    EXPECT_FALSE(find(u"refreshIndicator"_s).isVisible());
    wheelUp(viewport, 60);
    EXPECT_EQ(runs, 2);
}

TEST_F(VaultRefreshViewTest, TheFailureSnackBarShowsOnlyWhileTheScreenIsThere) {
    auto window = std::make_unique<QWidget>();
    window->resize(1280, 800);
    auto* screen = new QLabel(u"Screen"_s, window.get());
    auto& shown = show(std::move(window));
    ASSERT_TRUE(waitFor([&] { return shown.isVisible(); }));

    QPointer<QWidget> context(screen);
    showVaultRefreshFailure(context);
    SnackBarHost* host = SnackBarHost::find(&shown);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(waitFor([&] { return host->isShowing(); }));
    EXPECT_EQ(host->currentText(), kVaultRefreshFailureText);
    EXPECT_TRUE(test::renderGalleryShot(shown, u"vault_refresh_failure"_s));
    host->dismiss();
    ASSERT_TRUE(waitFor([&] { return !host->isShowing(); }));

    delete screen; // the screen closed before its refresh ended
    showVaultRefreshFailure(context);
    EXPECT_FALSE(host->isShowing());
    EXPECT_EQ(host->waiting(), 0U);
}

} // namespace
} // namespace dadav
