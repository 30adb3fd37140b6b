// SPDX-License-Identifier: GPL-3.0-or-later
// The player's rules for the page's reports and navigations, and what it tells a fake page.
#include "features/creators/creator_player.h"

#include "core/api/api_providers.h"
#include "core/state/provider_container.h"
#include "features/creators/creators_providers.h"
#include "testing/fake_web_view.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::ScriptedResponse;

// Runs the event loop until `condition` holds, for at most five seconds; the reports travel over
// real sockets.
bool waitUntil(const std::function<bool()>& condition, int limitMs = 5000) {
    // The condition is tested before the first pass, so one that already holds returns at once. It
    // runs again on each pass and once more at the end, so it must only read state, not change it.
    QElapsedTimer timer;
    timer.start();
    // The replies arrive through this thread's event loop, so sleeping here would keep them from
    // being handled. Each pass spends at most about 20 ms on events before the condition and the
    // limit are looked at again.
    while (!condition() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asking again, rather than reporting the timeout, counts a condition that became true during
    // the last pass.
    return condition();
}

const QString kToken = u"0123456789abcdef0123456789abcdef"_s;
// Upper and lower case are mixed on purpose: ReportRules expects the id to be accepted and handed
// back with its case unchanged.
const QString kSession = u"123e4567-E89B-12d3-a456-426614174000"_s;

// Both values are QVariants so that a case can give a wrong type, such as the text "30" where the
// page would send the double 30.0.
QVariantMap report(QVariant session, QVariant seconds) {
    return {{u"session_id"_s, session}, {u"total_seconds"_s, seconds}};
}

TEST(CreatorPlayer, ReportRules) {
    const struct {
        const char* name;
        QVariantList arguments;
        bool accepted;
        bool final;
    } cases[] = {
        {"final", {kToken, report(kSession, 30.0), true}, true, true},
        {"not final", {kToken, report(kSession, 30.0), false}, true, false},
        {"true as text is not final", {kToken, report(kSession, 30.0), u"true"_s}, true, false},
        {"86400", {kToken, report(kSession, 86400.0), false}, true, false},
        {"0", {kToken, report(kSession, 0.0), false}, false, false},
        {"86401", {kToken, report(kSession, 86401.0), false}, false, false},
        {"12.5", {kToken, report(kSession, 12.5), false}, false, false},
        {"seconds as text", {kToken, report(kSession, u"30"_s), false}, false, false},
        {"32 digits without dashes",
         {kToken, report(u"123e4567e89b12d3a456426614174000"_s, 30.0), false},
         false,
         false},
        {"another token",
         {u"ffffffffffffffffffffffffffffffff"_s, report(kSession, 30.0), true},
         false,
         false},
        {"two arguments", {kToken, report(kSession, 30.0)}, false, false},
        {"four arguments", {kToken, report(kSession, 30.0), true, true}, false, false},
        {"no map", {kToken, u"{}"_s, true}, false, false},
    };
    // A refused row must give no value at all, so its `final` column is not looked at. EXPECT_EQ
    // lets the loop go on after a mismatch, which is why the call is tested before it is read.
    for (const auto& c : cases) {
        const auto call = acceptedCreatorReport(c.arguments, kToken);
        EXPECT_EQ(call.has_value(), c.accepted) << c.name;
        if (call) {
            EXPECT_EQ(call->final, c.final) << c.name;
            EXPECT_EQ(call->report.sessionId, kSession) << c.name;
        }
    }
    // The first two ids have 10 and 12 characters. The other two have the right 11 but contain a
    // space or a slash, so both the length and the alphabet are covered.
    for (const char* id : {"abcdefghij", "abcdefghijkl", "abc def ghi", "abcdefghi/k"})
        EXPECT_FALSE(isCreatorVideoId(QString::fromLatin1(id))) << id;
    EXPECT_TRUE(isCreatorVideoId(u"aB3_-fGhIjK"_s));
    const QString token = creatorPageToken();
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{32}$"_s).match(token).hasMatch()) << token.toStdString();
    // Two tokens in a row must differ; with 128 random bits an accidental match is not a practical
    // concern.
    EXPECT_NE(token, creatorPageToken());
}

TEST(CreatorPlayer, NavigationPolicyKeepsTheMainFrameOnTheSite) {
    const QUrl site(u"http://127.0.0.1:54330"_s);
    const struct {
        const char* url;
        bool mainFrame;
        bool stays;
    } cases[] = {
        {"http://127.0.0.1:54330/creator-embed.html?v=x", true, true},
        {"http://127.0.0.1:54330/anything", true, true},
        {"https://127.0.0.1:54330/creator-embed.html", true, false},
        {"http://127.0.0.1:9999/creator-embed.html", true, false},
        {"https://www.youtube.com/watch?v=abcdefghijk", true, false},
        {"https://www.youtube-nocookie.com/embed/abcdefghijk", false, true},
        {"javascript:alert(1)", true, false},
    };
    // Scheme, host and port must all match: "https" on the right host and port is refused, and so
    // is "http" on port 9999. The embed address passes only because it is a sub-frame.
    for (const auto& c : cases)
        EXPECT_EQ(creatorNavigationStaysInPlayer(
                      {QUrl(QString::fromLatin1(c.url)), WebNavigationType::LinkClicked, c.mainFrame}, site),
                  c.stays)
            << c.url;
    EXPECT_EQ(creatorPlayerUrl(site, u"abcdefghijk"_s, kToken, true, false).toString(),
              u"http://127.0.0.1:54330/creator-embed.html?v=abcdefghijk&t="_s + kToken +
                  u"&active=true&visible=false"_s);
    // The two variables are set before the call, and "?." skips the call when the page has not
    // defined `dadavPlayback` yet. A page whose script starts later can still read the flags.
    EXPECT_EQ(creatorPlaybackScript(false, true),
              u"window.dadavPlaybackActive=false;window.dadavPlaybackVisible=true;"
              "window.dadavPlayback?.setActive(false,true)"_s);
}

class CreatorPlayerControllerTest : public ::testing::Test {
protected:
    // The replies are scripted before attach() because attaching already posts the open. Starting
    // as Resumed, with the other flags at their defaults, makes playback both active and visible.
    CreatorPlayerControllerTest() {
        w.site.on("POST", u"/api/creators/open"_s, ScriptedResponse::json(200, "{}"));
        w.site.on("POST", u"/api/creators/playback"_s, ScriptedResponse::json(200, "{}"));
        view.scriptResult = QVariant();
        controller = std::make_unique<CreatorPlayerController>(
            w.container->read(creatorsRepositoryProvider), u"abcdefghijk"_s,
            QUrl(u"http://127.0.0.1:54330"_s), AppLifecycleState::Resumed);
        controller->attach(view, [this](const QUrl& url) { opened.push_back(url); });
    }
    int reports() const { return static_cast<int>(w.site.requestsTo(u"/api/creators/playback"_s).size()); }
    // ASSERT_TRUE leaves only this helper when it fails; the calling test records the failure and
    // carries on.
    void call(QVariantList arguments) { ASSERT_TRUE(view.callHandler(kCreatorPlaybackHandler, arguments)); }
    // The token is random for each controller, so it is read from the live one. This must not be
    // called after `controller` has been reset.
    QVariantList valid(double seconds, bool final) const {
        return {controller->pageToken(), report(kSession, seconds), final};
    }

    // Members are destroyed in reverse order, so the controller goes first, while the view, the
    // `opened` list its callback fills and the window's repository still exist. Its destructor
    // sends a report, so keep it declared last.
    test::ScriptedWindow w;
    test::FakeWebView view;
    std::vector<QUrl> opened;
    std::unique_ptr<CreatorPlayerController> controller;
};

TEST_F(CreatorPlayerControllerTest, LoadsThePageCountsTheOpenAndKeepsVideosOfOtherSitesOutside) {
    ASSERT_EQ(view.loads.size(), 1u);
    EXPECT_EQ(view.loads.front().url.query(),
              u"v=abcdefghijk&t="_s + controller->pageToken() + u"&active=true&visible=true"_s);
    EXPECT_TRUE(view.mediaWithoutGesture && view.fullScreenAllowed && view.transparentBackground);
    EXPECT_TRUE(waitUntil([&] { return w.site.requestsTo(u"/api/creators/open"_s).size() == 1; }));

    // Refusing is half of the rule: the address must also reach the outside opener, which the
    // `opened` list below proves. The sub-frame navigation is allowed and so must not appear
    // there.
    EXPECT_EQ(view.navigate(QUrl(u"https://other.example/"_s)), WebNavigationDecision::Cancel);
    EXPECT_EQ(
        view.navigate(QUrl(u"https://www.youtube-nocookie.com/embed/x"_s), WebNavigationType::Other, false),
        WebNavigationDecision::Allow);
    // A request for a new window is cancelled in the view and its address goes outside too.
    EXPECT_EQ(view.openWindow(QUrl(u"https://www.youtube.com/watch?v=abcdefghijk"_s)),
              WebNavigationDecision::Cancel);
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl(u"https://other.example/"_s),
                                         QUrl(u"https://www.youtube.com/watch?v=abcdefghijk"_s)}));
    view.finish(view.loads.front().url);
    test::drainEvents();
    EXPECT_EQ(view.scripts.back(), creatorPlaybackScript(true, true)) << "every finished load tells the page";
}

TEST_F(CreatorPlayerControllerTest, ReportsAreSentWhenFinalWhenPlaybackStopsAndWhenThePlayerGoes) {
    call(valid(5, false));
    test::drainEvents();
    EXPECT_EQ(reports(), 0) << "a report that is not final waits";
    // This report replaces the waiting one of 5 seconds, so the single request that follows
    // carries 12.
    call(valid(12, true));
    ASSERT_TRUE(waitUntil([&] { return reports() == 1; }));
    EXPECT_EQ(
        w.site.last().jsonBody(),
        parseJson(QStringLiteral(
                      R"({"session_id":"%1","total_seconds":12,"video_id":"abcdefghijk","source":"mobile"})")
                      .arg(kSession)
                      .toUtf8()));

    // Inactive is neither Resumed nor Hidden, so active() turns false while visible() stays true.
    // The report of 12 seconds is still held after its first sending, which is why a second
    // request is expected.
    controller->setLifecycle(AppLifecycleState::Inactive);
    EXPECT_TRUE(waitUntil([&] { return reports() == 2; }))
        << "playback stopping sends the latest report again";
    EXPECT_EQ(view.scripts.back(), creatorPlaybackScript(false, true));
    call(valid(40, true));
    // Nothing should arrive, so this waits the full five seconds before it passes.
    EXPECT_FALSE(waitUntil([&] { return reports() > 2; }))
        << "a report while playback is not active is ignored";

    controller->setLifecycle(AppLifecycleState::Hidden);
    test::drainEvents();
    EXPECT_EQ(view.scripts.back(), creatorPlaybackScript(false, false));
    controller->setLifecycle(AppLifecycleState::Resumed);
    // The app is resumed again here, so the route flag alone makes both values false. Events are
    // drained once after the two changes, and only the last script counts.
    controller->setRouteCurrent(false);
    test::drainEvents();
    EXPECT_EQ(view.scripts.back(), creatorPlaybackScript(false, false)) << "another screen on top";
    controller->setRouteCurrent(true);
    // With the route current again, the hidden window is now the only thing that stops playback.
    controller->setWindowVisible(false);
    test::drainEvents();
    EXPECT_EQ(view.scripts.back(), creatorPlaybackScript(false, false));
    controller->setWindowVisible(true);
    test::drainEvents();
    EXPECT_EQ(view.scripts.back(), creatorPlaybackScript(true, true));

    (void)waitUntil([&] { return false; }, 500); // the flushes of the stops above arrive
    // Each stop above may have sent the held report again, so the count is taken as a baseline
    // after they have settled instead of being fixed in the test.
    const int before = reports();
    controller.reset();
    EXPECT_TRUE(waitUntil([&] { return reports() == before + 1; }))
        << "closing sends it once more, unchanged";
    // The value is 12 and not 40: the report refused while playback was inactive never replaced
    // the held one.
    EXPECT_EQ(json::whole(w.site.last().jsonBody(), "total_seconds"), 12);
}

} // namespace
} // namespace dadav
