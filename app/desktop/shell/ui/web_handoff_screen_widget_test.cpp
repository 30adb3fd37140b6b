// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/shell/ui/web_handoff_screen.h"

#include "core/config/app_config.h"
#include "shared/snack_bar.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

struct WebHandoffScreenTest : test::WidgetTest {
    QList<QUrl> opened;

    WebHandoffScreen& showFor(const QString& path) {
        for (const auto& destination : desktopWebDestinations())
            if (destination.path == path) {
                auto screen = std::make_unique<WebHandoffScreen>(destination, nullptr,
                                                                 [this](QUrl url) -> QCoro::Task<bool> {
                                                                     opened.append(url);
                                                                     co_return true;
                                                                 });
                screen->resize(test::kGalleryWidth, test::kGalleryHeight);
                return show(std::move(screen));
            }
        throw std::runtime_error("no destination");
    }
};

TEST_F(WebHandoffScreenTest, NewsNamesItsPageAddressAndSignInNote) {
    auto& screen = showFor(u"/news"_s);
    ASSERT_TRUE(waitFor([&] { return screen.isVisible(); }));
    QString base = AppConfig::current().siteUrl;
    while (base.endsWith(u'/'))
        base.chop(1);
    EXPECT_EQ(screen.address(), base + u"/news"_s);
    EXPECT_EQ(find<QLabel>(u"webHandoffHeadline"_s).text(), u"Member News on the web"_s);
    EXPECT_EQ(find<QLabel>(u"webHandoffAddress"_s).text(), screen.address());
    EXPECT_TRUE(find(u"webHandoffSignInNote"_s).isVisible());
    EXPECT_EQ(find(u"webHandoffOpen"_s).toolTip(), u"Open Member News in browser"_s);
    EXPECT_EQ(find(u"webHandoffCopy"_s).accessibleName(), u"Copy Member News link"_s);
    EXPECT_TRUE(test::renderGalleryShot(screen, u"web_handoff_news"_s));

    click(u"webHandoffCopy"_s);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), screen.address());
    ASSERT_TRUE(waitFor([&] {
        auto* bar = SnackBarHost::find(&screen);
        return bar && bar->currentText() == u"Link copied"_s;
    }));
}

TEST_F(WebHandoffScreenTest, OtherPagesHaveNoSignInNote) {
    auto& screen = showFor(u"/apps"_s);
    EXPECT_EQ(find<QLabel>(u"webHandoffHeadline"_s).text(), u"Get DADAV on the web"_s);
    EXPECT_THROW((void)find(u"webHandoffSignInNote"_s), test::WidgetLookupError);
    (void)screen;
}

} // namespace
} // namespace dadav
