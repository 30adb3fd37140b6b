// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/web_engine_view.h"

#include "testing/run_task.h"
#include "testing/scripted_http_server.h"
#include "testing/widget_test.h"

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

} // namespace
} // namespace dadav
