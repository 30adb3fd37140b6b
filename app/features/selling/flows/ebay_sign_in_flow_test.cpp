// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/flows/ebay_sign_in_flow.h"

#include "core/platform/haptics.h"
#include "testing/fake_web_view.h"
#include "testing/log_capture.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// Drives the sign-in flow through a fake web view that records what it was asked to load, so
// addresses, headers and scripts can be checked step by step. The fixture's startFlow builds and
// starts a flow on the shared view; connectPage then plays the connect page's answer, while
// navigate, visit and progress play the view's other reports. The status words a flow ends with
// gather in one list for the whole test. Work that follows a report may run from the event loop,
// so tests drain it before counting loads.
const QUrl kConnect(u"http://127.0.0.1:8787/api/ebay/connect?next=%2Fsettings%3Febay%3Dconnected"_s);
const QUrl kSite(u"http://127.0.0.1:8787"_s);
// Matches startFlow's default token "tok-1"; the two have to change together, because the tests
// compare whole header sets with it.
const WebHeaders kBearer{{"Authorization", "Bearer tok-1"}};

// Plays the address check that the flow is given. "javascript:alert(1)" parses as a URL but its
// scheme is neither http nor https, so it gives nothing, as does text without a host.
std::optional<QUrl> httpOnly(const QString& text) {
    const QUrl url(text);
    if ((url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty())
        return url;
    return std::nullopt;
}

struct EbaySignInFlowTest : ::testing::Test {
    void startFlow(std::optional<QString> token = u"tok-1"_s, QUrl site = kSite) {
        // The assignment destroys a previous flow only after the new one is built, so by the time
        // start() takes the view's reports a single flow is left.
        flow = std::make_unique<EbaySignInFlow>(view, EbaySignInFlow::Options{.connectUrl = kConnect,
                                                                              .siteOrigin = std::move(site),
                                                                              .accessToken = std::move(token),
                                                                              .haptics = haptics,
                                                                              .addressCheck = httpOnly});
        // Connected before start(), so that a status given during the start would be caught too.
        QObject::connect(flow.get(), &EbaySignInFlow::finishedWith,
                         [this](const QString& s) { statuses << s; });
        flow->start();
    }
    // The connect page has finished with `body` as its text.
    void connectPage(std::optional<QVariant> body) {
        // The answer has to be in place before finish(), because the finished page is what makes
        // the flow run its script. Draining then lets the reading coroutine get as far as its next
        // load or its message.
        view.scriptResult = std::move(body);
        view.finish(kConnect);
        test::drainEvents();
    }

    // Declared before the flow and so destroyed after it: the flow keeps a plain reference to this
    // view.
    test::FakeWebView view;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>();
    std::unique_ptr<EbaySignInFlow> flow;
    QStringList statuses;
};

TEST(EbayConnectUrl, NextIsEncodedWholeUnderTheWebApiBase) {
    // A bare origin, one already ending in "/api/" and one padded with spaces and a slash all give
    // the same address, with "/api" neither missing nor doubled.
    for (const char* site :
         {"http://127.0.0.1:8787", "http://127.0.0.1:8787/api/", " http://127.0.0.1:8787/ "})
        EXPECT_EQ(ebayConnectUrl(QString::fromLatin1(site)).toEncoded(), kConnect.toEncoded()) << site;
    // A path in front of "/api" is kept. The encoded forms are compared, so a "next" value left
    // partly unescaped would fail.
    EXPECT_EQ(ebayConnectUrl(u"https://dadav.example/base/api"_s).toString(QUrl::FullyEncoded),
              u"https://dadav.example/base/api/ebay/connect?next=%2Fsettings%3Febay%3Dconnected"_s);
}

TEST_F(EbaySignInFlowTest, TheBearerGoesOnTheConnectRequestAndOnceOnTheCallbackOfTheSameServer) {
    startFlow();
    ASSERT_EQ(view.loads.size(), 1u);
    EXPECT_EQ(view.loads[0].url, kConnect);
    EXPECT_EQ(view.loads[0].headers, kBearer);
    connectPage(QVariant(u"{\"url\":\"https://auth.ebay.example/consent\"}"_s));
    ASSERT_EQ(view.loads.size(), 2u);

    // The first three each change one part of the origin, so scheme, port and host all have to
    // match. "/callbacks" shows that the path is compared whole and not as a prefix.
    const char* const elsewhere[] = {
        "https://127.0.0.1:8787/api/ebay/callback?code=c&state=s", // another scheme
        "http://127.0.0.1:9999/api/ebay/callback?code=c&state=s",  // another port
        "http://localhost:8787/api/ebay/callback?code=c&state=s",  // another host
        "http://127.0.0.1:8787/api/ebay/callbacks",
        "https://auth.ebay.example/next",
    };
    for (const char* target : elsewhere)
        EXPECT_EQ(view.navigate(QUrl(QString::fromLatin1(target)), WebNavigationType::Redirect),
                  WebNavigationDecision::Allow)
            << target;
    // Drained before counting, so that a load started late from the event loop would still be
    // noticed.
    test::drainEvents();
    EXPECT_EQ(view.loads.size(), 2u);

    const QUrl callback(u"http://127.0.0.1:8787/api/ebay/callback?code=c&state=s"_s);
    // The redirect is stopped and replaced by a fresh load of the same address, query included,
    // because the connect request's headers do not follow redirects.
    EXPECT_EQ(view.navigate(callback, WebNavigationType::Redirect), WebNavigationDecision::Cancel);
    test::drainEvents();
    ASSERT_EQ(view.loads.size(), 3u);
    EXPECT_EQ(view.loads[2].url, callback);
    EXPECT_EQ(view.loads[2].headers, kBearer);
    // Any later callback passes unchanged.
    EXPECT_EQ(view.navigate(callback, WebNavigationType::Typed), WebNavigationDecision::Allow);
    EXPECT_EQ(view.navigate(callback, WebNavigationType::Redirect), WebNavigationDecision::Allow);
    test::drainEvents();
    // Still three: a flow that stopped each callback would also stop the load it had just
    // reissued, and the sign-in would never get through.
    EXPECT_EQ(view.loads.size(), 3u);
}

// The connect page never finishes here, so load 0 is the connect request and load 1 the callback.
// Being signed out does not stop the callback from being reissued; it just goes out with empty
// headers.
TEST_F(EbaySignInFlowTest, WithoutASessionNoHeaderIsSentAtAll) {
    startFlow(std::nullopt);
    EXPECT_TRUE(view.loads.at(0).headers.isEmpty());
    (void)view.navigate(QUrl(u"http://127.0.0.1:8787/api/ebay/callback"_s), WebNavigationType::Redirect);
    test::drainEvents();
    EXPECT_TRUE(view.loads.at(1).headers.isEmpty());
}

TEST_F(EbaySignInFlowTest, TheConnectPageLeadsToTheConsentPageWithoutHeadersAndIsReadOnce) {
    startFlow();
    connectPage(QVariant(u"{\"url\":\"https://auth.ebay.example/consent?x=1\"}"_s));
    ASSERT_EQ(view.loads.size(), 2u);
    EXPECT_EQ(view.loads[1].url, QUrl(u"https://auth.ebay.example/consent?x=1"_s));
    EXPECT_TRUE(view.loads[1].headers.isEmpty());
    EXPECT_EQ(haptics->feedbacks(), std::vector<HapticFeedback>{HapticFeedback::SelectionClick});
    EXPECT_FALSE(flow->message().has_value());
    // The same page finishing a second time must not lead to another consent page: the loads stay
    // at two and the script has run once in total.
    connectPage(QVariant(u"{\"url\":\"https://auth.ebay.example/again\"}"_s));
    EXPECT_EQ(view.loads.size(), 2u);
    EXPECT_EQ(view.scripts.size(), 1u);
}

TEST_F(EbaySignInFlowTest, AConnectPageWithoutAUsableAddressShowsItsMessageOrTheFixedSentence) {
    // A body can fail at different stages: not JSON, JSON but not an object, an empty or null
    // address, or an address the check refuses. The body's own message is shown where there is
    // one, otherwise the fixed sentence. An empty QVariant is a script that ran without a result,
    // unlike none, where it fails.
    const struct {
        std::optional<QVariant> body; // none: the script fails
        QString message;
    } cases[] = {
        {QVariant(u"{\"message\":\"eBay is not set up.\"}"_s), u"eBay is not set up."_s},
        {QVariant(u"{\"url\":\"\"}"_s), ebay_sign_in_text::kCouldNotStart},
        {QVariant(u"{\"url\":null,\"message\":\"Sign in first.\"}"_s), u"Sign in first."_s},
        {QVariant(u"<html>oops</html>"_s), ebay_sign_in_text::kCouldNotStart},
        {QVariant(u"[\"https://auth.ebay.example/\"]"_s), ebay_sign_in_text::kCouldNotStart},
        {QVariant(u"{\"url\":\"javascript:alert(1)\"}"_s), ebay_sign_in_text::kCouldNotStart},
        {QVariant(), ebay_sign_in_text::kCouldNotStart},
        {std::nullopt, ebay_sign_in_text::kCouldNotStart},
    };
    for (const auto& c : cases) {
        // The view outlives the flow of each case. Without clearing, the connect loads of earlier
        // cases would add up and the count of one below would fail.
        view.loads.clear();
        startFlow();
        connectPage(c.body);
        EXPECT_EQ(flow->message(), c.message) << c.body.value_or(u"(fails)"_s).toString().toStdString();
        EXPECT_EQ(view.loads.size(), 1u);
    }
}

TEST_F(EbaySignInFlowTest, TheFlowEndsOnceAndOnlyOnTheSitesSettingsPageWithAStatus) {
    startFlow(u"tok-1"_s, QUrl(u"https://dadav.example"_s));
    const struct {
        const char* visited;
        bool ends;
    } pages[] = {
        {"https://evil.example/settings?ebay=connected", false},
        {"https://notdadav.example/settings?ebay=connected", false},
        {"https://dadav.example.evil.example/settings?ebay=connected", false},
        {"javascript://dadav.example/settings?ebay=connected", false},
        {"https://dadav.example/settings", false},
        {"https://dadav.example/settings/?ebay=connected", false},
        {"https://dadav.example/profile?ebay=connected", false},
        {"https://www.dadav.example/settings?ebay=declined", true},
        {"https://dadav.example/settings?ebay=connected", true},
    };
    for (const auto& p : pages)
        view.visit(QUrl(QString::fromLatin1(p.visited)));
    // One word only: the last page would end a flow too, but this one was already finished by the
    // page before it.
    EXPECT_EQ(statuses, QStringList{u"declined"_s});
    EXPECT_TRUE(flow->finished());
}

TEST_F(EbaySignInFlowTest, AClosedSheetTakesNoStatusAndNoProgress) {
    startFlow();
    // The view reports percent and the flow keeps a fraction, so 40 becomes 0.4.
    view.progress(40);
    EXPECT_DOUBLE_EQ(flow->progress(), 0.4);
    flow->close();
    view.progress(100);
    // This address would end an open flow with "connected", so the empty list below is due to
    // close() alone.
    view.visit(QUrl(u"http://127.0.0.1:8787/settings?ebay=connected"_s));
    EXPECT_DOUBLE_EQ(flow->progress(), 0.4);
    EXPECT_TRUE(statuses.isEmpty());
}

TEST_F(EbaySignInFlowTest, NoLogLineHoldsTheTokenOrTheCallbacksQuery) {
    // Set up before the flow starts, so that lines logged by the start itself are captured as
    // well.
    test::LogCapture log(u"dadav.ebay.signin"_s);
    startFlow();
    connectPage(QVariant(u"{\"url\":\"https://auth.ebay.example/consent?client_id=app&state=st-9\"}"_s));
    (void)view.navigate(QUrl(u"http://127.0.0.1:8787/api/ebay/callback?code=secret-code&state=st-9"_s),
                        WebNavigationType::Redirect);
    // With no lines the loop below would check nothing and pass, so at least one is required.
    ASSERT_FALSE(log.lines().isEmpty());
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(u"tok-1"_s)) << line.toStdString();
        EXPECT_FALSE(line.contains(u"secret-code"_s)) << line.toStdString();
        EXPECT_FALSE(line.contains(u"st-9"_s)) << line.toStdString();
        // Broader than the checks before it: no logged address may keep a query, whatever its
        // parameters are called.
        EXPECT_FALSE(line.contains(u'?')) << line.toStdString();
    }
}

TEST(EbaySignInSentence, EachStatusWordHasItsSentence) {
    // "declined" and "denied" share a sentence. Words are matched by exact case, so "Connected"
    // gets the same fallback as an empty status.
    const struct {
        const char* status;
        const char* sentence;
    } cases[] = {
        {"connected", "eBay account connected."},
        {"declined", "You declined the permission request \u2014 nothing was connected."},
        {"denied", "You declined the permission request \u2014 nothing was connected."},
        {"bad_state", "That sign-in didn't match the request it started from. Try connecting again."},
        {"exchange_failed",
         "eBay rejected the sign-in. Try again, and if it keeps failing the app keys may need attention."},
        {"save_failed", "Connected to eBay, but saving it here failed. Try again."},
        {"not_configured", "eBay listing isn't switched on for this deployment yet."},
        {"unauthorized", "You need to be signed in to connect eBay."},
        {"Connected", "eBay sign-in did not finish."},
        {"", "eBay sign-in did not finish."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ebaySignInSentence(QString::fromUtf8(c.status)), QString::fromUtf8(c.sentence)) << c.status;
}

} // namespace
} // namespace dadav
