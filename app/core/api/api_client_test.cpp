// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/api/api_client.h"

#include "testing/run_task.h"
#include "testing/scripted_http_server.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedHttpServer;
using test::ScriptedResponse;

// Checks the API client against scripted local servers: how the base address is trimmed, where
// credentials go, when the account guard refuses, and what failures turn into. The fixture runs
// two servers, `api` as the client's own origin and `other` as a foreign one, and tests assign
// `session` to sign a member in. Answers are scripted with on() before a call, and the requests
// the servers recorded are inspected after it.
TEST(NormalizeApiBaseUrl, DropsTrailingApiSegmentsOnly) {
    struct Case {
        const char* configured;
        const char* base;
    };
    for (const Case& c : {
             Case{"https://dadav.example", "https://dadav.example"},
             Case{"  https://dadav.example/  ", "https://dadav.example"},
             Case{"https://dadav.example/api", "https://dadav.example"},
             Case{"https://dadav.example/API/", "https://dadav.example"},
             Case{"https://dadav.example//api/Api/", "https://dadav.example"},
             Case{"https://dadav.example/v1/api", "https://dadav.example/v1"},
             Case{"https://dadav.example/api/v1", "https://dadav.example/api/v1"},
             Case{"http://127.0.0.1:8080/api/", "http://127.0.0.1:8080"},
             Case{"not an address", "not an address"},
             Case{"/api", "/api"},
         })
        EXPECT_EQ(normalizeApiBaseUrl(QString::fromUtf8(c.configured)), QString::fromUtf8(c.base))
            << c.configured;
}

// Member order matters: `client` is initialized from api.url(), so `api` has to be declared, and
// thus constructed, before it.
class ApiClientTest : public ::testing::Test {
protected:
    ScriptedHttpServer api;
    ScriptedHttpServer other;
    ApiSession session;
    // The lambda reads the fixture's `session` at each request, so a test changes the signed-in
    // member by assigning that field, without a new client.
    ApiClient client{api.url().toString() + QStringLiteral("/api"), [this] { return session; }};

    QUrl otherUrl(const QString& path) {
        // Starts from the server's own address to keep its port, which is what makes this a
        // different origin from `api`.
        QUrl u = other.url();
        u.setPath(path);
        return u;
    }

    // Returns the failure by value as a plain ApiException, so a guard exception loses its derived
    // type but keeps its status, code, message and body. Exceptions of other types escape and fail
    // the test.
    ApiException callFailing(HttpRequest request) {
        try {
            (void)runTask(ApiCall::json(client, std::move(request)));
        } catch (const ApiException& e) {
            return e;
        }
        ADD_FAILURE() << "the call did not fail";
        // Status -1 equals none of the expected statuses, so the caller's own checks fail too.
        return ApiException(-1, {}, {});
    }
};

TEST_F(ApiClientTest, BearerTokenGoesOnlyToTheApiOriginAndRedirectsStayOff) {
    api.on("GET", QStringLiteral("/api/me"), ScriptedResponse::json(200, R"({"ok":true})"));
    api.on("GET", QStringLiteral("/api/moved"),
           ScriptedResponse{302, {{"Location", "/api/me"}}, {}, std::chrono::milliseconds(0), false});

    // `session` is still empty here: the forged header has to be removed even though there is no
    // token to replace it.
    auto signedOut = ApiClient::request("GET", QStringLiteral("/api/me"));
    signedOut.headers.set("Authorization", "Bearer forged");
    EXPECT_EQ(runTask(ApiCall::json(client, signedOut)), Json({{"ok", true}}));
    EXPECT_FALSE(api.last().hasHeader("Authorization"));
    EXPECT_EQ(api.last().header("Accept"), "application/json");

    session = {QStringLiteral("u1"), QStringLiteral("token-1")};
    auto signedIn = ApiClient::request("GET", QStringLiteral("/api/me"));
    // The lower-case name checks that removal ignores case. The count below must be 1, because a
    // forged header left beside the real one would give 2.
    signedIn.headers.set("authorization", "Bearer forged");
    (void)runTask(ApiCall::json(client, signedIn));
    int authorizations = 0;
    for (const auto& [name, value] : api.last().headers)
        authorizations += name.compare("authorization", Qt::CaseInsensitive) == 0;
    EXPECT_EQ(authorizations, 1);
    EXPECT_EQ(api.last().header("Authorization"), "Bearer token-1");

    // Not followed: the redirect reaches the response rule as a failure.
    EXPECT_EQ(callFailing(ApiClient::request("GET", QStringLiteral("/api/moved"))).status(), 302);
    // The two requests are the signed-out and the signed-in call; following the redirect from
    // "/api/moved" would have added a third.
    EXPECT_EQ(api.requestsTo(QStringLiteral("/api/me")).size(), 2);
}

TEST_F(ApiClientTest, OtherOriginsGetNoCredentialsAndFollowRedirects) {
    session = {QStringLiteral("u1"), QStringLiteral("token-1")};
    other.on("GET", QStringLiteral("/a"), ScriptedResponse{302, {{"Location", "/b"}}, {}, {}, false});
    other.on("GET", QStringLiteral("/b"), ScriptedResponse::json(200, "[1]"));
    // An absolute address on the other server, so the origin check fails while the session does
    // hold a token.
    HttpRequest request = HttpRequest::get(otherUrl(QStringLiteral("/a")));
    request.headers.set("Cookie", "sid=1");
    request.headers.set("Proxy-Authorization", "Basic x");
    request.headers.set("Authorization", "Bearer mine");
    EXPECT_EQ(runTask(ApiCall::json(client, request)), Json::parse("[1]"));
    // Two requests prove that "/a" was followed to "/b"; the loop then checks that neither hop
    // carried credentials.
    ASSERT_EQ(other.requests().size(), 2);
    for (const auto& r : other.requests())
        EXPECT_FALSE(r.hasHeader("Authorization") || r.hasHeader("Cookie") ||
                     r.hasHeader("Proxy-Authorization"));
}

TEST_F(ApiClientTest, AccountGuardRefusesBeforeSending) {
    struct Case {
        ApiSession session;
        QVariant expected;
        QUrl url;
        int status;
        const char* error;
    };
    const QUrl path(QStringLiteral("/api/profile"));
    // In order: no token, empty expected id, signed out, another member, and the right member at a
    // foreign origin. Only the last passes the account check, so it alone reports 400 instead of
    // 401.
    const Case cases[] = {
        {{QStringLiteral("u1"), std::nullopt}, QStringLiteral("u1"), path, 401, "account_changed"},
        {{QStringLiteral("u1"), QStringLiteral("t")}, QString(), path, 401, "account_changed"},
        {{std::nullopt, std::nullopt}, QStringLiteral("u1"), path, 401, "account_changed"},
        {{QStringLiteral("u2"), QStringLiteral("t")}, QStringLiteral("u1"), path, 401, "account_changed"},
        {{QStringLiteral("u1"), QStringLiteral("t")},
         QStringLiteral("u1"),
         otherUrl(QStringLiteral("/api/profile")),
         400,
         "invalid_api_origin"},
    };
    for (const auto& c : cases) {
        session = c.session;
        HttpRequest request = HttpRequest::get(c.url);
        // Set by hand because a case may need an absolute address.
        request.options.insert(kExpectedUserIdOption, c.expected);
        const ApiException e = callFailing(request);
        EXPECT_EQ(e.status(), c.status);
        EXPECT_EQ(e.error(), QString::fromUtf8(c.error));
    }
    // Guard failures are thrown while the request is being prepared, so neither server may have
    // seen one.
    EXPECT_TRUE(api.requests().isEmpty());
    EXPECT_TRUE(other.requests().isEmpty());
    EXPECT_EQ(ApiAccountGuardException::accountChanged().message(),
              QStringLiteral("Your account changed. Reopen this action before trying again."));
    EXPECT_EQ(ApiAccountGuardException::invalidApiOrigin().message(),
              QStringLiteral("This action requires the DADAV API."));

    // The counterpart: with matching member, token and origin the guarded call goes out, as the
    // only request `api` receives.
    session = {QStringLiteral("u1"), QStringLiteral("t")};
    api.on("POST", QStringLiteral("/api/profile"), ScriptedResponse::json(200, "{}"));
    (void)runTask(ApiCall::json(client, ApiClient::request("POST", QStringLiteral("/api/profile"),
                                                           Json::object(), QStringLiteral("u1"))));
    EXPECT_EQ(api.requests().size(), 1);
}

TEST_F(ApiClientTest, FailuresBecomeApiExceptions) {
    api.on("DELETE", QStringLiteral("/api/x"), ScriptedResponse{204, {}, {}, {}, false});
    api.on("GET", QStringLiteral("/api/missing"),
           ScriptedResponse::json(404, R"({"error":"not_found","message":"No such knife.","extra":1})"));
    api.on("GET", QStringLiteral("/api/broken"),
           ScriptedResponse{500, {{"Content-Type", "text/html"}}, "<html>oops</html>", {}, false});
    api.on("GET", QStringLiteral("/api/numbered"),
           ScriptedResponse::json(400, R"({"error":7,"message":null})"));
    api.on("GET", QStringLiteral("/api/media"), ScriptedResponse{304, {}, {}, {}, false});

    // A 204 without a body is a success and decodes to JSON null.
    EXPECT_TRUE(
        runTask(ApiCall::json(client, ApiClient::request("DELETE", QStringLiteral("/api/x")))).is_null());

    const auto missing = callFailing(ApiClient::request("GET", QStringLiteral("/api/missing")));
    EXPECT_EQ(missing.status(), 404);
    EXPECT_EQ(missing.error(), QStringLiteral("not_found"));
    EXPECT_EQ(missing.message(), QStringLiteral("No such knife."));
    EXPECT_EQ(missing.body(), Json::parse(R"({"error":"not_found","message":"No such knife.","extra":1})"));
    EXPECT_STREQ(missing.what(), "ApiException(404 not_found): No such knife.");

    // The HTML body cannot be decoded, so the default code and message apply and no body is kept.
    const auto broken = callFailing(ApiClient::request("GET", QStringLiteral("/api/broken")));
    EXPECT_EQ(broken.status(), 500);
    EXPECT_EQ(broken.error(), QStringLiteral("request_failed"));
    EXPECT_EQ(broken.message(), QStringLiteral("Request failed (500)."));
    EXPECT_FALSE(broken.body().has_value());

    // A number as code is turned into text, and a null message falls back to the default sentence.
    const auto numbered = callFailing(ApiClient::request("GET", QStringLiteral("/api/numbered")));
    EXPECT_EQ(numbered.error(), QStringLiteral("7"));
    EXPECT_EQ(numbered.message(), QStringLiteral("Request failed (400)."));

    // The same 304 is a failure without the revalidation headers and passes once both are set.
    EXPECT_EQ(callFailing(ApiClient::request("GET", QStringLiteral("/api/media"))).status(), 304);
    auto revalidate = ApiClient::request("GET", QStringLiteral("/api/media"));
    revalidate.headers.set("X-DADAV-Media-Cache", "revalidate-v1");
    revalidate.headers.set("If-None-Match", "\"v1\"");
    EXPECT_NO_THROW((void)runTask(ApiCall::json(client, revalidate)));
}

TEST(ApiCall, TransportFailuresAreNetworkErrors) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    // Has to be read before close(), since a server that is not listening reports port 0.
    // Listening on port 0 made the system pick a free one.
    const quint16 port = closed.serverPort();
    closed.close(); // nothing listens there now
    // The empty session source also shows that a client works without one.
    ApiClient client(QStringLiteral("http://127.0.0.1:%1").arg(port), {});
    try {
        (void)runTask(ApiCall::json(client, ApiClient::request("GET", QStringLiteral("/api/x"))));
        ADD_FAILURE() << "no failure";
    } catch (const ApiException& e) {
        // Status 0 tells a transport failure from an HTTP status; with no answer there is no body
        // either.
        EXPECT_EQ(e.status(), 0);
        EXPECT_EQ(e.error(), QStringLiteral("network"));
        EXPECT_FALSE(e.message().isEmpty());
        EXPECT_FALSE(e.body().has_value());
    }
}

} // namespace
} // namespace dadav
