// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/web_engine_view.h"

#include "testing/run_task.h"
#include "testing/scripted_http_server.h"
#include "testing/widget_test.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::ScriptedResponse;

ScriptedResponse html(const QByteArray& body) {
    ScriptedResponse r = ScriptedResponse::text(200, "<html><body>" + body + "</body></html>");
    r.headers = {{"Content-Type", "text/html"}};
    return r;
}

struct WebEngineViewTest : test::WidgetTest {
    test::ScriptedHttpServer site;
    QWidget host;
    WebEngineViewFactory factory;
    std::unique_ptr<WebView> view = factory.create(&host);
    std::vector<QUrl> finished;
    std::vector<std::pair<QUrl, WebNavigationType>> navigations;
    std::vector<QUrl> visited;

    void SetUp() override {
        host.resize(800, 600);
        host.show();
        view->widget()->resize(800, 600);
        view->setHandlers({
            .progress = {},
            .loadFinished = [this](const QUrl& url, bool) { finished.push_back(url); },
            .visited = [this](const QUrl& url) { visited.push_back(url); },
            .titleChanged = {},
            .navigation =
                [this](const WebNavigation& n) {
                    navigations.emplace_back(n.url, n.type);
                    return n.url.path() == u"/blocked" ? WebNavigationDecision::Cancel
                                                       : WebNavigationDecision::Allow;
                },
        });
    }
    QUrl at(const QString& path) const { return site.url().resolved(QUrl(path)); }
};

TEST_F(WebEngineViewTest, LoadsWithHeadersOnThatRequestOnlyAndReportsRedirectsAndScripts) {
    site.on("GET", u"/start"_s, html(R"({"url":"next"})"));
    ScriptedResponse moved = ScriptedResponse::text(302, "");
    moved.headers = {{"Location", "/target"}};
    site.on("GET", u"/moved"_s, moved);
    site.on("GET", u"/target"_s, html("<a id=\"go\" href=\"/blocked\">go</a>"));
    site.on("GET", u"/blocked"_s, html("never"));

    view->load(at(u"/start"_s), {{"Authorization", "Bearer tok"}});
    ASSERT_TRUE(waitFor([&] { return !finished.empty(); }, 20s));
    EXPECT_EQ(site.requestsTo(u"/start"_s).at(0).header("Authorization"), "Bearer tok");
    const QVariant text = test::runTask(view->evaluateScript(u"document.body.innerText"_s));
    EXPECT_EQ(text.toString().trimmed(), u"{\"url\":\"next\"}"_s);

    view->load(at(u"/moved"_s));
    ASSERT_TRUE(waitFor([&] { return finished.size() >= 2; }, 20s));
    EXPECT_EQ(view->url().path(), u"/target"_s);
    EXPECT_FALSE(site.requestsTo(u"/target"_s).at(0).hasHeader("Authorization"));
    const bool redirected = std::any_of(navigations.begin(), navigations.end(), [](const auto& n) {
        return n.first.path() == u"/target" && n.second == WebNavigationType::Redirect;
    });
    EXPECT_TRUE(redirected);
    EXPECT_TRUE(
        std::any_of(visited.begin(), visited.end(), [](const QUrl& u) { return u.path() == u"/target"; }));

    (void)test::runTask(view->evaluateScript(u"document.getElementById('go').click()"_s));
    ASSERT_TRUE(waitFor([&] { return navigations.back().first.path() == u"/blocked"; }, 20s));
    EXPECT_EQ(navigations.back().second, WebNavigationType::LinkClicked);
    EXPECT_TRUE(site.requestsTo(u"/blocked"_s).isEmpty());
    EXPECT_EQ(view->url().path(), u"/target"_s);
}

TEST_F(WebEngineViewTest, EveryViewHasAProfileOfItsOwn) {
    ScriptedResponse setCookie = html("cookie");
    setCookie.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("sid=member-one; Path=/")));
    site.on("GET", u"/login"_s, setCookie);
    site.on("GET", u"/whoami"_s, html("who"));
    view->load(at(u"/login"_s));
    ASSERT_TRUE(waitFor([&] { return !finished.empty(); }, 20s));
    view->load(at(u"/whoami"_s));
    ASSERT_TRUE(waitFor([&] { return finished.size() >= 2; }, 20s));
    EXPECT_EQ(site.requestsTo(u"/whoami"_s).at(0).header("Cookie"), "sid=member-one");

    auto next = factory.create(&host);
    bool loaded = false;
    next->setHandlers({.loadFinished = [&](const QUrl&, bool) { loaded = true; }});
    next->load(at(u"/whoami"_s));
    ASSERT_TRUE(waitFor([&] { return loaded; }, 20s));
    EXPECT_FALSE(site.requestsTo(u"/whoami"_s).at(1).hasHeader("Cookie"));
}

// The view would follow the redirect with the load's headers: its address is loaded afresh, once,
// without them, and only when the owner allows the redirect. The bearer is cleared by the next
// load, however late the cancelled navigation before it reports its end.
TEST_F(WebEngineViewTest, TheHeadersOfALoadAreNotFollowedOnToItsRedirect) {
    ScriptedResponse moved = ScriptedResponse::text(302, "");
    moved.headers = {{"Location", "/target"}};
    site.on("GET", u"/moved"_s, moved);
    site.on("GET", u"/target"_s, html("t"));
    view->load(at(u"/moved"_s), {{"Authorization", "Bearer tok"}});
    ASSERT_TRUE(waitFor([&] { return view->url().path() == u"/target" && !finished.empty(); }, 20s));
    EXPECT_EQ(site.requestsTo(u"/moved"_s).at(0).header("Authorization"), "Bearer tok");
    ASSERT_EQ(site.requestsTo(u"/target"_s).size(), 1);
    EXPECT_FALSE(site.requestsTo(u"/target"_s).at(0).hasHeader("Authorization"));
    // The cancelled first leg is no page of its own.
    EXPECT_EQ(finished, (std::vector<QUrl>{at(u"/target"_s)}));
    EXPECT_TRUE(std::any_of(navigations.begin(), navigations.end(), [](const auto& n) {
        return n.first.path() == u"/target" && n.second == WebNavigationType::Redirect;
    }));

    ScriptedResponse away = ScriptedResponse::text(302, "");
    away.headers = {{"Location", "/blocked"}};
    site.on("GET", u"/away"_s, away);
    site.on("GET", u"/blocked"_s, html("never"));
    view->load(at(u"/away"_s), {{"Authorization", "Bearer tok"}});
    ASSERT_TRUE(waitFor([&] { return finished.size() >= 2; }, 20s));
    EXPECT_EQ(site.requestsTo(u"/away"_s).size(), 1);
    EXPECT_TRUE(site.requestsTo(u"/blocked"_s).isEmpty());
}

// The sign-in's own pattern: a redirect is cancelled and its address loaded again with headers from
// inside that decision. The cancelled navigation ends after the new load has started; the new
// load's redirect must still lose the headers.
TEST_F(WebEngineViewTest, AReissuedRedirectKeepsItsHeadersOffItsOwnRedirect) {
    ScriptedResponse toCallback = ScriptedResponse::text(302, "");
    toCallback.headers = {{"Location", "/callback"}};
    ScriptedResponse toEnd = ScriptedResponse::text(302, "");
    toEnd.headers = {{"Location", "/end"}};
    site.on("GET", u"/answer"_s, toCallback);
    site.on("GET", u"/callback"_s, toEnd);
    site.on("GET", u"/end"_s, html("end"));
    bool reissued = false;
    view->setHandlers({
        .loadFinished = [this](const QUrl& url, bool) { finished.push_back(url); },
        .navigation =
            [&](const WebNavigation& n) {
                if (reissued || n.url.path() != u"/callback")
                    return WebNavigationDecision::Allow;
                reissued = true;
                QMetaObject::invokeMethod(
                    &host,
                    [this, url = n.url] {
                        view->load(url, {{"Authorization", "Bearer tok"}});
                    },
                    Qt::QueuedConnection);
                return WebNavigationDecision::Cancel;
            },
    });
    view->load(at(u"/answer"_s));
    ASSERT_TRUE(waitFor([&] { return view->url().path() == u"/end" && !finished.empty(); }, 20s));
    ASSERT_EQ(site.requestsTo(u"/callback"_s).size(), 1);
    EXPECT_EQ(site.requestsTo(u"/callback"_s).at(0).header("Authorization"), "Bearer tok");
    ASSERT_EQ(site.requestsTo(u"/end"_s).size(), 1);
    EXPECT_FALSE(site.requestsTo(u"/end"_s).at(0).hasHeader("Authorization"));
    EXPECT_FALSE(site.requestsTo(u"/answer"_s).at(0).hasHeader("Authorization"));
}

// The page's handler reaches the app from the top frame with its arguments as JSON values (numbers
// as doubles); a frame of the page sees no handlers, and the page's own scripts see no channel.
TEST_F(WebEngineViewTest, AHandlerAnswersTheTopFrameOnly) {
    std::vector<QVariantList> calls;
    view->addScriptHandler(u"creatorPlayback"_s, [&](const QVariantList& args) { calls.push_back(args); });
    site.on("GET", u"/player"_s,
            html("<iframe src=\"/frame\"></iframe><script>"
                 "dadavHandlers.creatorPlayback('tok', {total_seconds: 12, session_id: 'abc'}, true);"
                 "window.sawChannel = typeof window.qt !== 'undefined';</script>"));
    site.on("GET", u"/frame"_s,
            html("<script>window.sawHandlers = typeof window.dadavHandlers !== 'undefined';"
                 "try { parent.postMessage('frame', '*'); } catch (e) {}</script>"));
    view->load(at(u"/player"_s));
    ASSERT_TRUE(waitFor([&] { return !calls.empty(); }, 20s));
    ASSERT_EQ(calls.front().size(), 3);
    EXPECT_EQ(calls.front().at(0), QVariant(u"tok"_s));
    const QVariantMap report = calls.front().at(1).toMap();
    EXPECT_EQ(report.value(u"total_seconds"_s).typeId(), QMetaType::Double);
    EXPECT_EQ(report.value(u"total_seconds"_s).toDouble(), 12.0);
    EXPECT_EQ(report.value(u"session_id"_s), QVariant(u"abc"_s));
    EXPECT_EQ(calls.front().at(2), QVariant(true));
    EXPECT_FALSE(test::runTask(view->evaluateScript(u"window.sawChannel"_s)).toBool());
    QVariant frameSaw;
    ASSERT_TRUE(waitFor(
        [&] {
            frameSaw = test::runTask(
                view->evaluateScript(u"document.querySelector('iframe').contentWindow.sawHandlers"_s));
            return frameSaw.isValid();
        },
        20s));
    EXPECT_EQ(frameSaw, QVariant(false));

    // A second handler added later joins the next document; the first keeps working.
    std::vector<QVariantList> others;
    view->addScriptHandler(u"other"_s, [&](const QVariantList& args) { others.push_back(args); });
    site.on("GET", u"/both"_s,
            html("<script>dadavHandlers.other(1.5); dadavHandlers.creatorPlayback();</script>"));
    view->load(at(u"/both"_s));
    ASSERT_TRUE(waitFor([&] { return calls.size() >= 2 && !others.empty(); }, 20s));
    EXPECT_EQ(others.front(), (QVariantList{1.5}));
    EXPECT_TRUE(calls.back().isEmpty());
}

// A click is a gesture: the page may go full screen and ask for a window, which the view never opens
// by itself.
TEST_F(WebEngineViewTest, FullScreenIsAcceptedAndNewWindowsGoToTheOwner) {
    std::vector<QUrl> windows;
    view->setHandlers({.loadFinished = [this](const QUrl& url, bool) { finished.push_back(url); },
                       .newWindow =
                           [&](const QUrl& url) {
                               windows.push_back(url);
                               return WebNavigationDecision::Cancel;
                           }});
    view->setFullScreenAllowed(true);
    view->setTransparentBackground(true);
    QString full;
    view->addScriptHandler(u"fullScreen"_s,
                           [&](const QVariantList& args) { full = args.value(0).toString(); });
    site.on("GET", u"/page"_s,
            html("<div id=\"hit\" style=\"position:fixed;inset:0\"></div><script>"
                 "document.getElementById('hit').onclick = function () {"
                 "document.documentElement.requestFullscreen().then(function () {"
                 "dadavHandlers.fullScreen('yes'); }, function () { dadavHandlers.fullScreen('no'); });"
                 "window.open('/popup'); };</script>"));
    site.on("GET", u"/popup"_s, html("popup"));
    view->load(at(u"/page"_s));
    ASSERT_TRUE(waitFor([&] { return !finished.empty(); }, 20s));
    QWidget* input = view->widget()->focusProxy();
    ASSERT_NE(input, nullptr);
    // The first click may come before the page has laid out its target: one a second until it lands.
    for (int attempt = 0; attempt < 10 && windows.empty(); ++attempt) {
        QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(200, 200));
        (void)waitFor([&] { return !windows.empty(); }, 1s);
    }
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(windows.front().path(), u"/popup"_s);
    EXPECT_TRUE(waitFor([&] { return !full.isEmpty(); }, 20s));
    EXPECT_EQ(full, u"yes"_s);
    EXPECT_TRUE(site.requestsTo(u"/popup"_s).isEmpty());
    EXPECT_EQ(view->url().path(), u"/page"_s);
}

} // namespace
} // namespace dadav
