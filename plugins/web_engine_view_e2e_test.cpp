// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/web_engine_view.h"

#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QUrlQuery>
#include <QWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// The local site's player page in the real view: it reports through the handler while active, and
// keeps what the app tells it.
struct CreatorEmbedPageTest : test::WidgetTest {};

TEST_F(CreatorEmbedPageTest, ReportsThroughTheHandlerAndKeepsWhatItIsTold) {
    const QString site = qEnvironmentVariable("DADAV_SITE_URL");
    ASSERT_FALSE(site.isEmpty()) << "DADAV_SITE_URL is unset: start the local backend (scripts/devstack up)";
    QWidget host;
    host.resize(640, 400);
    host.show();
    WebEngineViewFactory factory;
    auto view = factory.create(&host);
    view->widget()->resize(640, 400);
    bool loaded = false;
    std::vector<QVariantList> reports;
    view->setHandlers({.loadFinished = [&](const QUrl&, bool ok) { loaded = ok; }});
    view->addScriptHandler(u"creatorPlayback"_s, [&](const QVariantList& args) { reports.push_back(args); });
    QUrl page(site + u"/creator-embed.html"_s);
    QUrlQuery query;
    query.addQueryItem(u"v"_s, u"dQw4w9WgXcQ"_s);
    query.addQueryItem(u"t"_s, u"0123456789abcdef0123456789abcdef"_s);
    query.addQueryItem(u"active"_s, u"true"_s);
    query.addQueryItem(u"visible"_s, u"true"_s);
    page.setQuery(query);
    view->load(page);
    ASSERT_TRUE(waitFor([&] { return loaded && !reports.empty(); }, 20s));
    ASSERT_EQ(reports.front().size(), 3);
    EXPECT_EQ(reports.front().at(0), QVariant(u"0123456789abcdef0123456789abcdef"_s));
    const QVariantMap first = reports.front().at(1).toMap();
    EXPECT_EQ(first.value(u"session_id"_s).toString().size(), 36);
    EXPECT_EQ(first.value(u"total_seconds"_s), QVariant(1.0));
    EXPECT_EQ(reports.front().at(2), QVariant(false));

    (void)test::runTask(
        view->evaluateScript(u"window.dadavPlaybackActive=false;window.dadavPlaybackVisible=false;"
                             "window.dadavPlayback?.setActive(false,false)"_s));
    ASSERT_TRUE(waitFor([&] { return reports.size() >= 2; }, 20s));
    EXPECT_EQ(reports.back().at(2), QVariant(true));
    const QVariant told = test::runTask(view->evaluateScript(u"JSON.stringify(window.dadavEmbed.told)"_s));
    EXPECT_EQ(told.toString(), u"[{\"active\":false,\"visible\":false}]"_s);
    EXPECT_EQ(test::runTask(view->evaluateScript(u"window.dadavEmbed.video"_s)), QVariant(u"dQw4w9WgXcQ"_s));
}

} // namespace
} // namespace dadav
