// SPDX-License-Identifier: GPL-3.0-or-later
// The eBay sign-in through the real web view against the local backend: the member agrees on the
// dev consent page, and the server saw the bearer only on the connect request and the callback.
#include "features/selling/flows/ebay_sign_in_flow.h"

#include "core/async/detached.h"
#include "core/backend/backend_client.h"
#include "core/http/http_client.h"
#include "features/selling/ebay_repository.h"
#include "plugins/web_engine_view.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace dadav {
namespace {

const QString kSite = qEnvironmentVariable("DADAV_API_BASE");

Json devRequests() {
    HttpClient http;
    return test::runTask(http.send(HttpRequest::get(QUrl(kSite + u"/__dev/ebay/requests"_s)))).json();
}

// Runs the event loop until `condition` holds or `limit` passes.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The consent address as the sheet checks it: http or https with a host.
std::optional<QUrl> httpAddress(const QString& text) {
    const QUrl url(text);
    if ((url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty())
        return url;
    return std::nullopt;
}

struct EbayWebViewE2eTest : ::testing::Test {
    void SetUp() override {
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        client = members.signIn("ebay-view");
    }
    // Runs the sign-in in a real view, answering the consent page with `answer` ("agree" or
    // "decline"); the status it finished with.
    std::optional<QString> signIn(const char* answer) {
        auto view = factory.create(nullptr);
        EbaySignInFlow flow(*view, {.connectUrl = ebayConnectUrl(kSite),
                                    .siteOrigin = QUrl(kSite),
                                    .accessToken = client->auth().currentSession()->accessToken,
                                    .haptics = nullptr,
                                    .addressCheck = httpAddress});
        std::optional<QString> status;
        QObject::connect(&flow, &EbaySignInFlow::finishedWith, [&](const QString& s) { status = s; });
        flow.start();
        // The member's part: press the answer once the consent page shows it.
        bool pressed = false;
        bool asking = false;
        const QString press = QStringLiteral("(function(){var a=document.getElementById('%1');"
                                             "if(!a)return false;a.click();return true;})()")
                                  .arg(QString::fromLatin1(answer));
        const bool done = waitFor(
            [&] {
                if (!pressed && !asking && view->url().path() == u"/__dev/ebay/consent") {
                    asking = true;
                    runDetached(
                        [](WebView& v, QString script, bool& pressedFlag,
                           bool& askingFlag) -> QCoro::Task<void> {
                            pressedFlag = (co_await v.evaluateScript(script)).toBool();
                            askingFlag = false;
                        }(*view, press, pressed, asking),
                        u"press the consent answer"_s);
                }
                return status.has_value() || flow.message().has_value();
            },
            30s);
        EXPECT_TRUE(done);
        EXPECT_FALSE(flow.message().has_value()) << flow.message().value_or(QString()).toStdString();
        flow.close();
        return status;
    }

    test::DevstackMembers members;
    std::shared_ptr<BackendClient> client;
    WebEngineViewFactory factory;
};

TEST_F(EbayWebViewE2eTest, ConnectingSendsTheBearerOnlyOnTheConnectRequestAndTheCallback) {
    const size_t before = devRequests().size();
    EXPECT_EQ(signIn("agree"), u"connected"_s);
    const Json log = devRequests();
    std::vector<std::string> paths;
    std::vector<std::string> withBearer;
    for (size_t i = before; i < log.size(); ++i) {
        const std::string path = log[i]["path"].get<std::string>();
        paths.push_back(path);
        if (log[i]["bearer"].get<bool>())
            withBearer.push_back(path);
    }
    EXPECT_EQ(withBearer, (std::vector<std::string>{"/api/ebay/connect", "/api/ebay/callback"}));
    // The site's end page may not have been asked for yet: the sheet ends as soon as it is headed there.
    ASSERT_GE(paths.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 4),
              (std::vector<std::string>{"/api/ebay/connect", "/__dev/ebay/consent", "/__dev/ebay/answer",
                                        "/api/ebay/callback"}));
    EbayRepository repository(test::DevstackMembers::api(client));
    EXPECT_TRUE(test::runTask(repository.connection()).connected);
}

TEST_F(EbayWebViewE2eTest, DecliningEndsTheSheetWithTheStatusWord) {
    EXPECT_EQ(signIn("decline"), u"declined"_s);
    EbayRepository repository(test::DevstackMembers::api(client));
    EXPECT_FALSE(test::runTask(repository.connection()).connected);
}

} // namespace
} // namespace dadav
