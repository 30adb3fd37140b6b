// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue's web-API calls against a scripted server: what each sends and how replies are read.
#include "features/catalog/reference_catalog_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "testing/run_task.h"
#include "testing/scripted_http_server.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Checks what the repository puts on the wire and how it reads answers, with no backend involved.
// The fixture starts a local scripted server, points an ApiClient with an empty session at its
// address and builds the repository on that client. A test first scripts the replies, then runs
// calls with runTask and looks at the recorded requests. Since the replies are fixed text, the
// test chooses status and shape itself, including shapes that a catalogue should not send.
class ReferenceCatalogRepositoryTest : public ::testing::Test {
protected:
    // Members are built in the order of declaration: the client needs the server's address and the
    // repository needs the client, so this order must stay.
    test::ScriptedHttpServer web;
    std::shared_ptr<ApiClient> api =
        std::make_shared<ApiClient>(web.url().toString(), [] { return ApiSession{}; });
    ReferenceCatalogRepository repo{api};
};

TEST_F(ReferenceCatalogRepositoryTest, MemberSearchesNeedTwoCharactersAndAskForKnives) {
    web.on("GET", u"/api/catalog/search"_s,
           ScriptedResponse::json(200, R"({"results":[{"brand":"A&B","model":"One"}]})"));
    EXPECT_TRUE(test::runTask(repo.search(u" a "_s, false)).empty());
    EXPECT_TRUE(web.requests().isEmpty()) << "one character costs no request";
    // Trimming leaves "a&b", three characters, so this text is sent.
    const std::vector<Json> rows = test::runTask(repo.search(u" a&b "_s, false));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["brand"], "A&B");
    EXPECT_EQ(web.last().decodedQuery(), u"q=a&b&category=knife"_s);
    // The raw query shows the "&" as %26. Left bare, it would end the value, and the server would
    // read q as "a" with a stray parameter "b".
    EXPECT_EQ(web.last().query, u"q=a%26b&category=knife"_s);
}

TEST_F(ReferenceCatalogRepositoryTest, StaffSearchSendsEvenTheEmptyTextAndReadsRows) {
    web.on("GET", u"/api/admin/catalog"_s, ScriptedResponse::json(200, R"({"rows":[{"id":3,"brand":"M"}]})"));
    // Blank text trims to nothing, yet the staff call still goes out, with "q=" and no value.
    EXPECT_EQ(test::runTask(repo.search(u"  "_s, true)).size(), 1u);
    EXPECT_EQ(web.last().query, u"q="_s);
}

TEST_F(ReferenceCatalogRepositoryTest, RepliesOfTheWrongShapeFailAsTypeFailures) {
    // One script serves both staff calls: "rows" is an object where search needs a list, and "row"
    // is a list where get needs an object.
    web.on("GET", u"/api/admin/catalog"_s, ScriptedResponse::json(200, R"({"rows":{"id":1},"row":[1]})"));
    // The member search reads "results", so a reply that has "rows" instead lacks the key it
    // needs, even though its status is 200.
    web.on("GET", u"/api/catalog/search"_s, ScriptedResponse::json(200, R"({"rows":[]})"));
    EXPECT_THROW((void)test::runTask(repo.search(u"x"_s, true)), JsonFormatError);
    EXPECT_THROW((void)test::runTask(repo.search(u"xy"_s, false)), JsonFormatError);
    try {
        (void)test::runTask(repo.get(u"1"_s));
        FAIL() << "a reply without an object under row must fail";
    } catch (...) {
        // A JsonFormatError is no ApiException, so referenceError gives its general text instead
        // of details about the shape.
        EXPECT_EQ(referenceError(std::current_exception()), kReferenceUnreachable);
    }
    EXPECT_EQ(web.last().query, u"id=1"_s);
}

TEST_F(ReferenceCatalogRepositoryTest, SaveSendsThePayloadAndPassesRefusalsOnWithTheirBody) {
    web.on("POST", u"/api/admin/catalog"_s,
           ScriptedResponse::json(409,
                                  R"({"error":"duplicate","message":"Already listed.","existing_id":"42"})"));
    ReferenceValues values;
    values.insert(u"brand"_s, u"Maker"_s);
    values.insert(u"model"_s, u"One"_s);
    try {
        (void)test::runTask(repo.save(values, u"7"_s, u"v1"_s));
        FAIL() << "a refused save must fail";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 409);
        ASSERT_TRUE(e.body());
        EXPECT_EQ((*e.body())["existing_id"], "42");
    }
    const Json sent = web.last().jsonBody();
    // The id is sent as the text it was given as, not turned into a number.
    EXPECT_EQ(sent["id"], "7");
    EXPECT_EQ(sent["last_seen"], "v1");
    EXPECT_EQ(sent["brand"], "Maker");
    // The variant was never put into values, but the payload names each known field and gives null
    // for the empty ones.
    EXPECT_TRUE(sent["variant"].is_null());
}

TEST_F(ReferenceCatalogRepositoryTest, EnrichSendsTheNameAndReadsProposals) {
    // This reply answers the first enrich call; the one set below it answers the second, which
    // then finds no "proposed".
    web.onceThen("POST", u"/api/vault/enrich"_s,
                 ScriptedResponse::json(200, R"({"proposed":{"blade_steel":"S30V"},"credits_remaining":3})"));
    web.on("POST", u"/api/vault/enrich"_s, ScriptedResponse::json(200, R"({"other":1})"));
    ReferenceValues values;
    values.insert(u"brand"_s, u" Maker "_s);
    values.insert(u"model"_s, u"One"_s);
    EXPECT_EQ(test::runTask(repo.enrich(values)), Json::parse(R"({"blade_steel":"S30V"})"));
    // " Maker " arrives trimmed, and the variant that was never set goes out as an empty string.
    EXPECT_EQ(web.last().jsonBody(),
              Json::parse(R"({"brand":"Maker","model":"One","variant":"","high":false})"));
    EXPECT_EQ(test::runTask(repo.enrich(values)), Json::object()) << "missing proposals count as none";
}

} // namespace
} // namespace dadav
