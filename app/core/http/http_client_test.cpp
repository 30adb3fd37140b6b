// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/http/http_client.h"

#include "core/http/http_errors.h"
#include "core/http/http_stream.h"
#include "testing/run_task.h"
#include "testing/scripted_http_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <utility>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using dadav::test::runTask;
using dadav::test::ScriptedHttpServer;
using dadav::test::ScriptedResponse;

namespace dadav {
namespace {

// Runs a real HttpClient against a loopback server that gives scripted answers and records what
// reached it. A test scripts its paths under /base/, makes a client from `options()`, drives the
// call with runTask and then checks both the result and the recorded requests. The server belongs
// to the fixture, so it outlives the clients made in a test body.
class HttpClientTest : public ::testing::Test {
protected:
    HttpClientOptions options() {
        HttpClientOptions o;
        QUrl base = server.url();
        // With this base both "/items" and "in" land below it, as /base/items and /base/in; the
        // leading slash does not lead back to the host's root.
        base.setPath(QStringLiteral("/base/"));
        o.baseUrl = base;
        o.defaultHeaders.set("Accept", "application/json");
        return o;
    }

    ScriptedHttpServer server;
};

TEST_F(HttpClientTest, ResolvesAgainstTheBaseAndSendsHeadersAndQueryExactly) {
    server.on("GET", QStringLiteral("/base/items"), ScriptedResponse::json(200, R"({"ok":true})"));
    HttpClient client(options());
    // The query holds characters that a second encoding or decoding would change. Were %26 decoded
    // to a plain &, the value `a&b` would split into two parameters.
    HttpRequest request = HttpRequest::get(QUrl(QStringLiteral("/items?select=*,a(b)&name=eq.a%26b")));
    request.headers.set("X-One", "1");
    request.headers.set("accept", "text/plain"); // replaces the default of the same name

    const Json answer = runTask(client.sendForJson(std::move(request)));

    EXPECT_EQ(answer, Json::parse(R"({"ok":true})"));
    const auto& r = server.last();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, QStringLiteral("/base/items"));
    EXPECT_EQ(r.query, QStringLiteral("select=*,a(b)&name=eq.a%26b"));
    EXPECT_EQ(r.header("X-One"), "1");
    EXPECT_EQ(r.header("Accept"), "text/plain");
    EXPECT_TRUE(r.body.isEmpty());
}

TEST_F(HttpClientTest, WritesJsonRawAndMultipartBodies) {
    server.on("POST", QStringLiteral("/base/in"), ScriptedResponse::json(201, "{}"));
    server.on("PUT", QStringLiteral("/base/in"), ScriptedResponse::json(200, "{}"));
    HttpClient client(options());

    runTask(client.send(HttpRequest::post(QUrl(QStringLiteral("in")), Json{{"b", 2}, {"a", 1}})));
    EXPECT_EQ(server.last().header("Content-Type"), "application/json");
    // The keys keep the order they were written in, b before a; they are not sorted.
    EXPECT_EQ(server.last().body, R"({"b":2,"a":1})");

    // `post` sets the method along with the body, so the method is replaced afterwards to send the
    // same kind of body with PUT.
    HttpRequest raw = HttpRequest::post(QUrl(QStringLiteral("in")), RawBody{"\x89PNG", "image/png"});
    raw.method = "PUT";
    runTask(client.send(std::move(raw)));
    EXPECT_EQ(server.last().method, "PUT");
    EXPECT_EQ(server.last().header("Content-Type"), "image/png");
    // The first byte is outside ASCII, so a body passed through a text conversion would not
    // compare equal here.
    EXPECT_EQ(server.last().body, "\x89PNG");

    // The first part has neither a type nor a file name, the second has both, which covers a plain
    // field and a file.
    MultipartBody multi{{{"note", "hello", {}, {}}, {"file", "BYTES", "text/plain", "a.txt"}}};
    HttpRequest form = HttpRequest::post(QUrl(QStringLiteral("in")), multi);
    // A type set by the caller cannot stand, because the header must name the boundary that the
    // client writes between the parts.
    form.headers.set("Content-Type", "application/json"); // the client writes its own
    runTask(client.send(std::move(form)));
    const auto& r = server.last();
    EXPECT_TRUE(r.header("Content-Type").startsWith("multipart/form-data; boundary="));
    // The blank line straight after the disposition shows that a part without a type or file name
    // gets no further headers.
    EXPECT_TRUE(r.body.contains("Content-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n"));
    EXPECT_TRUE(r.body.contains("form-data; name=\"file\"; filename=\"a.txt\""));
    EXPECT_TRUE(r.body.contains("BYTES"));
}

TEST_F(HttpClientTest, InterceptorsRunInOrderAndOptionsAreNeverSent) {
    server.on("GET", QStringLiteral("/base/x"), ScriptedResponse::json(404, R"({"error":"nope"})"));
    HttpClientOptions o = options();
    // Accepts any status, so the 404 comes back as a response and can be checked below instead of
    // being thrown.
    o.acceptStatus = [](int) { return true; };
    HttpClient client(o);
    QStringList trace;
    client.addInterceptor(
        {[&](HttpRequest& r) {
             trace << QStringLiteral("req1");
             r.headers.set("Authorization", "Bearer from-caller");
             // Request options are readable by the steps and stay local; a value reaches the
             // server just when a step copies it into a header, as here.
             r.headers.set("X-Member",
                           r.options.value(QStringLiteral("dadav.expectedUserId")).toString().toUtf8());
         },
         [&](const HttpRequest&, HttpResponse& resp) {
             trace << QStringLiteral("resp1 %1").arg(resp.status);
         }});
    client.addInterceptor({[&](HttpRequest& r) {
                               trace << QStringLiteral("req2");
                               // Removes what the first step set, under a differently cased name.
                               // This works only if the steps run in the order they were added.
                               r.headers.remove("authorization");
                           },
                           [&](const HttpRequest&, HttpResponse&) { trace << QStringLiteral("resp2"); }});

    HttpRequest request = HttpRequest::get(QUrl(QStringLiteral("/x")));
    request.options.insert(QStringLiteral("dadav.expectedUserId"), QStringLiteral("u-1"));
    const HttpResponse response = runTask(client.send(std::move(request)));

    EXPECT_EQ(response.status, 404);
    // Response steps run in the order of adding too, not in reverse as nested wrappers would.
    EXPECT_EQ(trace, (QStringList{QStringLiteral("req1"), QStringLiteral("req2"), QStringLiteral("resp1 404"),
                                  QStringLiteral("resp2")}));
    const auto& r = server.last();
    EXPECT_FALSE(r.hasHeader("Authorization"));
    EXPECT_EQ(r.header("X-Member"), "u-1");
    // The option's key contains "dadav", so an option leaking out as a header would show in its
    // name.
    for (const auto& [name, value] : r.headers)
        EXPECT_FALSE(name.contains("dadav")) << name.constData();
    EXPECT_TRUE(r.query.isEmpty());
}

TEST_F(HttpClientTest, AThrowingRequestStepSendsNothing) {
    HttpClient client(options());
    // Not an HttpException on purpose: what a step throws reaches the caller with its own type,
    // not wrapped in one of the client's.
    client.addInterceptor({[](HttpRequest&) { throw std::runtime_error("refused by guard"); }, {}});
    EXPECT_THROW(runTask(client.send(HttpRequest::get(QUrl(QStringLiteral("/x"))))), std::runtime_error);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(HttpClientTest, AStatusOutsideTheAcceptedOnesThrowsWithStatusAndBody) {
    server.on("GET", QStringLiteral("/base/missing"), ScriptedResponse::json(404, R"({"message":"gone"})"));
    HttpClient client(options());
    try {
        runTask(client.send(HttpRequest::get(QUrl(QStringLiteral("/missing")))));
        FAIL() << "no exception";
    } catch (const HttpStatusException& e) {
        EXPECT_EQ(e.status(), 404);
        // The body is read in full even for a refused status, so callers can get the backend's
        // message from the exception.
        EXPECT_EQ(e.body(), R"({"message":"gone"})");
        // The exception holds the resolved address, not the "/missing" the request was made with.
        EXPECT_EQ(e.url().path(), QStringLiteral("/base/missing"));
    }
}

TEST_F(HttpClientTest, RedirectsFollowByDefaultAndStopWhenTheRequestSaysSo) {
    // The Location is resolved against the address that was asked, not put under the client's base
    // again: /base/b stays /base/b.
    server.on("GET", QStringLiteral("/base/a"), ScriptedResponse{302, {{"Location", "/base/b"}}, {}});
    server.on("GET", QStringLiteral("/base/b"), ScriptedResponse::text(200, "landed"));
    HttpClient client(options());

    const HttpResponse followed = runTask(client.send(HttpRequest::get(QUrl(QStringLiteral("/a")))));
    EXPECT_EQ(followed.body, "landed");
    // The response names the address that answered last, which differs from the requested one
    // after a redirect.
    EXPECT_EQ(followed.url.path(), QStringLiteral("/base/b"));

    // The followed redirect left its requests recorded; without clearing them the count at the end
    // would not be 1.
    server.clearRequests();
    HttpRequest manual = HttpRequest::get(QUrl(QStringLiteral("/a")));
    manual.redirects = RedirectPolicy::DoNotFollow;
    try {
        runTask(client.send(std::move(manual)));
        FAIL() << "no exception";
    } catch (const HttpStatusException& e) {
        // Unfollowed, the 302 is an answer like any other, and the default rule accepts only 200
        // to 299, so it is thrown as a refusal.
        EXPECT_EQ(e.status(), 302);
    }
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(HttpClientTest, TransportFailuresAreSocketErrors) {
    server.on("GET", QStringLiteral("/base/drop"), ScriptedResponse{.dropConnection = true});
    HttpClient client(options());
    EXPECT_THROW(runTask(client.send(HttpRequest::get(QUrl(QStringLiteral("/drop"))))), HttpSocketException);

    QTcpServer closed;
    // Port 0 lets the system choose a free port. Closing the server again leaves an address where
    // nothing listens, so the connection is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    QUrl nowhere = server.url();
    nowhere.setPort(closed.serverPort());
    closed.close();
    try {
        runTask(client.send(HttpRequest::get(nowhere)));
        FAIL() << "no exception";
    } catch (const HttpSocketException& e) {
        EXPECT_EQ(e.networkError(), int(QNetworkReply::ConnectionRefusedError));
    }
}

// The transport sends a request again when its connection closes before any answer. That is
// harmless for an idempotent method and may apply anything else twice: those fail instead, once.
TEST_F(HttpClientTest, ALostAnswerIsSentAgainOnlyForIdempotentMethods) {
    struct Case {
        const char* name;
        QByteArray method;
        HttpBody body;
        bool idempotent;
    };
    // The methods that may be repeated differ in their bodies (none, raw), and so do the others
    // (JSON, none, multipart), so that the method and not the body is seen to decide.
    const Case cases[] = {
        {"POST with JSON", "POST", Json{{"amount", 3}}, false},
        {"POST without a body", "POST", {}, false},
        {"PATCH", "PATCH", Json{{"status", "active"}}, false},
        {"POST multipart", "POST", MultipartBody{{{"file", "BYTES", "text/plain", "a.txt"}}}, false},
        {"GET", "GET", {}, true},
        {"PUT", "PUT", RawBody{"PNG", "image/png"}, true},
        {"DELETE", "DELETE", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A client of its own: the transport stops sending again once a connection has failed a few times.
        HttpClient client(options());
        server.clearRequests();
        server.on(c.method, QStringLiteral("/base/act"), ScriptedResponse::json(200, R"({"ok":true})"));
        // The next request is recorded but its connection closes without an answer; a repeat would
        // get the 200 scripted above.
        server.loseNextAnswer(c.method, QStringLiteral("/base/act"));
        HttpRequest request = HttpRequest::post(QUrl(QStringLiteral("/act")), c.body);
        request.method = c.method;
        if (c.idempotent) {
            EXPECT_EQ(runTask(client.send(std::move(request))).status, 200);
            // Two records: the request whose answer was lost, and its repeat.
            EXPECT_EQ(server.requests().size(), 2);
        } else {
            try {
                runTask(client.send(std::move(request)));
                ADD_FAILURE() << "answered";
            } catch (const HttpSocketException& e) {
                EXPECT_EQ(e.networkError(), int(QNetworkReply::RemoteHostClosedError));
            }
            // Stops the test on a wrong count, since the first and last entries are read next and
            // an empty list has neither.
            ASSERT_EQ(server.requests().size(), 1);
        }
        // A repeat must carry the same body as the first try. With a single record this compares
        // it with itself.
        EXPECT_EQ(server.requests().first().body, server.requests().last().body);
    }
    // The body that cannot be sent twice still arrives whole.
    HttpClient client(options());
    server.clearRequests();
    server.on("POST", QStringLiteral("/base/act"), ScriptedResponse::json(200, R"({"ok":true})"));
    runTask(client.send(HttpRequest::post(QUrl(QStringLiteral("/act")), Json{{"amount", 3}})));
    EXPECT_EQ(server.last().body, R"({"amount":3})");
    // The length is still announced: {"amount":3} is 12 bytes.
    EXPECT_EQ(server.last().header("Content-Length"), "12");
}

TEST_F(HttpClientTest, TheFailureStepSeesExchangesWithoutAnAnswerButNotRefusals) {
    server.on("GET", QStringLiteral("/base/drop"), ScriptedResponse{.dropConnection = true});
    server.on("GET", QStringLiteral("/base/refused"), ScriptedResponse::json(503, R"({"message":"busy"})"));
    HttpClient client(options());
    QStringList failures;
    int answers = 0;
    bool refuseNext = false;
    client.addInterceptor({.onRequest =
                               [&](HttpRequest&) {
                                   // Reads the flag and clears it in one step, so one armed
                                   // request is refused and the following ones go out.
                                   if (std::exchange(refuseNext, false))
                                       throw HttpSocketException(1, QStringLiteral("refused before sending"));
                               },
                           .onResponse = [&](const HttpRequest&, HttpResponse&) { ++answers; },
                           .onFailure =
                               [&](const HttpRequest& request, const HttpException& failure) {
                                   // The pointer form of the cast gives null for another kind of
                                   // failure instead of throwing, so the result serves as a yes or
                                   // no.
                                   const bool socket = dynamic_cast<const HttpSocketException*>(&failure);
                                   // The failure step sees the address as the request gave it,
                                   // which is why the expected list says /drop and not /base/drop.
                                   failures << request.url.path() + (socket ? u" socket"_s : u" other"_s);
                               }});

    EXPECT_THROW(runTask(client.send(HttpRequest::get(QUrl(QStringLiteral("/drop"))))), HttpSocketException);
    EXPECT_THROW(runTask(client.send(HttpRequest::get(QUrl(QStringLiteral("/refused"))))),
                 HttpStatusException);
    refuseNext = true;
    // No answer is scripted for this path and none is needed: the request step throws before
    // anything is sent, and the failure step is still told.
    EXPECT_THROW(runTask(client.send(HttpRequest::get(QUrl(QStringLiteral("/items"))))), HttpSocketException);
    EXPECT_THROW(runTask(client.openStream(HttpRequest::get(QUrl(QStringLiteral("/drop"))))),
                 HttpSocketException);

    // The refusal is an answer: it reached the answer step and not the failure step.
    EXPECT_EQ(failures, (QStringList{u"/drop socket"_s, u"/items socket"_s, u"/drop socket"_s}));
    // Of the four calls just the 503 brought an answer; two connections were dropped and one
    // request never left.
    EXPECT_EQ(answers, 1);
}

TEST_F(HttpClientTest, SilenceBeyondTheReceiveTimeOutFails) {
    server.on("GET", QStringLiteral("/base/slow"), ScriptedResponse{200, {}, "late", 3s});
    HttpClient client(options());
    HttpRequest request = HttpRequest::get(QUrl(QStringLiteral("/slow")));
    // Overrides the client's 120 s for this request. The server stays silent for 3 s, far beyond
    // the 100 ms allowed.
    request.receiveTimeout = 100ms;
    try {
        runTask(client.send(std::move(request)));
        FAIL() << "no exception";
    } catch (const HttpTimeoutException& e) {
        // The request had already been written when the silence began, so the connect phase was
        // over.
        EXPECT_EQ(e.phase(), HttpTimeoutException::Phase::Receive);
    }
}

TEST_F(HttpClientTest, CancellationStopsARunningRequestWithItsReason) {
    server.on("GET", QStringLiteral("/base/slow"), ScriptedResponse{200, {}, "late", 3s});
    HttpClient client(options());
    HttpRequest request = HttpRequest::get(QUrl(QStringLiteral("/slow")));
    // Copied out before the request is moved into the client; cancelling the copy stops the
    // running request.
    CancelToken token = request.cancel;
    QTimer::singleShot(50ms, [token]() mutable { token.cancel(QStringLiteral("screen closed")); });
    try {
        runTask(client.send(std::move(request)));
        FAIL() << "no exception";
    } catch (const HttpCancelledException& e) {
        EXPECT_EQ(e.reason(), QStringLiteral("screen closed"));
    }

    server.clearRequests();
    HttpRequest early = HttpRequest::get(QUrl(QStringLiteral("/slow")));
    early.cancel.cancel(QStringLiteral("before"));
    EXPECT_THROW(runTask(client.send(std::move(early))), HttpCancelledException);
    // A token cancelled beforehand fails the call without contacting the server. The log was
    // cleared above because the first request did reach it.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(HttpClientTest, StreamsHandOutTheBodyInChunksAndRefusalsCarryTheirBody) {
    const QByteArray big(300000, 'k');
    server.on("GET", QStringLiteral("/base/big"), ScriptedResponse::text(200, big));
    server.on("GET", QStringLiteral("/base/bad"), ScriptedResponse::json(500, R"({"error":"x"})"));
    HttpClient client(options());

    auto stream = runTask(client.openStream(HttpRequest::get(QUrl(QStringLiteral("/big")))));
    EXPECT_EQ(stream->head().status, 200);
    // The header is found by its lower-case name: lookups ignore case.
    EXPECT_EQ(stream->head().headers.value("content-type"), "text/plain");
    EXPECT_EQ(runTask(stream->readRest()), big);
    // Past its end a stream gives an empty optional, also after `readRest` took everything; it
    // neither waits nor throws.
    EXPECT_EQ(runTask(stream->nextChunk()), std::nullopt);

    try {
        runTask(client.openStream(HttpRequest::get(QUrl(QStringLiteral("/bad")))));
        FAIL() << "no exception";
    } catch (const HttpStatusException& e) {
        EXPECT_EQ(e.status(), 500);
        // A refused status leaves the caller without a stream to read, so the exception has to
        // bring the body along.
        EXPECT_EQ(e.body(), R"({"error":"x"})");
    }
}

// A loopback server that answers every request with a body of `total` bytes and no announced
// length, written as the client takes it, and counts what it wrote before the client hung up.
class EndlessBodyServer {
public:
    explicit EndlessBodyServer(qint64 total)
        : m_total(total) {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                (void)socket->readAll();
                // A request may arrive in several pieces, each with its own signal. The flag is
                // not reset, so one server object gives one answer and a second exchange needs a
                // new object.
                if (m_answering)
                    return;
                m_answering = true;
                // Without a Content-Length the end of the body is the closing of the connection,
                // so the client cannot tell the size in advance.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                              "Connection: close\r\n\r\n");
                feed(socket);
            });
            // Whenever the socket has passed some bytes on, the next ones are fed in; the client's
            // reading thus sets the pace.
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { feed(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
        (void)m_server.listen(QHostAddress::LocalHost, 0);
    }

    [[nodiscard]] QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/body").arg(m_server.serverPort()));
    }
    // Counts bytes handed to the socket, including those still buffered, so it can run ahead of
    // what the client has read.
    [[nodiscard]] qint64 written() const { return m_written; }

private:
    // Tops up the socket's buffer to about 256 KiB and returns: after the headers four chunks of
    // 64 KiB go in, then the loop waits for the next bytesWritten. Without that bound the whole
    // body would be queued at once, and the count would say nothing about where the client
    // stopped.
    void feed(QTcpSocket* socket) {
        static const QByteArray chunk(64 * 1024, 'x');
        while (m_written < m_total && socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() < 4 * chunk.size()) {
            m_written += socket->write(chunk);
        }
        // Closes once the buffer has drained too; the end of the connection is what tells the
        // client that the body is complete.
        if (m_written >= m_total && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    }

    QTcpServer m_server;
    qint64 m_total;
    qint64 m_written = 0;
    bool m_answering = false;
};

TEST_F(HttpClientTest, AnAnswerPastItsCapIsStoppedWhereItPassesIt) {
    constexpr qint64 kCap = 1024 * 1024;
    // Announced: refused before the body is read; within the cap it passes.
    const QByteArray twoMiB(2 * kCap, 'a');
    server.on("GET", QStringLiteral("/base/announced"), ScriptedResponse::text(200, twoMiB));
    HttpClient client(options());
    HttpRequest announced = HttpRequest::get(QUrl(QStringLiteral("/announced")));
    announced.maxAnswerBytes = kCap;
    try {
        runTask(client.send(std::move(announced)));
        FAIL() << "no exception";
    } catch (const HttpAnswerTooLargeException& e) {
        // The exception carries the cap that applied, here the request's 1 MiB and not the
        // client's default of 32 MiB.
        EXPECT_EQ(e.limit(), kCap);
    }
    HttpRequest roomy = HttpRequest::get(QUrl(QStringLiteral("/announced")));
    // Exactly the body's length: a body may reach its cap, and just passing it fails.
    roomy.maxAnswerBytes = 2 * kCap;
    EXPECT_EQ(runTask(client.send(std::move(roomy))).body, twoMiB);

    // Not announced: the transfer ends at the cap, far short of the body's end, for whole answers
    // (the request's cap) and streams (the client's) alike.
    constexpr qint64 kBody = 256 * kCap;
    EndlessBodyServer endless(kBody);
    HttpRequest whole = HttpRequest::get(endless.url());
    whole.maxAnswerBytes = kCap;
    EXPECT_THROW(runTask(client.send(std::move(whole))), HttpAnswerTooLargeException);
    // An eighth of 256 MiB is 32 MiB, which leaves ample room for data buffered on the way past
    // the 1 MiB cap. It is also the client's default cap, so a transfer that ignored the request's
    // own cap would run too far to pass.
    EXPECT_LT(endless.written(), kBody / 8);

    // A fresh server, since the first one has given its single answer and its count is used up.
    EndlessBodyServer streamed(kBody);
    HttpClientOptions capped = options();
    // Set on the client this time; the request below names no cap of its own and so falls under
    // this one.
    capped.maxAnswerBytes = kCap;
    HttpClient cappedClient(capped);
    // Where the cap is passed before the head is taken (a busy machine), the open is what fails.
    const auto openAndRead = [&]() -> QCoro::Task<void> {
        // The coroutine's frame owns the stream, so it is released when the read throws. The
        // lambda is kept in a named variable because its captures are used after the coroutine has
        // been suspended.
        auto stream = co_await cappedClient.openStream(HttpRequest::get(streamed.url()));
        (void)co_await stream->readRest();
    };
    EXPECT_THROW(runTask(openAndRead()), HttpAnswerTooLargeException);
    EXPECT_LT(streamed.written(), kBody / 8);
}

} // namespace
} // namespace dadav
