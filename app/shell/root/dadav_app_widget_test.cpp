// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/root/dadav_app.h"

#include "core/state/provider_container.h"
#include "routes/ui/router_view.h"
#include "testing/gallery.h"
#include "testing/scripted_backend.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QImage>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

struct DadavAppTest : test::WidgetTest {
    test::ScriptedWindow window{QString()};
};

TEST_F(DadavAppTest, StartsItsWiringOnceTheFirstFrameIsDrawnOverTheNearBlackBackdrop) {
    auto app = std::make_unique<DadavApp>(*window.container);
    EXPECT_FALSE(app->started()) << "nothing runs before the first frame";
    auto& shown = show(std::move(app));
    shown.resize(test::kGalleryWidth, test::kGalleryHeight);
    ASSERT_TRUE(waitFor([&] { return shown.started(); }));
    EXPECT_EQ(shown.windowTitle(), u"DADAV"_s);
    EXPECT_TRUE(find(u"routerView"_s).isVisible());

    // Signed out, the router opens the sign-in page above the backdrop.
    ASSERT_TRUE(waitFor([&] { return shown.routerView().router().location() == u"/landing"_s; }));
    EXPECT_TRUE(waitFor([&] { return find(u"login_contact"_s).isVisible(); }));
    const QImage frame = shown.grab().toImage();
    // A corner the page leaves free shows the backdrop.
    EXPECT_EQ(frame.pixelColor(1, frame.height() - 2).rgba(), DadavApp::kBackdrop);
    EXPECT_TRUE(test::renderGalleryShot(shown, u"root_view"_s));
}

} // namespace
} // namespace dadav
