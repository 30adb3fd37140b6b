// SPDX-License-Identifier: GPL-3.0-or-later
// The creator player over a fake page and the actions row under it, offscreen, by key.
#include "features/creators/ui/creator_player_screen.h"

#include "core/platform/qt_app_lifecycle.h"
#include "core/router/route_builders.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "features/creators/creators_providers.h"
#include "features/creators/ui/youtube_actions_row.h"
#include "features/vazez/vazez_intake.h"
#include "plugins/web_engine_view.h"
#include "testing/fake_app_lifecycle.h"
#include "testing/fake_web_view_factory.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::ScriptedResponse;

// Exercises the creator player screen offscreen against a fake web view, scripted HTTP answers and
// a real Router, finding widgets by object name. The fixture wires these into the provider
// container, and its capture and opener record calls in `captures` and `opened`. A test scripts
// the YouTube status if it needs one, builds the screen, clicks by key, then uses waitFor to let
// asynchronous work run before asserting. Checks that something did not happen drain the event
// queue first.
const QString kMe = test::kScriptedMember;
const QString kVideo = u"abcdefghijk"_s;

// Starts on the watch route, so the player's page is current before the screen is built and a pop
// from "/market/vazez" has a page to return to. That second page exists only as the place the
// snipe navigates to.
std::shared_ptr<Router> playerRouter() {
    std::vector<std::vector<Route>> branches(1);
    branches[0].push_back(routes::page(u"/creators"_s, u"CreatorsScreen"_s, {},
                                       {routes::page(u"watch/:videoId"_s, u"CreatorPlayerScreen"_s)}));
    branches[0].push_back(routes::page(u"/market/vazez"_s, u"VazezScreen"_s));
    RouterOptions options;
    options.initialLocation = u"/creators/watch/abcdefghijk"_s;
    auto router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
    router->start();
    return router;
}

class CreatorPlayerTest : public test::WidgetTest {
protected:
    explicit CreatorPlayerTest(QString member = kMe)
        : w(std::move(member),
            {overrideWithValue(routerProvider, router),
             overrideWithValue(appLifecycleProvider, std::shared_ptr<AppLifecycle>(lifecycle)),
             overrideWithValue(webViewFactoryProvider, std::shared_ptr<WebViewFactory>(factory))}) {
        // Answered for every test, so that each one scripts only the YouTube requests it cares
        // about.
        w.site.on("POST", u"/api/creators/open"_s, ScriptedResponse::json(200, "{}"));
        w.site.on("POST", u"/api/creators/playback"_s, ScriptedResponse::json(200, "{}"));
    }
    // Both services finish without suspending: the capture counts its call and returns `captured`,
    // the opener stores the URL and reports success.
    CreatorPlayerScreen& open(const QString& videoId, std::optional<CreatorChannel> channel = std::nullopt) {
        return showFilling([&](QWidget* parent) {
            return new CreatorPlayerScreen(*w.container, videoId, u"Titanium flipper, six months in"_s,
                                           channel, parent,
                                           {.capture = [this]() -> QCoro::Task<std::optional<QByteArray>> {
                                                ++captures;
                                                co_return captured;
                                            },
                                            .opener = [this](QUrl url) -> QCoro::Task<bool> {
                                                opened.push_back(url);
                                                co_return true;
                                            }});
        });
    }
    // Call it before building the screen, because the actions row starts listening to the
    // connection provider in its constructor.
    void status(const QByteArray& body) {
        w.site.on("GET", u"/api/youtube/status"_s, ScriptedResponse::json(200, body));
    }
    // `extra` must be empty or begin with a comma, since it is pasted right after the viewer id:
    // `,"connected":false` gives `{"viewer_id":"<kMe>","connected":false}`. The id has to be the
    // member's own, or the controller throws the answer away.
    QByteArray statusOf(const char* extra) const {
        return QStringLiteral(R"({"viewer_id":"%1"%2})").arg(kMe, QString::fromUtf8(extra)).toUtf8();
    }

    std::shared_ptr<test::FakeAppLifecycle> lifecycle = std::make_shared<test::FakeAppLifecycle>();
    std::shared_ptr<test::FakeWebViewFactory> factory = std::make_shared<test::FakeWebViewFactory>();
    std::shared_ptr<Router> router = playerRouter();
    // Must stay below lifecycle, factory and router: members are initialized in declaration order,
    // and the constructor passes those three to `w` as overrides.
    test::ScriptedWindow w;
    std::optional<QByteArray> captured = QByteArray("PNG-BYTES");
    int captures = 0;
    std::vector<QUrl> opened;
};

TEST_F(CreatorPlayerTest, ThePageIsToldOnLifecycleRouteAndCaptureChanges) {
    status(statusOf(R"(,"connected":false,"configured":true)"));
    open(kVideo);
    ASSERT_NE(factory->last, nullptr);
    test::FakeWebView& page = *factory->last;
    page.scriptResult = QVariant();
    // The opening state travels in the query of the single load; the changes that follow are
    // looked for in `scripts`.
    ASSERT_EQ(page.loads.size(), 1u);
    EXPECT_TRUE(page.loads.front().url.query().endsWith(u"&active=true&visible=true"_s));
    EXPECT_TRUE(waitFor([&] { return w.site.requestsTo(u"/api/creators/open"_s).size() == 1; }));

    lifecycle->set(AppLifecycleState::Hidden);
    // Waits for a first script before reading back(), which needs a non-empty list.
    ASSERT_TRUE(waitFor([&] { return !page.scripts.empty(); }));
    EXPECT_EQ(page.scripts.back(), creatorPlaybackScript(false, false));
    lifecycle->set(AppLifecycleState::Resumed);
    ASSERT_TRUE(waitFor([&] { return page.scripts.back() == creatorPlaybackScript(true, true); }));

    // The snipe: the page is told to stop, the region goes to the price check, and coming back
    // tells the page it may play again.
    click(u"creatorVazez"_s);
    ASSERT_TRUE(waitFor([&] { return router->location() == u"/market/vazez"_s; }));
    EXPECT_EQ(captures, 1);
    EXPECT_TRUE(std::find(page.scripts.begin(), page.scripts.end(), creatorPlaybackScript(false, false)) !=
                page.scripts.end());
    // The button keeps its busy label while the price check is on top; it gets its normal text
    // back after the pop below.
    EXPECT_EQ(find<QPushButton>(u"creatorVazez"_s).text(), u"Capturing…"_s);
    router->pop();
    ASSERT_TRUE(
        waitFor([&] { return find<QPushButton>(u"creatorVazez"_s).text() == u"Vazez video area"_s; }));
    EXPECT_TRUE(waitFor([&] { return page.scripts.back() == creatorPlaybackScript(true, true); }));

    // A link to another site leaves for the browser; the page stays.
    EXPECT_EQ(page.navigate(QUrl(u"https://elsewhere.example/x"_s)), WebNavigationDecision::Cancel);
    ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
    EXPECT_EQ(opened.back(), QUrl(u"https://elsewhere.example/x"_s));
    EXPECT_EQ(page.navigate(QUrl(u"javascript:alert(1)"_s)), WebNavigationDecision::Cancel);
    // Lets a wrongly opened address reach `opened` before the count is compared; the one entry is
    // the web link from above.
    test::drainEvents();
    EXPECT_EQ(opened.size(), 1u) << "only web addresses leave the app";
}

TEST_F(CreatorPlayerTest, TheSnipeHandsTheCapturedRegionToThePriceCheck) {
    status(statusOf(R"(,"connected":false)"));
    open(kVideo);
    QVariant extra;
    // Connected before the click so that the navigation cannot be missed. The location test skips
    // state changes for other pages, leaving `extra` invalid until the price check is on top.
    QObject::connect(router.get(), &Router::stateChanged, router.get(), [&] {
        if (router->location() == u"/market/vazez"_s && router->state().top())
            extra = router->state().top()->match.extra;
    });
    click(u"creatorVazez"_s);
    ASSERT_TRUE(waitFor([&] { return extra.isValid(); }));
    // A variant holding some other type would convert to a default-constructed intake, which the
    // two comparisons below would then expose.
    const VazezIntake intake = extra.value<VazezIntake>();
    EXPECT_EQ(intake.image, QByteArray("PNG-BYTES"));
    EXPECT_EQ(intake.mimeType, u"image/png"_s);
}

TEST_F(CreatorPlayerTest, AWrongIdShowsOnlyItsSentence) {
    // Ten characters, one fewer than the eleven of kVideo.
    open(u"abcdefghij"_s);
    EXPECT_TRUE(find<QLabel>(u"creatorInvalidVideo"_s).isVisible());
    EXPECT_EQ(find<QLabel>(u"creatorInvalidVideo"_s).text(), u"That video link looks wrong."_s);
    // No view is created at all, so a bad id never reaches the player page.
    EXPECT_EQ(factory->created, 0);
    EXPECT_EQ(root().findChild<QWidget*>(u"creatorVazez"_s), nullptr);
    test::drainEvents();
    EXPECT_TRUE(w.site.requestsTo(u"/api/creators/open"_s).isEmpty());
    // The outside link still works for a rejected id, so its app-bar action has to exist even
    // without a player.
    click(u"creatorWatchOnYoutube"_s);
    ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
    EXPECT_EQ(opened.front().path(), u"/watch"_s);
}

TEST_F(CreatorPlayerTest, TheActionsRowFollowsTheConnectionAndARenewalCode) {
    status(statusOf(R"(,"connected":true,"configured":true,"channel_title":"Ava Brooks")"));
    // The id feeds the subscribe action, while the handle shows up in the outside link expected at
    // the end.
    open(kVideo, CreatorChannel(Json{{"id", "UC1"}, {"title", "Knife Talk"}, {"handle", "knifetalk"}}));
    ASSERT_TRUE(waitFor([&] { return root().findChild<QPushButton*>(u"youtubeLike"_s) != nullptr; }));
    EXPECT_TRUE(waitFor([&] { return find<QLabel>(u"youtubeStatus"_s).isVisible(); }));
    EXPECT_EQ(find<QLabel>(u"youtubeStatus"_s).text(),
              u"Using Ava Brooks. Actions happen only when you tap."_s);
    EXPECT_NE(root().findChild<QPushButton*>(u"youtubeManage"_s), nullptr);

    // The scripted status keeps saying connected, so the switch to outside buttons comes from the
    // controller's own reconnect flag: youtubeSubscribe gives way to youtubeSubscribeOutside and
    // youtubeManage to youtubeConnect.
    w.site.on("POST", u"/api/youtube/action"_s,
              ScriptedResponse::json(
                  409, R"({"error":"reconnect_required","message":"Reconnect YouTube to go on."})"));
    click(u"youtubeSubscribe"_s);
    ASSERT_TRUE(waitFor([&] { return root().findChild<QPushButton*>(u"youtubeConnect"_s) != nullptr; }));
    EXPECT_EQ(find<QLabel>(u"youtubeMessage"_s).text(), u"Reconnect YouTube to go on."_s);
    EXPECT_NE(root().findChild<QPushButton*>(u"youtubeSubscribeOutside"_s), nullptr);
    click(u"youtubeSubscribeOutside"_s);
    ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
    EXPECT_EQ(opened.back(), QUrl(u"https://www.youtube.com/@knifetalk?sub_confirmation=1"_s));
}

// Runs the same fixture with no member id.
class SignedOutPlayerTest : public CreatorPlayerTest {
protected:
    SignedOutPlayerTest()
        : CreatorPlayerTest(QString()) {}
};

TEST_F(SignedOutPlayerTest, SignedOutTheRowOffersOutsideLinksOnly) {
    open(kVideo, CreatorChannel(Json{{"id", "UC1"}}));
    // The comment button is present in every state of the row, which makes it a fair signal that
    // the row has rendered before the absences are checked.
    ASSERT_TRUE(waitFor([&] { return root().findChild<QPushButton*>(u"youtubeComment"_s) != nullptr; }));
    EXPECT_NE(root().findChild<QPushButton*>(u"youtubeLikeOutside"_s), nullptr);
    // Without a viewer there is no connect link to build, so neither connection button appears.
    EXPECT_EQ(root().findChild<QPushButton*>(u"youtubeConnect"_s), nullptr);
    EXPECT_TRUE(w.site.requestsTo(u"/api/youtube/status"_s).isEmpty());
}

TEST_F(CreatorPlayerTest, Gallery) {
    status(statusOf(R"(,"connected":true,"configured":true,"channel_title":"Ava Brooks")"));
    // The short constructor leaves the default capture and opener in place, which is fine here
    // because nothing is clicked.
    auto screen = std::make_unique<CreatorPlayerScreen>(
        *w.container, kVideo, u"Titanium flipper, six months in"_s,
        CreatorChannel(Json{{"id", "UC1"}, {"title", "Knife Talk"}, {"handle", "knifetalk"}}));
    // The like button appears only once the status has arrived, so the picture shows the connected
    // row.
    ASSERT_TRUE(waitFor([&] { return screen->findChild<QPushButton*>(u"youtubeLike"_s) != nullptr; }));
    if (auto* page = qobject_cast<QLabel*>(factory->last->widget()))
        page->setText(u"Player page (fake view)"_s);
    EXPECT_TRUE(test::renderGalleryShot(*screen, u"creator_player"_s));

    auto row = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(row.get());
    column->setContentsMargins(200, 80, 200, 80);
    // One row for each connection state: actions enabled, connected with actions switched off
    // (outside links plus the manage button), and not connected.
    for (const char* extra : {R"(,"connected":true,"configured":true,"channel_title":"Ava Brooks")",
                              R"(,"connected":true,"actions_allowed":false,"configured":true)",
                              R"(,"connected":false,"configured":true)"}) {
        auto* actions =
            new YoutubeActions(*w.container, kVideo, u"UC1"_s,
                               QUrl(u"https://www.youtube.com/@knifetalk?sub_confirmation=1"_s), row.get());
        // Set straight on the controller, which renders at once, so each row shows its own status
        // in place of the one scripted for the provider.
        actions->controller().setConnection(parseJson(statusOf(extra)));
        column->addWidget(actions);
        column->addSpacing(32);
    }
    column->addStretch();
    EXPECT_TRUE(test::renderGalleryShot(*row, u"creator_actions_row"_s));
}

} // namespace
} // namespace dadav
