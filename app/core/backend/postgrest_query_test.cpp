// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/http/http_errors.h"
#include "core/json/json_rows.h"
#include "testing/log_capture.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <gtest/gtest.h>

using dadav::test::runTask;
using dadav::test::ScriptedResponse;

namespace dadav {
namespace {

// Signed out, so that every request carries the anonymous key.
class PostgrestTest : public ::testing::Test {
protected:
    test::ScriptedBackend scripted{{.member = {}}};
    test::ScriptedHttpServer& server = scripted.server;
    BackendClient& backend = *scripted.client;
};

TEST_F(PostgrestTest, TheActiveListReadSendsTheServiceQueryLanguageAndAnonymousHeaders) {
    server.on("GET", QStringLiteral("/rest/v1/knives"), ScriptedResponse::json(200, R"([{"id":"k1"}])"));
    const auto response = runTask(backend.from(QStringLiteral("knives"))
                                      .select(QStringLiteral("*, knife_labels(labels(id,name,color))"))
                                      .eq(QStringLiteral("is_archived"), false)
                                      .isNull(QStringLiteral("sold_at"))
                                      .order(QStringLiteral("is_favorite"))
                                      .order(QStringLiteral("updated_at"))
                                      .execute());
    EXPECT_EQ(response.data, Json::parse(R"([{"id":"k1"}])"));
    const auto& r = server.last();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, QStringLiteral("/rest/v1/knives"));
    EXPECT_EQ(
        r.query,
        QStringLiteral("select=*,knife_labels(labels(id,name,color))&is_archived=eq.false&sold_at=is.null&"
                       "order=is_favorite.desc.nullslast,updated_at.desc.nullslast"));
    EXPECT_EQ(r.header("apikey"), "anon-key");
    EXPECT_EQ(r.header("Authorization"), "Bearer anon-key");
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_FALSE(r.hasHeader("Prefer"));
    // The text read answers the body as it came.
    EXPECT_EQ(runTask(backend.from(QStringLiteral("knives")).select().executeText()), R"([{"id":"k1"}])");
}

struct EncodingCase {
    const char* name;
    std::function<void(PostgrestQuery&)> build;
    const char* query;
};

TEST_F(PostgrestTest, EveryValueIsEncodedAndQuotedWhereTheLanguageNeedsIt) {
    const std::vector<EncodingCase> cases = {
        {"reserved characters of a URL",
         [](auto& q) { q.eq(QStringLiteral("name"), QStringLiteral("a&b=c #1+2%")); },
         "name=eq.a%26b%3Dc%20%231%2B2%25"},
        {"in-list values are always quoted",
         [](auto& q) {
             q.in(QStringLiteral("id"),
                  {QStringLiteral("a"), QStringLiteral("b,c"), QStringLiteral("d\"e)")});
         },
         "id=in.(%22a%22,%22b,c%22,%22d%5C%22e)%22)"},
        {"or group with a value that needs quotes",
         [](auto& q) {
             q.anyOf({PostgrestFilter::eq(QStringLiteral("a"), 1),
                      PostgrestFilter::is(QStringLiteral("b"), IsValue::Null),
                      PostgrestFilter::eq(QStringLiteral("c"), QStringLiteral("x,y)"))});
         },
         "or=(a.eq.1,b.is.null,c.eq.%22x,y)%22)"},
        {"nested and with negation",
         [](auto& q) {
             q.anyOf(
                 {PostgrestFilter::allOf({PostgrestFilter::gte(QStringLiteral("p"), 9.5),
                                          PostgrestFilter::lt(QStringLiteral("p"), 20)}),
                  PostgrestFilter::negate(PostgrestFilter::eq(QStringLiteral("s"), QStringLiteral("sold")))});
         },
         "or=(and(p.gte.%229.5%22,p.lt.20),s.not.eq.sold)"},
        {"negated top-level filter",
         [](auto& q) { q.negate(PostgrestFilter::eq(QStringLiteral("status"), QStringLiteral("sold"))); },
         "status=not.eq.sold"},
        {"literal like escapes the wildcards",
         [](auto& q) { q.ilike(QStringLiteral("name"), likeLiteral(QStringLiteral("50%_off*\\"))); },
         "name=ilike.50%5C%25%5C_off_%5C%5C"},
        {"raw like pattern keeps them",
         [](auto& q) { q.ilike(QStringLiteral("name"), QStringLiteral("*bowie*")); }, "name=ilike.*bowie*"},
        {"array contains",
         [](auto& q) {
             q.contains(QStringLiteral("tags"), {QStringLiteral("edc"), QStringLiteral("a b")});
         },
         "tags=cs.%7B%22edc%22,%22a%20b%22%7D"},
        {"not null", [](auto& q) { q.isNotNull(QStringLiteral("sold_at")); }, "sold_at=not.is.null"},
        {"orders with directions and an embedded table",
         [](auto& q) {
             q.order(QStringLiteral("sort_order"), {.ascending = true});
             q.order(QStringLiteral("name"),
                     {.ascending = true, .nullsFirst = true, .referencedTable = QStringLiteral("labels")});
         },
         "order=sort_order.asc.nullslast&labels.order=name.asc.nullsfirst"},
        {"range", [](auto& q) { q.range(10, 19); }, "offset=10&limit=10"},
    };
    server.on("GET", QStringLiteral("/rest/v1/t"), ScriptedResponse::json(200, "[]"));
    for (const auto& c : cases) {
        PostgrestQuery query = backend.from(QStringLiteral("t"));
        c.build(query);
        EXPECT_EQ(query.queryText().toStdString(), c.query) << c.name;
        // What the server receives is exactly what the builder wrote.
        runTask(query.execute());
        EXPECT_EQ(server.last().query.toStdString(), c.query) << c.name;
    }
}

TEST_F(PostgrestTest, SingleAsksForAnObjectAndPassesTheServiceRefusalOn) {
    server.on("GET", QStringLiteral("/rest/v1/knives"),
              ScriptedResponse::json(
                  406, R"({"code":"PGRST116","details":"The result contains 0 rows","hint":null,)"
                       R"("message":"JSON object requested, multiple (or no) rows returned"})"));
    try {
        runTask(backend.from(QStringLiteral("knives"))
                    .select()
                    .eq(QStringLiteral("id"), QStringLiteral("k9"))
                    .single()
                    .execute());
        FAIL() << "no exception";
    } catch (const PostgrestException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("PGRST116"));
        EXPECT_EQ(e.status(), 406);
        EXPECT_EQ(e.details(), QStringLiteral("The result contains 0 rows"));
        EXPECT_TRUE(e.hint().isEmpty());
    }
    EXPECT_EQ(server.last().header("Accept"), "application/vnd.pgrst.object+json");
    EXPECT_EQ(server.last().query, QStringLiteral("select=*&id=eq.k9"));
}

TEST_F(PostgrestTest, MaybeSingleAnswersNullOneRowOrTheSingleRefusal) {
    server.onceThen("GET", QStringLiteral("/rest/v1/portfolio_summary"), ScriptedResponse::json(200, "[]"));
    server.onceThen("GET", QStringLiteral("/rest/v1/portfolio_summary"),
                    ScriptedResponse::json(200, R"([{"sold_count":2}])"));
    server.onceThen("GET", QStringLiteral("/rest/v1/portfolio_summary"),
                    ScriptedResponse::json(200, R"([{},{}])"));
    auto read = [&] {
        return runTask(backend.from(QStringLiteral("portfolio_summary")).select().maybeSingle().execute())
            .data;
    };
    EXPECT_TRUE(read().is_null());
    EXPECT_EQ(read(), Json::parse(R"({"sold_count":2})"));
    try {
        (void)read();
        FAIL() << "no exception";
    } catch (const PostgrestException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("PGRST116"));
    }
    EXPECT_EQ(server.last().header("Accept"), "application/json");
}

// One member's row nested past what anyone can read used to fail the whole list for every reader.
TEST_F(PostgrestTest, AListLeavesOutARowNestedTooDeepReportsItAndPagesOn) {
    const QByteArray deep = QByteArray(kMaxJsonDepth, '[') + QByteArray(kMaxJsonDepth, ']');
    const QString path = QStringLiteral("/rest/v1/messages");
    server.onceThen(
        "GET", path,
        ScriptedResponse::json(200, R"([{"id":"m1"},{"id":"m2","attachment":)" + deep + R"(},{"id":"m3"}])"));
    server.onceThen("GET", path, ScriptedResponse::json(200, R"([{"id":"m4"}])"));
    test::LogCapture log(QStringLiteral("dadav.backend"));
    const Json rows = runTask(allPages(backend.from(QStringLiteral("messages")).select(), 3));
    EXPECT_EQ(rows, Json::parse(R"([{"id":"m1"},{"id":"m3"},{"id":"m4"}])"))
        << "the short page is the second";
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].contains(u"m2") && log.lines()[0].contains(path))
        << log.lines()[0].toStdString();

    // Answers that are not lists of rows stay whole, and refuse as before.
    server.on("GET", QStringLiteral("/rest/v1/portfolio_summary"),
              ScriptedResponse::json(200, R"([{"a":)" + deep + "}]"));
    EXPECT_THROW(
        (void)runTask(backend.from(QStringLiteral("portfolio_summary")).select().maybeSingle().execute()),
        JsonFormatError);
}

TEST_F(PostgrestTest, ExactCountComesFromTheContentRange) {
    server.on("GET", QStringLiteral("/rest/v1/knives"),
              ScriptedResponse{200, {{"Content-Range", "0-1/42"}}, R"([{},{}])"});
    const auto response = runTask(
        backend.from(QStringLiteral("knives")).select(QStringLiteral("id")).countExact().limit(2).execute());
    EXPECT_EQ(response.count, 42);
    EXPECT_EQ(server.last().header("Prefer"), "count=exact");
    EXPECT_EQ(server.last().query, QStringLiteral("select=id&limit=2"));
}

TEST_F(PostgrestTest, WritesSendTheirBodyPreferAndConflictColumns) {
    server.on("POST", QStringLiteral("/rest/v1/knives"),
              ScriptedResponse::json(201, R"({"id":"k1","name":"Mini"})"));
    const auto inserted = runTask(backend.from(QStringLiteral("knives"))
                                      .insert(Json{{"name", "Mini"}, {"price", 3.0}})
                                      .select()
                                      .single()
                                      .execute());
    EXPECT_EQ(inserted.data["id"], "k1");
    auto r = server.last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.query, QStringLiteral("select=*"));
    EXPECT_EQ(r.header("Prefer"), "return=representation");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("Accept"), "application/vnd.pgrst.object+json");
    EXPECT_EQ(r.body, R"({"name":"Mini","price":3.0})");

    server.on("POST", QStringLiteral("/rest/v1/knife_labels"), ScriptedResponse::text(201, ""));
    const auto upserted =
        runTask(backend.from(QStringLiteral("knife_labels"))
                    .upsert(Json::array({{{"knife_id", "k1"}, {"label_id", "l1"}}}),
                            {.onConflict = {QStringLiteral("knife_id"), QStringLiteral("label_id")},
                             .ignoreDuplicates = true})
                    .execute());
    EXPECT_TRUE(upserted.data.is_null());
    r = server.last();
    EXPECT_EQ(r.query, QStringLiteral("on_conflict=knife_id,label_id"));
    EXPECT_EQ(r.header("Prefer"), "resolution=ignore-duplicates,return=minimal");
    EXPECT_EQ(r.body, R"([{"knife_id":"k1","label_id":"l1"}])");

    server.on("PATCH", QStringLiteral("/rest/v1/knives"), ScriptedResponse::json(200, R"([{"id":"k1"}])"));
    runTask(backend.from(QStringLiteral("knives"))
                .update(Json{{"is_archived", true}, {"deleted_at", nullptr}})
                .eq(QStringLiteral("id"), QStringLiteral("k1"))
                .select(QStringLiteral("id"))
                .execute());
    r = server.last();
    EXPECT_EQ(r.method, "PATCH");
    EXPECT_EQ(r.query, QStringLiteral("id=eq.k1&select=id"));
    EXPECT_EQ(r.header("Prefer"), "return=representation");
    EXPECT_EQ(r.body, R"({"is_archived":true,"deleted_at":null})");

    server.on("DELETE", QStringLiteral("/rest/v1/knife_photos"),
              ScriptedResponse::json(200, R"([{"knife_id":"k1"}])"));
    const auto removed = runTask(backend.from(QStringLiteral("knife_photos"))
                                     .remove()
                                     .eq(QStringLiteral("id"), 7)
                                     .select(QStringLiteral("knife_id"))
                                     .execute());
    EXPECT_EQ(removed.data.size(), 1U);
    r = server.last();
    EXPECT_EQ(r.method, "DELETE");
    EXPECT_EQ(r.query, QStringLiteral("id=eq.7&select=knife_id"));
    EXPECT_TRUE(r.body.isEmpty());
}

TEST_F(PostgrestTest, ABatchWhoseRowsNameDifferentColumnsSendsTheirUnion) {
    server.on("POST", QStringLiteral("/rest/v1/knives"), ScriptedResponse::text(201, ""));
    const Json ragged = Json::parse(R"([{"id":"a","brand":"X","notes":"n"},{"id":"b","model":"Y"}])");
    struct Case {
        const char* name;
        std::function<void(PostgrestQuery&)> build;
        const char* query;
        const char* prefer;
    };
    const std::vector<Case> cases = {
        {"rows that agree are sent as they are",
         [](auto& q) { q.insert(Json::parse(R"([{"id":"a","brand":"X"},{"brand":"Y","id":"b"}])")); }, "",
         "return=minimal"},
        {"the union in first-seen order; the gaps are the service's nulls",
         [&](auto& q) { q.insert(ragged); }, "columns=id,brand,notes,model", "return=minimal"},
        {"the gaps take the columns' defaults when asked",
         [&](auto& q) {
             q.insert(ragged, {.missing = MissingColumns::Default}).select(QStringLiteral("id"));
         },
         "columns=id,brand,notes,model&select=id", "return=representation,missing=default"},
        {"an upsert names its columns beside its conflict target",
         [&](auto& q) { q.upsert(ragged, {.onConflict = {QStringLiteral("id")}}); },
         "columns=id,brand,notes,model&on_conflict=id", "resolution=merge-duplicates,return=minimal"},
    };
    for (const Case& c : cases) {
        PostgrestQuery query = backend.from(QStringLiteral("knives"));
        c.build(query);
        (void)runTask(query.execute());
        EXPECT_EQ(server.last().query, QString::fromUtf8(c.query)) << c.name;
        EXPECT_EQ(server.last().header("Prefer"), c.prefer) << c.name;
    }
}

TEST_F(PostgrestTest, ProceduresArePostedOrReadWithGet) {
    server.on("POST", QStringLiteral("/rest/v1/rpc/get_shared_knife"),
              ScriptedResponse::json(200, R"([{"id":"k1"}])"));
    const auto posted =
        runTask(backend.rpc(QStringLiteral("get_shared_knife"), Json{{"p_token", "t&1"}}).execute());
    EXPECT_EQ(posted.data[0]["id"], "k1");
    EXPECT_EQ(server.last().body, R"({"p_token":"t&1"})");
    EXPECT_TRUE(server.last().query.isEmpty());

    server.on("GET", QStringLiteral("/rest/v1/rpc/search"), ScriptedResponse::json(200, "[]"));
    runTask(backend.rpc(QStringLiteral("search"), Json{{"q", "a b&c"}, {"ids", {"1", "2"}}}, {.get = true})
                .limit(5)
                .execute());
    EXPECT_EQ(server.last().method, "GET");
    EXPECT_EQ(server.last().query, QStringLiteral("q=a%20b%26c&ids=%7B%221%22,%222%22%7D&limit=5"));
}

struct RefusalCase {
    int status;
    QByteArray body;
    const char* code;
    const char* message;
};

TEST_F(PostgrestTest, RefusalsCarryTheServiceCodeOrTheStatus) {
    const std::vector<RefusalCase> cases = {
        {409,
         R"({"code":"23505","details":"Key (id)=(k1) already exists.","hint":null,"message":"duplicate key value"})",
         "23505", "duplicate key value"},
        {400, R"({"code":"PGRST204","details":null,"hint":null,"message":"Could not find the 'x' column"})",
         "PGRST204", "Could not find the 'x' column"},
        {500, "<html>bad gateway</html>", "500", "Request failed (500)."},
    };
    for (const auto& c : cases) {
        server.on("GET", QStringLiteral("/rest/v1/knives"), ScriptedResponse::json(c.status, c.body));
        for (const bool asText : {false, true}) {
            try {
                const auto query = backend.from(QStringLiteral("knives")).select();
                if (asText)
                    runTask(query.executeText());
                else
                    runTask(query.execute());
                ADD_FAILURE() << "no exception for " << c.status;
            } catch (const PostgrestException& e) {
                EXPECT_EQ(e.code().toStdString(), c.code);
                EXPECT_EQ(e.message().toStdString(), c.message);
                EXPECT_EQ(e.status(), c.status);
            }
        }
    }
    server.on("GET", QStringLiteral("/rest/v1/knives"), ScriptedResponse{.dropConnection = true});
    EXPECT_THROW(runTask(backend.from(QStringLiteral("knives")).select().execute()), HttpSocketException);
    EXPECT_THROW(runTask(backend.from(QStringLiteral("knives")).select().executeText()), HttpSocketException);
}

} // namespace
} // namespace dadav
