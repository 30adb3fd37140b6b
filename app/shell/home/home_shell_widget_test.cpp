// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/home/home_shell.h"

#include "features/vault/vault_providers.h"
#include "routes/ui/router_view.h"
#include "shared/snack_bar.h"
#include "shell/home/home_shell_test_fixture.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QPushButton>

#include <stdexcept>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// The world first, so that the shown shell goes before its container and host channels, as in a window.
struct HomeShellWidgetTest : test::HomeShellWorld, test::WidgetTest {
    // Null until showShell() has run. It only points at the view, which show() takes as a
    // unique_ptr.
    RouterView* view = nullptr;

    // The member, profile row and counts are in place before the view is built, so the shell finds
    // them when it first loads. Tests that need an offline device or queued writes set those
    // before calling this.
    void showShell() {
        AuthUser ann;
        ann.id = test::kMember;
        ann.email = u"ann@example.com"_s;
        signIn(ann);
        setRow(Me::fromJson(Json{{"id", "m1"}, {"display_name", "Ann Keller"}}));
        // The inbox badge adds the two: 2 messages and 1 friend request make the "3" the offline
        // test expects.
        inbox = InboxCounts{.messages = 2, .friendRequests = 1};
        // One unread conversation makes the messages badge "1" while online; offline the same
        // badge stays empty.
        conversations = {Conversation{.id = u"c1"_s, .unread = true}};
        view = &show(
            std::make_unique<RouterView>(router, *container, ScreenRegistry(), nullptr, homeShellFrame()));
        view->resize(test::kGalleryWidth, test::kGalleryHeight);
    }

    // Matches the whole text of the status or of a line. Hidden labels are skipped because the
    // banner keeps spare line labels for reuse, and a label inside a hidden banner does not count
    // as visible either.
    [[nodiscard]] bool bannerShows(const QString& text) const {
        for (auto* label : find(u"offlineBanner"_s).findChildren<QLabel*>())
            if (label->isVisible() && label->text() == text)
                return true;
        return false;
    }
};

TEST_F(HomeShellWidgetTest, OfflineTheBannerSaysSoAboveTheBranch) {
    setOnline(false);
    showShell();
    ASSERT_TRUE(waitFor([&] { return find(u"offlineBanner"_s).isVisible(); }));
    EXPECT_TRUE(bannerShows(
        u"You’re offline. Knife edits sync later; enable Offline access in Settings to keep a saved copy."_s));
    EXPECT_FALSE(find(u"offlineBannerReview"_s).isVisible());
    EXPECT_FALSE(find(u"offlineBannerRetry"_s).isVisible());
    // The branch stays in view below the banner, inside the desktop frame.
    EXPECT_TRUE(find(u"homeShellContent"_s).isAncestorOf(&find(u"homeShell"_s)));
    EXPECT_EQ(find<QLabel>(u"desktopAccountName"_s).text(), u"Ann Keller"_s);
    EXPECT_EQ(find<QLabel>(u"desktopMessagesCount"_s).text(), QString()); // offline: not counted
    EXPECT_EQ(find<QLabel>(u"desktopInboxCount"_s).text(), u"3"_s);
    EXPECT_TRUE(test::renderGalleryShot(*view, u"home_shell_offline"_s));
}

TEST_F(HomeShellWidgetTest, OneQueuedChangeOffersReviewAndRetry) {
    queued(1);
    showShell();
    ASSERT_TRUE(waitFor([&] { return find(u"offlineBanner"_s).isVisible(); }));
    EXPECT_TRUE(bannerShows(u"1 change waiting to sync"_s));
    EXPECT_TRUE(find(u"offlineBannerReview"_s).isVisible());
    EXPECT_EQ(find<QLabel>(u"desktopMessagesCount"_s).text(), u"1"_s);
    EXPECT_TRUE(test::renderGalleryShot(*view, u"home_shell_one_queued"_s));

    // Syncs may already have run while the shell came up, so the click is measured against this
    // count, not against zero.
    const int runs = syncRuns;
    // Emptied before the click, so that the retry finds nothing waiting and the banner has no
    // reason to stay.
    queued(0);
    click(u"offlineBannerRetry"_s);
    ASSERT_TRUE(waitFor([&] { return !find(u"offlineBanner"_s).isVisible(); }));
    EXPECT_EQ(syncRuns, runs + 1);
}

TEST_F(HomeShellWidgetTest, ANoticeShowsItsSnackBarAndOpenLoansGoesThere) {
    showShell();
    EXPECT_FALSE(find(u"offlineBanner"_s).isVisible());
    raise(vaultLoanBlockedNoticeProvider);
    // The bar comes up through the event loop, and the lookup may give null until then, hence both
    // checks.
    ASSERT_TRUE(waitFor([&] {
        auto* bar = SnackBarHost::find(view);
        return bar && bar->isShowing();
    }));
    auto* bar = SnackBarHost::find(view);
    EXPECT_EQ(bar->currentText(),
              u"Loaned item changes are saved on this device. Close or cancel the loan in "
              "Loans, then sync again. Other items kept syncing."_s);
    auto* action = bar->findChild<QPushButton*>();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), u"Open loans"_s);
    action->click();
    // Read straight after the click with no wait, so the navigation has to happen within the click
    // itself.
    EXPECT_EQ(router->location(), u"/loans"_s);
}

} // namespace
} // namespace dadav
