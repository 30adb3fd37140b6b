// SPDX-License-Identifier: GPL-3.0-or-later
// A running local backend (scripts/devstack up) against a member who attacks another member's rows
// and against requests built to break it: each is refused as the hosted service would refuse it,
// and the server keeps answering.
#include "core/json/json_rows.h"
#include "devstack/hostile_devstack_fixture.h"

#include <nlohmann/json.hpp>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using dadav::dumpJson;
using dadav::Json;
using dadav::parseJson;
using dadav::test::processEventsUntil;
using dadav::test::hostile::Answer;
using dadav::test::hostile::HostileDevstackTest;
using dadav::test::hostile::Member;

namespace {

using namespace std::chrono_literals;

// Both members get rows of the same kinds, so an attempt can join one of B's own rows to one of
// A's, and B can try to move a row that B may otherwise change. After the refusals the test checks
// what B can read and that A's own write still works.
TEST_F(HostileDevstackTest, NoMemberCanPointARowAtAnotherMembersRow) {
    const Member a = signIn();
    const Member b = signIn();
    const Json aKnife = insert(a, "knives", Json{{"brand", "Chris Reeve"}, {"model", "Sebenza 31"}});
    const Json aLabel = insert(a, "labels", Json{{"name", "Grails"}});
    const Json aList = insert(a, "wishlists", Json{{"name", "Next"}});
    const Json aVault = insert(a, "sub_vaults", Json{{"name", "Safe"}});
    // This link has to exist before the attempts: B later posts the same pair, which would collide
    // with its unique key if that key were checked before row security.
    insert(a, "knife_labels", Json{{"knife_id", aKnife["id"]}, {"label_id", aLabel["id"]}});
    // The token is built from the item's new id, so a second run against the same database does
    // not collide with the shares of the first.
    insert(a, "knife_shares",
           Json{{"token", "share-" + aKnife["id"].get<std::string>()}, {"knife_id", aKnife["id"]}});

    const Json bKnife = insert(b, "knives", Json{{"brand", "Spyderco"}, {"model", "Para 3"}});
    const Json bLabel = insert(b, "labels", Json{{"name", "Users"}});
    const Json bList = insert(b, "wishlists", Json{{"name", "Mine"}});
    const Json bPhoto =
        insert(b, "knife_photos", Json{{"knife_id", bKnife["id"]}, {"storage_path", "p.jpg"}});
    // B's link is the row that a later PATCH tries to move. It is found through its knife_id,
    // which is why the filter below is built from B's item and not from an id of the link.
    insert(b, "knife_labels", Json{{"knife_id", bKnife["id"]}, {"label_id", bLabel["id"]}});
    const Json bWish = insert(b, "wishlist_items", Json{{"list_id", bList["id"]}, {"brand", "Benchmade"}});
    const std::string bKnifeFilter = "knife_id=eq." + bKnife["id"].get<std::string>();

    // One write sent with B's token. The text in `what` goes into the failure message, since the
    // loop reports the same line for each attempt.
    struct Attempt {
        const char* what;
        QByteArray method;
        QString path;
        Json body;
    };
    const std::string bId = bKnife["id"].get<std::string>();
    // The first eight insert rows that name something of A's; the last four change rows that B
    // owns. For those four the filter finds B's own row, so a refusal has to come from a check of
    // the new values and not from the row being hidden. A new table that refers to another
    // member's rows needs an entry of both kinds.
    const Attempt attempts[] = {
        {"a share of A's item", "POST", QStringLiteral("/rest/v1/knife_shares"),
         Json{{"token", "b-forever"}, {"knife_id", aKnife["id"]}}},
        {"a photo on A's item", "POST", QStringLiteral("/rest/v1/knife_photos"),
         Json{{"knife_id", aKnife["id"]}, {"storage_path", "x.jpg"}}},
        {"a link of A's item and label (A holds that link)", "POST", QStringLiteral("/rest/v1/knife_labels"),
         Json{{"knife_id", aKnife["id"]}, {"label_id", aLabel["id"]}}},
        {"a link of B's item to A's label", "POST", QStringLiteral("/rest/v1/knife_labels"),
         Json{{"knife_id", bKnife["id"]}, {"label_id", aLabel["id"]}}},
        {"a wish on A's list", "POST", QStringLiteral("/rest/v1/wishlist_items"),
         Json{{"list_id", aList["id"]}, {"brand", "x"}}},
        {"a loan of A's item", "POST", QStringLiteral("/rest/v1/loans"), Json{{"knife_id", aKnife["id"]}}},
        {"a loan of B's item that names A as its borrower", "POST", QStringLiteral("/rest/v1/loans"),
         Json{{"knife_id", bKnife["id"]}, {"borrower_user_id", a.id}, {"state", "pending"}}},
        {"a reminder on A's item", "POST", QStringLiteral("/rest/v1/maintenance_reminders"),
         Json{{"knife_id", aKnife["id"]}, {"next_due", "2030-01-01"}}},
        {"B's photo moved onto A's item", "PATCH",
         QStringLiteral("/rest/v1/knife_photos?id=eq.") +
             QString::fromStdString(bPhoto["id"].get<std::string>()),
         Json{{"knife_id", aKnife["id"]}}},
        {"B's link moved onto A's link", "PATCH",
         QStringLiteral("/rest/v1/knife_labels?") + QString::fromStdString(bKnifeFilter),
         Json{{"knife_id", aKnife["id"]}, {"label_id", aLabel["id"]}}},
        {"B's wish moved onto A's list", "PATCH",
         QStringLiteral("/rest/v1/wishlist_items?id=eq.") +
             QString::fromStdString(bWish["id"].get<std::string>()),
         Json{{"list_id", aList["id"]}}},
        {"B's item moved into A's sub-vault", "PATCH",
         QStringLiteral("/rest/v1/knives?id=eq.") + QString::fromStdString(bId),
         Json{{"sub_vault_id", aVault["id"]}}},
    };
    for (const Attempt& attempt : attempts) {
        const Answer answer = call(attempt.method, attempt.path, attempt.body, b.token);
        // Row security's own answer, never a unique-key answer that tells B the row exists.
        EXPECT_EQ(answer.code(), "42501") << attempt.what << ": " << answer.body.toStdString();
        // 403 goes with 42501, PostgreSQL's code for insufficient privilege. A 409 here would mean
        // that a key conflict was reported first.
        EXPECT_EQ(answer.status, 403) << attempt.what;
    }

    // The same filter serves B's read, which must find nothing, and A's write, which must find the
    // row.
    const QString aKnifeFilter =
        QStringLiteral("id=eq.") + QString::fromStdString(aKnife["id"].get<std::string>());
    EXPECT_EQ(parseJson(call("GET", QStringLiteral("/rest/v1/knives?") + aKnifeFilter, Json(), b.token).body),
              Json::array());
    // No share link B chose opens A's item, for B or for anyone with the public key.
    EXPECT_EQ(parseJson(call("POST", QStringLiteral("/rest/v1/rpc/get_shared_knife"),
                             Json{{"p_token", "b-forever"}})
                            .body),
              Json::array());
    // A's own writes still pass the rule.
    const Answer own = call("PATCH", QStringLiteral("/rest/v1/knives?") + aKnifeFilter,
                            Json{{"sub_vault_id", aVault["id"]}}, a.token);
    // The update asks for no representation, so success is 204 without a body. It sets the same
    // sub-vault that B was refused above, which shows that the rule looks at who owns the vault
    // and does not block the column.
    EXPECT_EQ(own.status, 204) << own.body.toStdString();
}

// Decoded, the first cast reads "boolean or true". Pasted into a query it would turn the stored
// false into true, so the request has to be refused as a whole. The second request shows that a
// plain type name still works after that check.
TEST_F(HostileDevstackTest, ASelectCastIsATypeNameNotSql) {
    const Member a = signIn();
    insert(a, "knives", Json{{"brand", "Spyderco"}, {"is_favorite", false}});
    const Answer injected = call(
        "GET", QStringLiteral("/rest/v1/knives?select=id,is_favorite::boolean%20or%20true"), Json(), a.token);
    EXPECT_EQ(injected.status, 400) << injected.body.toStdString();
    const Answer cast =
        call("GET", QStringLiteral("/rest/v1/knives?select=id,is_favorite::text"), Json(), a.token);
    ASSERT_EQ(cast.status, 200) << cast.body.toStdString();
    // The comparison is with the string "false": an uncast column would come back as the JSON
    // boolean false and fail here. at() throws if the row or the member is absent, which also
    // fails the test.
    EXPECT_EQ(parseJson(cast.body).at(0).at("is_favorite"), "false");
}

// Sends requests with extreme ranges, nesting, sizes and names, one after another on the same
// backend. Each must get its own error status with a body, and the health check at the end shows
// that none of them took the server down.
TEST_F(HostileDevstackTest, HostileRequestsGetAnAnswerAndTheServerGoesOn) {
    const Member a = signIn();
    const QString knives = QStringLiteral("/rest/v1/knives?select=id");
    // Holds an answer already received, not a request to send: the requests run while the array
    // below is being initialised, in the order of its entries, and the loop after it just
    // compares.
    struct Case {
        const char* what;
        Answer answer;
        int status;
    };
    // Each round wraps the filter once more: or(id.eq.1), then or(or(id.eq.1)), and so on for 3000
    // rounds. A parser that recurses without a bound would use a stack frame or more for each
    // level.
    QString deepOr = QStringLiteral("id.eq.1");
    for (int i = 0; i < 3000; ++i)
        deepOr = QStringLiteral("or(") + deepOr + u')';
    // This is 200,000 bytes, far less than the 9 MiB body in the table, so the expected answer is
    // 400 for its depth and not 413 for its size.
    const QByteArray deepBody = QByteArray(100000, '[') + QByteArray(100000, ']');
    // 9223372036854775807 is the largest signed 64-bit value, so counting the rows from 0 to it
    // inclusive would overflow by one; 99999999999999999999 does not fit in 64 bits at all; 5-2
    // ends before it starts. The signed address asks for 315,360,000 seconds. The object name has
    // 304 characters with its extension, past the 255 bytes that common file systems allow. Bodies
    // that are not meant to be parsed go through raw, which takes bytes as they are.
    const Case cases[] = {
        {"a range to the end of 64 bits",
         call("GET", knives, Json(), a.token, {{"Range", "0-9223372036854775807"}}), 416},
        {"a range past 64 bits", call("GET", knives, Json(), a.token, {{"Range", "0-99999999999999999999"}}),
         416},
        {"a backwards range", call("GET", knives, Json(), a.token, {{"Range", "5-2"}}), 416},
        {"or nested 3000 deep",
         call("GET", knives + QStringLiteral("&or=(") + deepOr + u')', Json(), a.token), 400},
        {"a body nested 100000 deep",
         raw("POST", QStringLiteral("/rest/v1/knives"), deepBody,
             {{"apikey", m_anonKey}, {"Authorization", "Bearer " + a.token}}),
         400},
        {"a body past the size limit",
         raw("POST", QStringLiteral("/rest/v1/knives"), QByteArray(9 * 1024 * 1024, ' '),
             {{"apikey", m_anonKey}, {"Authorization", "Bearer " + a.token}}),
         413},
        {"a signed address for ten years",
         call("POST",
              QStringLiteral("/storage/v1/object/sign/knife-covers/") + QString::fromStdString(a.id) +
                  QStringLiteral("/x.jpg"),
              Json{{"expiresIn", 10LL * 365 * 86400}}, a.token),
         400},
        {"an object name past the file-name limit",
         raw("POST",
             QStringLiteral("/storage/v1/object/knife-covers/") + QString::fromStdString(a.id) + u'/' +
                 QString(qsizetype(300), QChar(u'n')) + QStringLiteral(".jpg"),
             "bytes",
             {{"apikey", m_anonKey}, {"Authorization", "Bearer " + a.token}, {"Content-Type", "image/jpeg"}}),
         400},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.answer.status, c.status) << c.what << ": " << c.answer.body.left(300).toStdString();
        // A bare status is not enough: a client needs something to show, and an empty body would
        // also hide an answer that was cut off after its head.
        EXPECT_FALSE(c.answer.body.isEmpty()) << c.what << " answers with a message";
    }
    // Entry 7 is the object name past the limit, so the index depends on the order of the table:
    // add new cases after it, or change the index with them. The text shows that the name's length
    // was the reason for the 400.
    EXPECT_NE(cases[7].answer.body.indexOf("too long"), -1) << cases[7].answer.body.toStdString();
    EXPECT_TRUE(stillAnswers());
}

TEST_F(HostileDevstackTest, AnOversizedHeaderIsAnswered431) {
    // The request is written by hand to see the bytes of the answer itself. The bearer value is 1
    // MiB of one letter, so the head outgrows a sensible limit before its closing blank line
    // arrives.
    const QByteArray answer =
        exchange("GET /rest/v1/knives HTTP/1.1\r\nHost: x\r\napikey: " + m_anonKey +
                 "\r\nAuthorization: Bearer " + QByteArray(1024 * 1024, 'a') + "\r\n\r\n");
    // exchange returns nothing when it cannot connect, and an empty answer fails this check too.
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 431")) << answer.left(200).toStdString();
    EXPECT_TRUE(stillAnswers());
}

// Over a plain socket, in one write: the head and a large part of the body arrive in one read.
TEST_F(HostileDevstackTest, ABodyPastTheSizeLimitIsAnswered413WithAMessage) {
    // A real session, so that the body's size is what is wrong with the request and not the token.
    const Member a = signIn();
    // 9,437,184 spaces. The Content-Length below is taken from this array, so the head tells the
    // truth and the server can refuse the request from the header alone.
    const QByteArray body(9 * 1024 * 1024, ' ');
    const QByteArray answer = exchange(
        "POST /rest/v1/knives HTTP/1.1\r\nHost: x\r\napikey: " + m_anonKey + "\r\nAuthorization: Bearer " +
        a.token + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\n\r\n" + body);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 413")) << answer.left(200).toStdString();
    // The phrase stands in the answer's body, so finding it shows that more than the status line
    // came through. A server that closes while input is still unread can make TCP reset the
    // connection, and the client may then lose an answer already sent.
    EXPECT_NE(answer.indexOf("larger than"), -1) << answer.left(400).toStdString();
    EXPECT_TRUE(stillAnswers());
}

// `levels` lists inside one another.
QByteArray nestedLists(int levels) {
    // The innermost list is empty and counts as a level: nestedLists(2) is [[]]. Zero gives no
    // text at all, which is not valid JSON.
    return QByteArray(levels, '[') + QByteArray(levels, ']');
}

// A stored value nesting as deep as the body allows made every list around it too deep to read, for
// its owner and for everyone who copied it: a column value past the stored limit is refused at write,
// and one at the limit reads back inside a list and inside an embedded relation.
TEST_F(HostileDevstackTest, AStoredValueNestsNoDeeperThanTheAnswersAroundItCanBeRead) {
    // Builds values from the shared depth constants, so the test follows a change of the limits.
    // Values past the limit go out as raw text, while the one at the limit is built as Json and is
    // then read back through two different queries.
    const Member a = signIn();
    const Json item = insert(a, "knives", Json{{"brand", "Plain"}});
    const QList<QPair<QByteArray, QByteArray>> headers = {{"apikey", m_anonKey},
                                                          {"Authorization", "Bearer " + a.token}};
    // The shortest value that must be refused: one list more than a column may hold.
    const QByteArray tooDeep = nestedLists(dadav::kMaxStoredJsonDepth + 1);
    struct Refusal {
        const char* what;
        Answer answer;
    };
    // The depth is counted from the column's value, not from the body. The first body is exactly
    // kMaxJsonDepth levels deep, its outer object and kMaxJsonDepth - 1 lists, so it can be parsed
    // and is refused for the value alone. In the update, the object around "a" is the level that
    // goes past the limit, as its lists are just at it. The upsert takes the merge path and uses
    // another column, so the check cannot be tied to plain inserts or to one name.
    const Refusal refusals[] = {
        {"an insert nested as deep as a body may",
         raw("POST", QStringLiteral("/rest/v1/knives"),
             "{\"brand\":\"Deepshare\",\"specs\":" + nestedLists(dadav::kMaxJsonDepth - 1) + "}", headers)},
        {"an insert one level past the limit",
         raw("POST", QStringLiteral("/rest/v1/knives"),
             "[{\"brand\":\"Deepshare\",\"specs\":" + tooDeep + "}]", headers)},
        {"an update",
         raw("PATCH",
             QStringLiteral("/rest/v1/knives?id=eq.") + QString::fromStdString(item["id"].get<std::string>()),
             "{\"specs\":{\"a\":" + nestedLists(dadav::kMaxStoredJsonDepth) + "}}", headers)},
        {"an upsert",
         raw("POST", QStringLiteral("/rest/v1/knives"),
             "[{\"brand\":\"Deepshare\",\"notes\":" + tooDeep + "}]",
             headers + QList<QPair<QByteArray, QByteArray>>{{"Prefer", "resolution=merge-duplicates"}})},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.answer.status, 400) << r.answer.body.left(300).toStdString();
        // The code that PostgREST gives for a body it cannot accept, so clients handle this
        // refusal like other malformed bodies.
        EXPECT_EQ(r.answer.code(), "PGRST102");
        const Json error = parseJson(r.answer.body);
        // Presence is enough here: both members may be null, but a client that reads the usual
        // error shape must find them.
        EXPECT_TRUE(error.contains("details") && error.contains("hint")) << error.dump();
        const std::string message = error.value("message", "");
        // The number comes from the constant, so the message has to quote the limit that is really
        // in force.
        EXPECT_NE(message.find(std::to_string(dadav::kMaxStoredJsonDepth) + " levels"), std::string::npos)
            << message;
        // The message must name the column, as a row can hold several JSON values. Three of the
        // writes use specs and the upsert uses notes.
        EXPECT_TRUE(message.find("\"specs\"") != std::string::npos ||
                    message.find("\"notes\"") != std::string::npos)
            << message;
    }

    // The vault gives the second read below a relation through which to embed the item.
    const Json vault = insert(a, "sub_vaults", Json{{"name", "Deep"}});
    Json specs = Json::array();
    // Starts at one level, the empty list, and ends at kMaxStoredJsonDepth - 1; the object added
    // after the loop is the last level. With a limit of 4, the loop runs for 2 and 3 and gives
    // [[[]]], and the object makes it 4. Json::array is spelled out because braces around a single
    // Json may copy it instead of wrapping it.
    for (int level = 2; level < dadav::kMaxStoredJsonDepth; ++level)
        specs = Json::array({specs});
    specs = Json{{"a", specs}};
    // Together the two assertions pin the depth to exactly the limit. If the loop were off by one,
    // the insert could still pass and the boundary would go untested.
    ASSERT_FALSE(dadav::json::nestsDeeperThan(specs, dadav::kMaxStoredJsonDepth));
    ASSERT_TRUE(dadav::json::nestsDeeperThan(specs, dadav::kMaxStoredJsonDepth - 1));
    const Json deep =
        insert(a, "knives", Json{{"brand", "Deepshare"}, {"sub_vault_id", vault["id"]}, {"specs", specs}});
    // The insert's own answer already carries the value back inside a row object.
    EXPECT_EQ(deep["specs"], specs);
    // The plain list puts two levels around the value, the array and the row. The embedded read
    // puts four around it: the array, the vault, its knives array and the knife. A reader's limit
    // must leave room for both on top of the stored one.
    for (const QString& path : {QStringLiteral("/rest/v1/knives?select=id,specs&order=created_at"),
                                QStringLiteral("/rest/v1/sub_vaults?select=id,knives(id,specs)")}) {
        SCOPED_TRACE(path.toStdString());
        const Answer list = call("GET", path, Json(), a.token);
        ASSERT_EQ(list.status, 200) << list.body.left(300).toStdString();
        std::vector<dadav::SkippedJsonRow> skipped;
        const std::string text = list.body.toStdString();
        const Json rows = dadav::parseJsonRows(std::string_view(text), skipped);
        // Rows that could not be read are reported here instead of failing the parse, so without
        // this check an answer with a lost row could pass for a good one.
        EXPECT_TRUE(skipped.empty());
        // Looks for the value's text anywhere in the rows, which lets one check serve both answer
        // shapes. It works because the same library writes both sides in the same compact form.
        EXPECT_NE(rows.dump().find(specs.dump()), std::string::npos) << "the stored value reads back whole";
    }
}

// Objects of many keys were parsed in time quadratic in their count, and the single-threaded server
// held every other client while it parsed: four bodies of 40,000 keys each are sent whole first, and
// a health check sent after them must still be answered within the wait every request here gets.
TEST_F(HostileDevstackTest, AHealthCheckIsAnsweredWhileBodiesOfManyKeysAreRead) {
    // The requests here bypass raw and call, which wait for each answer before they return: the
    // bodies have to be in flight together while the health check goes out.
    const Member a = signIn();
    // The body is valid for this route, with a platform of the right type, and the 40,000 other
    // keys are distinct, from k0 to k39999. It therefore has to be parsed to its end and accepted,
    // not refused early.
    QByteArray body = "{\"platform\":\"windows\"";
    for (int i = 0; i < 40'000; ++i)
        body += ",\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i);
    body += '}';
    std::vector<QNetworkReply*> bodies;
    int sentWhole = 0;
    // Qt opens up to six connections to one host at a time. Four bodies leave room for the health
    // check; with six or more, it could wait in the client's own queue and the test would no
    // longer measure the server.
    for (int i = 0; i < 4; ++i) {
        QNetworkRequest request{QUrl(m_backend + QStringLiteral("/api/app/seen"))};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        request.setRawHeader("Authorization", "Bearer " + a.token);
        QNetworkReply* reply = m_network.post(request, body);
        // The total is -1 while the size is unknown and can be 0 when nothing is left to send, so
        // the handler counts a body just when a positive total has been reached.
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                         [&sentWhole](qint64 sent, qint64 total) {
                             if (total > 0 && sent == total)
                                 ++sentWhole;
                         });
        bodies.push_back(reply);
    }
    // The check below means something only once the four bodies have left the client. Sent
    // earlier, it could be answered before the server had anything to parse.
    ASSERT_TRUE(processEventsUntil([&] { return sentWhole == 4; }, 20s));

    QNetworkReply* health = m_network.get(QNetworkRequest(QUrl(m_backend + QStringLiteral("/__dev/health"))));
    ASSERT_TRUE(processEventsUntil([health] { return health->isFinished(); }, 20s));
    EXPECT_EQ(health->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    // The bodies must finish as well: an answered health check would prove little if the server
    // had dropped the work.
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return std::all_of(bodies.begin(), bodies.end(),
                               [](QNetworkReply* r) { return r->isFinished(); });
        },
        20s));
    for (QNetworkReply* reply : bodies) {
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // The whole answer is compared, so a body that was cut short or only partly understood
        // does not count as accepted.
        EXPECT_EQ(parseJson(reply->readAll()), Json({{"ok", true}}));
        reply->deleteLater();
    }
    health->deleteLater();
}

// The two kinds of token end differently: the access token still reads rows right after sign-out,
// while the refresh token can no longer be traded for a new session. The test does not wait for
// the access token to expire.
TEST_F(HostileDevstackTest, SignOutEndsRefreshTokensAtOnceAndAccessTokensAtTheirExpiry) {
    const Member a = signIn();
    // Fatal, because the checks below say nothing about sign-out unless it took place.
    ASSERT_EQ(call("POST", QStringLiteral("/auth/v1/logout"), Json(), a.token).status, 204);
    EXPECT_EQ(call("GET", QStringLiteral("/rest/v1/knives?select=id"), Json(), a.token).status, 200);
    // Sent without a bearer token, so the refresh token in the body is the credential being
    // judged.
    const Answer refresh = call("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                                Json{{"refresh_token", a.refreshToken}});
    EXPECT_EQ(refresh.status, 400) << refresh.body.toStdString();
}

// 2.0.0's binary broadcast push: kind 3, the sizes of join_ref, ref, topic, event and metadata, the
// payload encoding (0 bytes, 1 JSON), the fields, the payload.
QByteArray broadcastPush(const QByteArray& topic, const QByteArray& event, quint8 encoding,
                         const QByteArray& payload) {
    QByteArray frame;
    // Seven header bytes, with one byte for each size, so a topic or an event may be at most 255
    // bytes long. For the 46-byte topic used below and the event "wave" they are 3, 1, 1, 46, 4,
    // 0, 1. The two ones are the lengths of the join_ref "1" and the ref "7" appended after the
    // header; change these together.
    for (const int byte : {3, 1, 1, int(topic.size()), int(event.size()), 0, int(encoding)})
        frame.append(char(byte));
    return frame + "1" + "7" + topic + event + payload;
}

// Two clients join in the 2.0.0 form and one in the 1.0.0 form, then the sender pushes binary
// frames. The server has to translate for each receiver, acknowledge the sender and pass over
// frames it cannot read.
TEST_F(HostileDevstackTest, BroadcastsReachEachClientInTheFormItJoinedWith) {
    // Text and binary messages are kept in separate lists because the form in which a message
    // arrives is part of what the test checks. QWebSocket cannot be copied, so the loops below
    // work through pointers.
    struct Peer {
        QWebSocket socket;
        QList<Json> texts;
        QList<QByteArray> frames;
    };
    // The key travels in the query, as these sockets set no headers of their own. The text ends in
    // "vsn=", so each open call appends the version it wants.
    const QString base = QString(m_backend).replace(QStringLiteral("http://"), QStringLiteral("ws://")) +
                         QStringLiteral("/realtime/v1/websocket?apikey=") + QString::fromLatin1(m_anonKey) +
                         QStringLiteral("&vsn=");
    Peer sender;
    Peer modern;
    Peer classic;
    // The handlers are connected before the sockets open, so no early message is missed.
    for (Peer* peer : {&sender, &modern, &classic}) {
        QObject::connect(&peer->socket, &QWebSocket::textMessageReceived,
                         [peer](const QString& text) { peer->texts.append(parseJson(text.toUtf8())); });
        QObject::connect(&peer->socket, &QWebSocket::binaryMessageReceived,
                         [peer](const QByteArray& frame) { peer->frames.append(frame); });
    }
    sender.socket.open(QUrl(base + QStringLiteral("2.0.0")));
    modern.socket.open(QUrl(base + QStringLiteral("2.0.0")));
    classic.socket.open(QUrl(base + QStringLiteral("1.0.0")));
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return sender.socket.state() == QAbstractSocket::ConnectedState &&
                   modern.socket.state() == QAbstractSocket::ConnectedState &&
                   classic.socket.state() == QAbstractSocket::ConnectedState;
        },
        5s));
    // A new room for each run, so that messages from another run or client cannot shift the counts
    // and indexes used below. The prefix of 14 characters and 32 hex digits make 46 bytes.
    const std::string topic = "realtime:room-" + QUuid::createUuid().toString(QUuid::Id128).toStdString();
    // With ack set, the server answers each push. The waits below count those replies among the
    // sender's texts.
    const Json config{{"config", {{"broadcast", {{"ack", true}}}}}};
    // In the 2.0.0 form a text message is an array of join_ref, ref, topic, event and payload; the
    // 1.0.0 client below sends the same join as an object with named members.
    for (Peer* peer : {&sender, &modern})
        peer->socket.sendTextMessage(
            QString::fromUtf8(dumpJson(Json::array({"1", "1", topic, "phx_join", config}))));
    classic.socket.sendTextMessage(QString::fromUtf8(dumpJson(Json{
        {"topic", topic}, {"event", "phx_join"}, {"payload", config}, {"ref", "1"}, {"join_ref", "1"}})));
    // Waits for the three join replies before the first push, since a client that has not joined
    // yet would miss it. The replies become texts[0], which is why the checks below start at index
    // 1.
    ASSERT_TRUE(processEventsUntil(
        [&] { return !sender.texts.isEmpty() && !modern.texts.isEmpty() && !classic.texts.isEmpty(); }, 5s));

    const QByteArray topicBytes = QByteArray::fromStdString(topic);
    // Encoding 1 marks the payload as JSON, which is what lets the server also hand it to the
    // 1.0.0 client as text.
    sender.socket.sendBinaryMessage(broadcastPush(topicBytes, "wave", 1, R"({"hello":"there"})"));
    ASSERT_TRUE(processEventsUntil(
        [&] { return !modern.frames.isEmpty() && classic.texts.size() >= 2 && sender.texts.size() >= 2; },
        5s));
    // The 2.0.0 receiver: kind 4, sizes of topic, event and metadata, the encoding, the fields, the payload.
    QByteArray expected;
    // Five header bytes, here 4, 46, 4, 0, 1. A broadcast answers no request of the receiver, so
    // unlike the push it carries no join_ref or ref.
    for (const int byte : {4, int(topicBytes.size()), 4, 0, 1})
        expected.append(char(byte));
    EXPECT_EQ(modern.frames[0], expected + topicBytes + "wave" + R"({"hello":"there"})");
    EXPECT_EQ(classic.texts[1]["event"], "broadcast");
    // The 1.0.0 client gets the event name and the data inside the payload, while the outer event
    // is the fixed word "broadcast".
    EXPECT_EQ(classic.texts[1]["payload"],
              Json({{"type", "broadcast"}, {"event", "wave"}, {"payload", {{"hello", "there"}}}}));
    EXPECT_EQ(sender.texts[1],
              Json::array({"1", "7", topic, "phx_reply", {{"status", "ok"}, {"response", Json::object()}}}))
        << "acknowledged with the push's ref";
    EXPECT_TRUE(sender.frames.isEmpty()) << "not echoed";

    // Bytes go on as bytes to 2.0.0; a 1.0.0 message cannot hold them.
    sender.socket.sendBinaryMessage(broadcastPush(topicBytes, "blob", 0, QByteArray("\x00\xff", 2)));
    ASSERT_TRUE(processEventsUntil([&] { return modern.frames.size() >= 2; }, 5s));
    // The lengths are given explicitly here and in the push, because the payload begins with a
    // zero byte and a plain string literal would end there.
    EXPECT_TRUE(modern.frames[1].endsWith(QByteArray("blob\x00\xff", 6)));
    // Byte 4 is the encoding, after the kind and the three sizes. It must still be 0, or the
    // receiver would try to read the bytes as JSON.
    EXPECT_EQ(quint8(modern.frames[1][4]), 0);

    // Frames that do not hold together are ignored; the socket stays open.
    sender.socket.sendBinaryMessage(QByteArray("\x03\xff\xff", 3));
    // An empty frame has not even a kind byte. The frame before it promises two fields of 255
    // bytes that are not there, and the one after it is framed correctly but holds broken JSON
    // under encoding 1.
    sender.socket.sendBinaryMessage(QByteArray());
    sender.socket.sendBinaryMessage(broadcastPush(topicBytes, "wave", 1, "{not json"));
    // One socket delivers its messages in order, so the reply to this heartbeat shows that the
    // server has got past the bad frames and that the connection is still open. It belongs to no
    // channel, hence the null join_ref.
    sender.socket.sendTextMessage(
        QString::fromUtf8(dumpJson(Json::array({nullptr, "9", "phoenix", "heartbeat", Json::object()}))));
    // The four texts are the join reply, the acknowledgements of "wave" and "blob", and the
    // heartbeat's reply.
    ASSERT_TRUE(processEventsUntil([&] { return sender.texts.size() >= 4; }, 5s));
    // The last text must carry ref "9"; a late acknowledgement of the broken push would carry "7".
    EXPECT_EQ(sender.texts.back()[1], "9");
    EXPECT_EQ(modern.frames.size(), 2);
}

// Items point to a vault and the vault points back to its items, so each round trip in the select
// multiplies the rows by 40. A short request can thus ask for an answer of enormous size.
TEST_F(HostileDevstackTest, AnEmbedThatMultipliesPastTheBoundIsRefusedWithoutHoldingOtherClients) {
    const Member a = signIn();
    const Json vault = insert(a, "sub_vaults", Json{{"name", "Forty"}});
    // One array body inserts the 40 items together. It goes through call because insert asks for a
    // single object back.
    Json rows = Json::array();
    for (int i = 0; i < 40; ++i)
        rows.push_back(Json{{"brand", "Brand " + std::to_string(i)}, {"sub_vault_id", vault["id"]}});
    ASSERT_EQ(call("POST", QStringLiteral("/rest/v1/knives"), rows, a.token).status, 201);

    // 40 × 40 rows two levels down are within the bound.
    const Answer two =
        call("GET", QStringLiteral("/rest/v1/knives?select=id,sub_vaults(knives(id))"), Json(), a.token);
    ASSERT_EQ(two.status, 200) << two.body.left(300).toStdString();
    const Json items = parseJson(two.body);
    ASSERT_EQ(items.size(), 40u);
    // That makes 1,600 embedded items, all of them needed in the answer: a bound that cut the
    // lists short would show here as a smaller count.
    EXPECT_EQ(items[0]["sub_vaults"]["knives"].size(), 40u);

    // Three levels down they are 40 × 40 × 40 lists of 40: refused, while a health check sent
    // behind it is answered.
    const QString select =
        QStringLiteral("id,sub_vaults(knives(sub_vaults(knives(sub_vaults(knives(id))))))");
    // The select makes the round trip three times: 40 items lead to 1,600, then 64,000, then
    // 2,560,000. The bound of 50,000 is passed on the second trip, so a server that counts as it
    // goes can stop long before the end.
    QNetworkRequest deep{QUrl(m_backend + QStringLiteral("/rest/v1/knives?select=") + select)};
    deep.setRawHeader("apikey", m_anonKey);
    deep.setRawHeader("Authorization", "Bearer " + a.token);
    QNetworkReply* embed = m_network.get(deep);
    // Sent at once, without waiting for the embed, so the two requests overlap.
    QNetworkReply* health = m_network.get(QNetworkRequest(QUrl(m_backend + QStringLiteral("/__dev/health"))));
    ASSERT_TRUE(processEventsUntil([&] { return embed->isFinished() && health->isFinished(); }, 20s));
    // Built by hand because the request did not go through raw; this way code and messageOf can
    // read it like other answers.
    const Answer refused{embed->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                         embed->readAll()};
    EXPECT_EQ(health->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    embed->deleteLater();
    health->deleteLater();
    EXPECT_EQ(refused.status, 400) << refused.body.left(300).toStdString();
    // PostgreSQL's code for a program limit exceeded, so a client can tell this refusal from a
    // malformed select, which has the same status.
    EXPECT_EQ(refused.code(), "54000");
    EXPECT_NE(messageOf(refused).find("50000 embedded rows"), std::string::npos) << messageOf(refused);
    const Json shape = parseJson(refused.body);
    // Both must be strings here, not merely present, so the refusal also explains itself.
    EXPECT_TRUE(shape["details"].is_string() && shape["hint"].is_string()) << refused.body.toStdString();
    EXPECT_TRUE(stillAnswers());
}

// Each request takes a body that is valid apart from one member, gives that member a value of a
// wrong type, and expects a 400 whose message names it. A server that converted or ignored such
// values would answer otherwise.
TEST_F(HostileDevstackTest, AWebApiMemberOfTheWrongTypeIsRefused400NamingIt) {
    const Member a = signIn();
    // A real item of the caller's, so that bodies naming an item have nothing else wrong with
    // them.
    const std::string knife = insert(a, "knives", Json{{"brand", "Spyderco"}})["id"].get<std::string>();
    const std::string someone = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // The type that a route expects of the member, from which the wrong values are chosen.
    enum class Kind { Text, Flag, Whole, Number, List, Object };
    struct Case {
        QByteArray method;
        QString path;
        Json body; // valid but for `member`
        const char* member;
        Kind kind;
    };
    // No such conversation exists. The expected answer is still a 400 that names the member, so
    // the types have to be checked before the conversation is looked up.
    const QString messages =
        QStringLiteral("/api/conversations/") + QString::fromStdString(someone) + QStringLiteral("/messages");
    // A complete giveaway, shared by the cases that spoil one of its members. The draw lies far
    // ahead so that the body does not become invalid as time passes.
    const Json hosted{{"title", "T"},
                      {"prize", "P"},
                      {"draws_at", "2100-01-01T00:00:00Z"},
                      {"url", "https://example.com/g"},
                      {"accept_host_terms", true}};
    // The body holds what a route needs besides the member under test, such as a token for
    // "listId" or the rows for "overrides". Where the body already has the member, its good value
    // is overwritten. To cover a new route, add a line for each typed member it reads.
    const Case cases[] = {
        {"POST", QStringLiteral("/api/presence/ping"), Json::object(), "visit", Kind::Flag},
        {"POST", QStringLiteral("/api/vault/ask"), Json{{"question", "q"}}, "high", Kind::Flag},
        {"POST", QStringLiteral("/api/vault/ask"), Json{{"question", "q"}}, "question", Kind::Text},
        {"POST", QStringLiteral("/api/vault/ask"), Json{{"question", "q"}}, "subVault", Kind::Text},
        {"POST", QStringLiteral("/api/vault/ask"), Json{{"question", "q"}}, "labelIds", Kind::List},
        {"POST", QStringLiteral("/api/vault/ask"), Json{{"question", "q"}}, "history", Kind::List},
        {"POST", QStringLiteral("/api/app/seen"), Json::object(), "platform", Kind::Text},
        {"POST", QStringLiteral("/api/knives/add-shared"), Json::object(), "token", Kind::Text},
        {"POST", QStringLiteral("/api/knives/add-shared"), Json{{"token", "t"}}, "listId", Kind::Text},
        {"PATCH", QStringLiteral("/api/settings/notifications"), Json::object(), "notif_email", Kind::Flag},
        {"POST", QStringLiteral("/api/conversations"), Json::object(), "member_ids", Kind::List},
        {"POST", messages, Json::object(), "body", Kind::Text},
        {"POST", messages, Json{{"body", "hi"}}, "attachment", Kind::Object},
        {"POST", QStringLiteral("/api/vault/import-url"), Json::object(), "url", Kind::Text},
        {"POST", QStringLiteral("/api/catalog/spec-votes"), Json::object(), "knife_id", Kind::Text},
        {"POST", QStringLiteral("/api/vault/contribute-image"), Json{{"knife_id", knife}}, "consent",
         Kind::Flag},
        {"POST", QStringLiteral("/api/vault/contribute-image"), Json{{"knife_id", knife}, {"consent", false}},
         "expected_updated_at", Kind::Text},
        {"POST", QStringLiteral("/api/import/sheet"), Json::object(), "url", Kind::Text},
        {"POST", QStringLiteral("/api/import/map"), Json::object(), "rows", Kind::List},
        {"POST", QStringLiteral("/api/import/map"), Json{{"rows", Json::array()}}, "overrides", Kind::Object},
        {"POST", QStringLiteral("/api/import/photos"), Json::object(), "items", Kind::List},
        {"POST", QStringLiteral("/api/vault/barcode"), Json::object(), "code", Kind::Text},
        {"POST", QStringLiteral("/api/catalog/upc-observation"), Json{{"code", "012345678905"}}, "brand",
         Kind::Text},
        {"POST", QStringLiteral("/api/vault/identify"), Json::object(), "image_url", Kind::Text},
        {"PATCH", QStringLiteral("/api/vault/identify"), Json{{"image_url", "u"}, {"verdict", "correct"}},
         "confidence", Kind::Number},
        {"POST", QStringLiteral("/api/reminders"), Json{{"knife_id", knife}, {"interval_days", 30}},
         "action_type", Kind::Text},
        {"POST", QStringLiteral("/api/reminders"), Json{{"knife_id", knife}, {"action_type", "inspection"}},
         "interval_days", Kind::Whole},
        {"POST", QStringLiteral("/api/reminders"), Json{{"knife_id", knife}}, "auto", Kind::Flag},
        {"PATCH", QStringLiteral("/api/reminders"), Json{{"id", someone}}, "enabled", Kind::Flag},
        {"POST", QStringLiteral("/api/reports"), Json{{"target_id", "x"}, {"reason", "spam"}}, "target_type",
         Kind::Text},
        {"POST", QStringLiteral("/api/reports"),
         Json{{"target_type", "profile"}, {"target_id", "x"}, {"reason", "spam"}}, "details", Kind::Text},
        {"POST", QStringLiteral("/api/blocks"), Json::object(), "user_id", Kind::Text},
        {"POST", QStringLiteral("/api/creator-giveaways"), hosted, "title", Kind::Text},
        {"POST", QStringLiteral("/api/creator-giveaways"), hosted, "draws_at", Kind::Text},
        {"POST", QStringLiteral("/api/creator-giveaways"), hosted, "accept_host_terms", Kind::Flag},
        {"POST", QStringLiteral("/api/creator-giveaways"), hosted, "prize_value_usd", Kind::Number},
        {"POST", QStringLiteral("/api/creator-giveaways"), hosted, "claim_window_hours", Kind::Whole},
        {"POST", QStringLiteral("/api/creators/playback"), Json{{"video_id", "v"}, {"session_id", "s"}},
         "total_seconds", Kind::Whole},
    };
    // The values lie close to the right type on purpose: "30" and 30.5 for a whole number, "yes"
    // and 1 for a flag. Accepting one of them would mean a silent conversion. Null is tried for
    // flags alone. The return type is written out so that the braces build a vector of Json
    // values.
    const auto wrongValues = [](Kind kind) -> std::vector<Json> {
        switch (kind) {
        case Kind::Text:
            return {1, true, Json::array(), Json::object()};
        case Kind::Flag:
            return {"yes", 1, nullptr, Json::array()};
        case Kind::Whole:
            return {"30", 30.5, true};
        case Kind::Number:
            return {"0.9", false, Json::object()};
        case Kind::List:
            return {"x", 1, Json::object()};
        case Kind::Object:
            return {"x", 1, Json::array()};
        }
        // Reached by no listed Kind. A new Kind without a case of its own would get an empty list
        // here, and its table lines would then test nothing without failing.
        return {};
    };
    for (const Case& c : cases) {
        for (const Json& wrong : wrongValues(c.kind)) {
            // A fresh copy for each value, so one wrong value does not carry over into the next
            // request. For "question", the body {"question":"q"} becomes {"question":1}, then
            // {"question":true}, and so on.
            Json body = c.body;
            body[c.member] = wrong;
            const Answer answer = api(c.method, c.path, body, a);
            const std::string what =
                c.method.toStdString() + ' ' + c.path.toStdString() + ' ' + dumpJson(body).toStdString();
            EXPECT_EQ(answer.status, 400) << what << ": " << answer.body.toStdString();
            // Looks for the member's name and not for a whole sentence, so the wording may differ
            // between routes.
            EXPECT_NE(messageOf(answer).find(c.member), std::string::npos)
                << what << ": " << answer.body.toStdString();
        }
    }
    EXPECT_TRUE(stillAnswers());
}

// A blocks B, and the test then tries both directions, both for opening a conversation and for
// writing in one that already exists. It ends by lifting the block and repeating B's side.
TEST_F(HostileDevstackTest, ABlockEndsMessagesBetweenTheTwoMembersBothWays) {
    const Member a = signIn();
    const Member b = signIn();
    // The third member has no part in the block and shows that it stops at the pair.
    const Member c = signIn();
    const auto start = [&](const Member& from, const Member& to) {
        return api("POST", QStringLiteral("/api/conversations"), Json{{"member_ids", Json::array({to.id})}},
                   from);
    };
    const auto send = [&](const Member& from, const std::string& conversation) {
        return api("POST",
                   QStringLiteral("/api/conversations/") + QString::fromStdString(conversation) +
                       QStringLiteral("/messages"),
                   Json{{"body", "hi"}}, from);
    };
    const Answer opened = start(b, a);
    ASSERT_EQ(opened.status, 200) << opened.body.toStdString();
    const std::string conversation = parseJson(opened.body)["id"].get<std::string>();
    // This message is sent before the block and is the single one that A's thread should hold
    // further down.
    ASSERT_EQ(send(b, conversation).status, 200);

    // One side blocks, yet the refusals below are expected for A as well as for B.
    ASSERT_EQ(api("POST", QStringLiteral("/api/blocks"), Json{{"user_id", b.id}}, a).status, 200);
    // The four requests are sent while this list is built, in the order written, and the loop then
    // reads their answers.
    for (const Answer& refused : {start(b, a), start(a, b), send(b, conversation), send(a, conversation)}) {
        EXPECT_EQ(refused.status, 403) << refused.body.toStdString();
        EXPECT_EQ(parseJson(refused.body).value("error", ""), "blocked") << refused.body.toStdString();
    }
    // Nothing reached A, and other members still reach both.
    const Answer thread = call("GET",
                               QStringLiteral("/rest/v1/messages?select=id&conversation_id=eq.") +
                                   QString::fromStdString(conversation),
                               Json(), a.token);
    // One row, B's message from before the block: the two refused sends must not have been stored
    // despite their 403.
    EXPECT_EQ(parseJson(thread.body).size(), 1u) << thread.body.toStdString();
    EXPECT_EQ(start(c, a).status, 200);
    EXPECT_EQ(start(c, b).status, 200);

    // The path names the blocked member, and the request comes from A, who set the block.
    ASSERT_EQ(api("DELETE", QStringLiteral("/api/blocks/") + QString::fromStdString(b.id), Json(), a).status,
              200);
    EXPECT_EQ(start(b, a).status, 200);
    // The old conversation works again under the same id, so a block suspends it and does not
    // delete it.
    EXPECT_EQ(send(b, conversation).status, 200);
}

// One member's writes made another's thread, conversation list or board fail: a message attachment
// nested past what the table interface stores, message bodies and want texts of megabytes. Each is
// refused at write, through the web API and through the table interface alike.
TEST_F(HostileDevstackTest, MessagesAndWantsRefuseTextsPastTheirBoundsAndValuesTooDeep) {
    const Member a = signIn();
    const Member b = signIn();
    const Answer opened =
        api("POST", QStringLiteral("/api/conversations"), Json{{"member_ids", Json::array({a.id})}}, b);
    ASSERT_EQ(opened.status, 200) << opened.body.toStdString();
    const QString messages = QStringLiteral("/api/conversations/") +
                             QString::fromStdString(parseJson(opened.body)["id"].get<std::string>()) +
                             QStringLiteral("/messages");
    // Starts at one level and adds 62, giving 63 nested objects. Objects and not lists, because an
    // attachment has to be an object and a list would be refused for its type.
    Json deep = Json::object();
    for (int level = 1; level < 63; ++level)
        deep = Json{{"a", deep}};
    // One character past the limit of 4000, as the title below is one past 160, so an off-by-one
    // bound would let them through.
    const std::string longText(4001, 'x');
    const std::string title(161, 't');
    struct Attack {
        const char* what;
        QString path;
        Json body;
        const char* message;
    };
    // In the attachment case the title alone has 4,100 letters, so the value passes 4,096 bytes
    // however the rest is counted. The other bodies break a single bound each, which keeps it
    // clear which message must come back.
    const Attack attacks[] = {
        {"an attachment nested 63 levels", messages, Json{{"body", "hi"}, {"attachment", deep}},
         "attachment nests deeper than 32 levels."},
        {"a message body past 4000 characters", messages, Json{{"body", longText}},
         "A message is at most 4000 characters."},
        {"an attachment past 4096 bytes", messages,
         Json{{"body", ""}, {"attachment", {{"type", "link"}, {"title", std::string(4100, 'l')}}}},
         "An attachment is at most 4096 bytes."},
        {"a want's brand past 160 characters", QStringLiteral("/api/case/wants"),
         Json{{"title", "ISO"}, {"brand", title}}, "brand is at most 160 characters."},
        {"a want's model past 160 characters", QStringLiteral("/api/case/wants"),
         Json{{"title", "ISO"}, {"model", title}}, "model is at most 160 characters."},
        {"a want's category past 64 characters", QStringLiteral("/api/case/wants"),
         Json{{"title", "ISO"}, {"category", std::string(65, 'c')}}, "category is at most 64 characters."},
        {"a want's currency that is no code", QStringLiteral("/api/case/wants"),
         Json{{"title", "ISO"}, {"budget", 5}, {"currency", std::string(4000, 'U')}},
         "currency must be a three-letter code."},
    };
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.what);
        const Answer refused = api("POST", attack.path, attack.body, b);
        EXPECT_EQ(refused.status, 400) << refused.body.left(300).toStdString();
        // The whole sentence is compared, so a refusal for some other reason with the same status
        // does not pass.
        EXPECT_EQ(messageOf(refused), attack.message);
    }
    // The table interface holds wants to the same bounds.
    for (const Json& row :
         {Json{{"title", "ISO"}, {"brand", title}}, Json{{"title", "ISO"}, {"currency", "usd"}},
          Json{{"title", "ISO"}, {"category", std::string(65, 'c')}}}) {
        const Answer refused = call("POST", QStringLiteral("/rest/v1/case_wants"), row, b.token);
        EXPECT_EQ(refused.status, 400) << refused.body.left(300).toStdString();
        // PostgreSQL's code for a violated check constraint. The row with "usd" shows that three
        // letters are not enough for the table: lower case is refused too.
        EXPECT_EQ(refused.code(), "23514");
    }
    // At the bounds, A still reads the whole thread and the board.
    ASSERT_EQ(api("POST", messages, Json{{"body", std::string(4000, 'x')}}, b).status, 200);
    // Title and brand have exactly 160 characters and the message before them exactly 4,000, so a
    // bound that is one too strict fails here.
    ASSERT_EQ(api("POST", QStringLiteral("/api/case/wants"),
                  Json{{"title", std::string(160, 't')},
                       {"brand", std::string(160, 'b')},
                       {"budget", 5},
                       {"currency", "EUR"}},
                  b)
                  .status,
              200);
    const Answer thread =
        call("GET", QStringLiteral("/rest/v1/messages?select=id,body,attachment"), Json(), a.token);
    ASSERT_EQ(thread.status, 200);
    // The read has no conversation filter: A is new, and B's message at the limit is the one row A
    // should see. More would mean that a refused message had been stored.
    EXPECT_EQ(parseJson(thread.body).size(), 1u);
    // A loads the board after B's longest permitted want is on it.
    EXPECT_EQ(call("GET", QStringLiteral("/api/trading/case"), Json(), a.token).status, 200);
}

// The bucket is public, so anyone who knows an object's address may fetch it. Listing is narrower,
// because it would give those addresses away.
TEST_F(HostileDevstackTest, StorageListsOnlyTheCallersOwnFolderInPublicBucketsToo) {
    const Member a = signIn();
    const Member b = signIn();
    // The first part of the path is the owner's id, which is the folder that the listing rule goes
    // by.
    const QString object = QString::fromStdString(a.id) + QStringLiteral("/secret-plans.jpg");
    // Goes through raw because the body is plain bytes, not JSON. Fatal, since an absent object
    // would make B's empty listing prove nothing.
    ASSERT_EQ(
        raw("POST", QStringLiteral("/storage/v1/object/knife-covers/") + object, "jpeg bytes",
            {{"apikey", m_anonKey}, {"Authorization", "Bearer " + a.token}, {"Content-Type", "image/jpeg"}})
            .status,
        200);
    // Expects 200 for B as well: a folder that the caller may not list looks empty and does not
    // give an error, so the answer does not reveal that it exists.
    const auto names = [&](const Member& who, const std::string& prefix) {
        const Answer listed = call("POST", QStringLiteral("/storage/v1/object/list/knife-covers"),
                                   Json{{"prefix", prefix}}, who.token);
        EXPECT_EQ(listed.status, 200) << listed.body.toStdString();
        std::vector<std::string> out;
        for (const Json& entry : parseJson(listed.body))
            out.push_back(entry["name"].get<std::string>());
        return out;
    };
    // Names come back relative to the prefix, without the folder's id in front. This also shows
    // that the object can be listed, which the empty result for B relies on.
    EXPECT_EQ(names(a, a.id), std::vector<std::string>{"secret-plans.jpg"});
    EXPECT_TRUE(names(b, a.id).empty());
    // An empty prefix lists the bucket's top level, where folders would appear under their owners'
    // ids. Other entries are allowed there; A's id is not.
    for (const std::string& name : names(b, ""))
        EXPECT_NE(name, a.id);
    // The object itself stays public.
    EXPECT_EQ(raw("GET", QStringLiteral("/storage/v1/object/public/knife-covers/") + object, {}, {}).status,
              200);
}

} // namespace
