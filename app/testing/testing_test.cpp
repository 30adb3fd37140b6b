// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/http_faults.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/scripted_http_server.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include "core/api/api_providers.h"
#include "core/async/future.h"
#include "core/backend/auth_client.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "core/http/http_client.h"
#include "core/http/http_errors.h"
#include "core/platform/app_environment_providers.h"
#include "core/prefs/preferences.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

namespace dadav::test {
namespace {

using namespace std::chrono_literals;

QCoro::Task<std::pair<int, QByteArray>> post(QNetworkAccessManager& nam, QUrl url, QByteArray body) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    request.setRawHeader("apikey", "anon");
    std::unique_ptr<QNetworkReply> reply(co_await nam.post(request, body));
    co_return std::pair{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

TEST(ScriptedHttpServer, AnswersAsScriptedAndRecordsTheRequest) {
    ScriptedHttpServer server;
    server.on("POST", QStringLiteral("/rest/v1/knives"), ScriptedResponse::json(201, R"([{"id":"k1"}])"));
    server.onceThen("POST", QStringLiteral("/rest/v1/knives"), ScriptedResponse::json(503, "{}"));
    QNetworkAccessManager nam;
    QUrl url = server.url();
    url.setPath(QStringLiteral("/rest/v1/knives"));
    url.setQuery(QStringLiteral("select=*&name=eq.a%2Cb"));

    EXPECT_EQ(runTask(post(nam, url, R"({"name":"a"})")).first, 503);
    const auto [status, body] = runTask(post(nam, url, R"({"name":"a"})"));
    EXPECT_EQ(status, 201);
    EXPECT_EQ(body, R"([{"id":"k1"}])");
    ASSERT_EQ(server.requests().size(), 2);
    const auto& r = server.last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, QStringLiteral("/rest/v1/knives"));
    EXPECT_EQ(r.query, QStringLiteral("select=*&name=eq.a%2Cb"));
    EXPECT_EQ(r.header("APIKEY"), "anon");
    EXPECT_EQ(r.body, R"({"name":"a"})");

    url.setPath(QStringLiteral("/elsewhere"));
    EXPECT_EQ(runTask(post(nam, url, {})).first, 404);
}

TEST(RunTask, GivesUpAfterItsLimitAndRethrowsErrors) {
    Completer<void> never;
    auto forever = [](SharedFuture<void> f) -> QCoro::Task<void> { co_await f; }(never.future());
    EXPECT_THROW(runTask(std::move(forever), 50ms), TaskDidNotFinish);
    auto failing = []() -> QCoro::Task<int> {
        throw std::logic_error("bad");
        co_return 0;
    }();
    EXPECT_THROW((void)runTask(std::move(failing)), std::logic_error);
    never.complete(); // lets the abandoned coroutine finish and free itself
    drainEvents();
}

QUrl at(const ScriptedHttpServer& server, const QString& path) {
    QUrl url = server.url();
    url.setPath(path);
    return url;
}

TEST(ScriptedBackend, StartsSignedInFromTheStoreOrSignedOutWithoutARoundTrip) {
    struct Case {
        const char* name;
        ScriptedBackendOptions options;
        QString member;
        QByteArray bearer;
    };
    const std::vector<Case> cases = {
        {"default member", {}, kScriptedMember, "Bearer access-1"},
        {"chosen member", {.member = QStringLiteral("u-7")}, QStringLiteral("u-7"), "Bearer access-1"},
        {"signed out", {.member = {}}, QString(), "Bearer anon-key"},
    };
    for (const auto& c : cases) {
        ScriptedBackend backend(c.options);
        EXPECT_EQ(backend.member(), c.member) << c.name;
        EXPECT_TRUE(backend.server.requests().isEmpty()) << c.name;
        backend.server.on("GET", QStringLiteral("/rest/v1/knives"), ScriptedResponse::json(200, "[]"));
        (void)runTask(backend.client->from(QStringLiteral("knives")).select().execute());
        EXPECT_EQ(backend.server.last().header("apikey"), "anon-key") << c.name;
        EXPECT_EQ(backend.server.last().header("Authorization"), c.bearer) << c.name;
    }
}

TEST(ScriptedBackend, RenewsOnTheManualClockOnlyWhenAskedAndCanLeaveTheStartToTheTest) {
    for (const bool autoRefresh : {false, true}) {
        ScriptedBackend backend({.autoRefreshToken = autoRefresh});
        backend.server.on("POST", QStringLiteral("/auth/v1/token"), [&backend](const RecordedRequest&) {
            return ScriptedResponse::json(200,
                                          backend.sessionJson({.accessToken = QStringLiteral("access-2")}));
        });
        backend.clock.advance(std::chrono::seconds(3600));
        const bool renewed = processEventsUntil(
            [&] { return !backend.server.requestsTo(QStringLiteral("/auth/v1/token")).isEmpty(); },
            autoRefresh ? 5s : 200ms);
        EXPECT_EQ(renewed, autoRefresh);
    }

    ScriptedBackend later({.initialize = false});
    EXPECT_FALSE(later.client->auth().currentSession());
    later.storeSession({.member = QStringLiteral("u-2"), .user = {{"email", "kim@example.com"}}});
    runTask(later.client->auth().initialize());
    EXPECT_EQ(later.member(), QStringLiteral("u-2"));
    EXPECT_EQ(later.client->auth().currentUser()->email, QStringLiteral("kim@example.com"));
}

TEST(HttpFaults, FailsRequestsLosesOneAnswerAndRecordsWhatWasSent) {
    ScriptedHttpServer server;
    server.on("GET", QStringLiteral("/rest/v1/knives"), ScriptedResponse::json(200, "[]"));
    server.on("POST", QStringLiteral("/rest/v1/knives"), ScriptedResponse::json(201, "[]"));
    HttpClient http;
    HttpFaults faults(http);
    QUrl list = at(server, QStringLiteral("/rest/v1/knives"));
    list.setQuery(QStringLiteral("select=*&brand=eq.A%20B"));

    faults.failRequests(true);
    EXPECT_THROW((void)runTask(http.send(HttpRequest::get(list))), HttpSocketException);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(faults.sentRequests().isEmpty());
    faults.failRequests(false);

    // The lost answer was written by the server: the write happened, the caller cannot know it.
    faults.loseNextAnswer("POST", QStringLiteral("/knives"));
    EXPECT_THROW((void)runTask(http.send(HttpRequest::post(at(server, QStringLiteral("/rest/v1/knives"))))),
                 HttpSocketException);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(runTask(http.send(HttpRequest::post(at(server, QStringLiteral("/rest/v1/knives"))))).status,
              201);
    EXPECT_EQ(runTask(http.send(HttpRequest::get(list))).status, 200);

    EXPECT_EQ(faults.sentRequests(),
              (QStringList{QStringLiteral("POST /rest/v1/knives"), QStringLiteral("POST /rest/v1/knives"),
                           QStringLiteral("GET /rest/v1/knives?select=*&brand=eq.A B")}));
    EXPECT_EQ(faults.sentCount(QStringLiteral("POST /rest/v1/knives")), 2);
    EXPECT_EQ(faults.sentCount(QStringLiteral("GET")), 1);
    faults.clearSentRequests();
    EXPECT_EQ(faults.sentCount(QString()), 0);
}

TEST(HttpFaults, StopActingWhenTheyGoBeforeTheClient) {
    ScriptedHttpServer server;
    server.on("GET", QStringLiteral("/ping"), ScriptedResponse::json(200, "{}"));
    HttpClient http;
    {
        HttpFaults faults(http);
        faults.failRequests(true);
    }
    EXPECT_EQ(runTask(http.send(HttpRequest::get(at(server, QStringLiteral("/ping"))))).status, 200);
}

// What a test's computed answers read goes with the test; once the scripts end (the backend's end
// does so), a request that comes late is refused without asking them.
TEST(ScriptedHttpServer, AfterTheScriptsEndComputedAnswersAreRefusedAndFixedOnesStay) {
    ScriptedHttpServer server;
    int asked = 0;
    server.on("GET", QStringLiteral("/rows"), [&asked](const RecordedRequest&) {
        ++asked;
        return ScriptedResponse::json(200, "[]");
    });
    server.on("GET", QStringLiteral("/ping"), ScriptedResponse::json(200, "{}"));
    HttpClient http;
    EXPECT_EQ(runTask(http.send(HttpRequest::get(at(server, QStringLiteral("/rows"))))).status, 200);
    server.endScripts();
    try {
        (void)runTask(http.send(HttpRequest::get(at(server, QStringLiteral("/rows")))));
        ADD_FAILURE() << "a late request was answered";
    } catch (const HttpStatusException& refused) {
        EXPECT_EQ(refused.status(), 503);
        EXPECT_EQ(refused.body(), R"({"error":"test_over"})");
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(runTask(http.send(HttpRequest::get(at(server, QStringLiteral("/ping"))))).status, 200);
}

TEST(WindowContainer, ServesTheScriptedClientAndFolderAndTakesReplacements) {
    ScriptedBackend backend;
    TempDir dir;
    auto container = windowContainer(backend, dir).container();
    EXPECT_EQ(container->read(supabaseProvider), backend.client);
    EXPECT_EQ(container->read(currentUserIdProvider), kScriptedMember);
    EXPECT_EQ(container->read(appSupportDirProvider), dir.path());
    ASSERT_NE(container->read(preferencesProvider), nullptr);
    // Nothing the test did not name is made up.
    EXPECT_THROW((void)container->read(apiSiteUrlProvider), StateError);

    const auto preferences = std::make_shared<InMemoryPreferences>();
    auto replaced = windowContainer(backend, dir)
                        .preferences(preferences)
                        .apiSiteUrl(QStringLiteral("http://127.0.0.1:1/"))
                        .with(overrideWithValue(apiSiteUrlProvider, QStringLiteral("http://127.0.0.1:2/")))
                        .container();
    EXPECT_EQ(replaced->read(preferencesProvider), preferences);
    EXPECT_EQ(replaced->read(apiSiteUrlProvider), QStringLiteral("http://127.0.0.1:2/"));
}

} // namespace
} // namespace dadav::test
