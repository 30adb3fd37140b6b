// SPDX-License-Identifier: GPL-3.0-or-later
// The player over the local site's player page in the real web view: the page reads the video, and
// going to the background tells it that it is out of sight.
#include "features/tutorials/ui/tutorial_player_screen.h"

#include "core/platform/web_view.h"
#include "plugins/web_engine_view.h"
#include "testing/fake_app_lifecycle.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// Runs the tutorial player screen against a site that is already running, whose address comes from
// the environment, with a fake lifecycle in place of the app's own. The test first waits until the
// page reports the video it was given, then hides the app and waits for the page to have recorded
// the message. What the page knows is read back by running scripts in it.
struct TutorialPlayerPageTest : test::WidgetTest {};

TEST_F(TutorialPlayerPageTest, ThePageReadsTheVideoAndIsToldWhenTheAppHides) {
    const QString site = qEnvironmentVariable("DADAV_SITE_URL");
    ASSERT_FALSE(site.isEmpty()) << "DADAV_SITE_URL is unset: start the local backend (scripts/devstack up)";
    auto lifecycle = std::make_shared<test::FakeAppLifecycle>();
    TutorialPlayerScreen::Services services{.webViews = std::make_shared<WebEngineViewFactory>(),
                                            .lifecycle = lifecycle,
                                            .opener = [](QUrl) -> QCoro::Task<bool> { co_return true; },
                                            .site = QUrl(site),
                                            .embedOrigin = u"https://www.youtube-nocookie.com"_s};
    auto& player = show(std::make_unique<TutorialPlayerScreen>(
        TutorialVideo(u"dQw4w9WgXcQ"_s, u"Add a knife"_s, u"File it."_s, u"web"_s, u"vault"_s),
        std::move(services)));
    player.resize(1280, 800);
    WebView& view = *player.webView();
    // A script that throws yields an invalid QVariant, which matches no expected text, so the
    // waits below keep polling while the page is still loading.
    const auto evaluate = [&view](const QString& script) {
        try {
            return test::runTask(view.evaluateScript(script));
        } catch (const std::exception&) {
            return QVariant();
        }
    };
    ASSERT_TRUE(waitFor(
        [&] { return evaluate(u"window.dadavEmbed && window.dadavEmbed.video"_s) == u"dQw4w9WgXcQ"_s; },
        20s));
    // Hidden only after the page has named its video, so the message goes to a page that can
    // record it.
    lifecycle->set(AppLifecycleState::Hidden);
    ASSERT_TRUE(waitFor(
        [&] {
            return evaluate(u"JSON.stringify(window.dadavEmbed.told)"_s)
                .toString()
                .contains(u"{\"active\":false,\"visible\":false}"_s);
        },
        20s));
    // String() turns a missing flag into "undefined", which then can't pass for false.
    EXPECT_EQ(evaluate(u"String(window.dadavPlaybackVisible)"_s), QVariant(u"false"_s));
}

} // namespace
} // namespace dadav
