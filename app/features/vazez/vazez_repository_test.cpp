// SPDX-License-Identifier: GPL-3.0-or-later
// The three calls against a scripted web API: bodies, answers and failures.
#include "features/vazez/vazez_repository.h"

#include "core/api/api_client.h"
#include "testing/run_task.h"
#include "testing/scripted_http_server.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;
using test::ScriptedResponse;

// Runs the repository against a local scripted server, so real requests are sent and their JSON
// bodies can be compared with what the server received. Each test scripts an answer for a path,
// runs the call to its end with runTask, then checks the recorded body, the parsed record or the
// exception. Scripting the same path again within a test sets the answer for the calls that
// follow.
class VazezRepositoryTest : public ::testing::Test {
protected:
    // Declaration order matters: the client's initialiser reads the server's address and the
    // repository takes the client, so both must already be built.
    test::ScriptedHttpServer web;
    std::shared_ptr<ApiClient> api =
        std::make_shared<ApiClient>(web.url().toString(), [] { return ApiSession{}; });
    VazezRepository repo{api};
};

TEST_F(VazezRepositoryTest, IdentifySendsTheFrameAndHint) {
    web.on("POST", u"/api/live/identify"_s, ScriptedResponse::json(200, R"({"identified":false})"));
    (void)runTask(repo.identify(QByteArray("ab"), u"  Bugout  "_s));
    // The bytes "ab" become YWI= in base64, and the hint loses its outer spaces. The blank hint in
    // the next call leaves no "hint" key at all.
    EXPECT_EQ(
        web.last().jsonBody(),
        Json::parse(
            R"({"frameDataUrl":"data:image/jpeg;base64,YWI=","deep":false,"platform":"desktop","hint":"Bugout"})"));
    EXPECT_EQ(web.last().jsonBody().begin().key(), "frameDataUrl"); // the key order is kept

    (void)runTask(repo.identify(QByteArray("ab"), u"   "_s, u"mobile-live"_s));
    EXPECT_EQ(web.last().jsonBody(),
              Json::parse(
                  R"({"frameDataUrl":"data:image/jpeg;base64,YWI=","deep":false,"platform":"mobile-live"})"));

    // This answer is an object, so it passes postVazez and fails on the field's type in fromJson;
    // the array scripted next is already refused by postVazez.
    web.on("POST", u"/api/live/identify"_s, ScriptedResponse::json(200, R"({"identified":"yes"})"));
    EXPECT_THROW((void)runTask(repo.identify(QByteArray("ab"))), JsonFormatError);
    web.on("POST", u"/api/live/identify"_s, ScriptedResponse::json(200, R"([1])"));
    EXPECT_THROW((void)runTask(repo.identify(QByteArray("ab"))), JsonFormatError);
    web.on("POST", u"/api/live/identify"_s,
           ScriptedResponse::json(402, R"({"error":"insufficient_credits","message":"Out."})"));
    // EXPECT_THROW would check just the type; catching by hand lets the status be read as well.
    // FAIL covers the case where nothing is thrown.
    try {
        (void)runTask(repo.identify(QByteArray("ab")));
        FAIL();
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 402);
    }
}

TEST_F(VazezRepositoryTest, PriceTurnsOnlyServiceUnavailableIntoAnAnswer) {
    web.on("POST", u"/api/live/prices"_s,
           ScriptedResponse::json(
               200, R"({"parsed":{"brand":"Benchmade","model":"Bugout"},"market":{"median":150}})"));
    const VazezQuote quote = runTask(repo.price(u"  Benchmade Bugout "_s));
    EXPECT_EQ(web.last().jsonBody(),
              Json::parse(R"({"rawTitle":"Benchmade Bugout","mode":"market","platform":"desktop"})"));
    EXPECT_EQ(quote.title(), u"Benchmade Bugout"_s);

    web.on("POST", u"/api/live/prices"_s,
           ScriptedResponse::json(503, R"({"error":"service_unavailable","message":"Pricing is resting."})"));
    const VazezQuote resting = runTask(repo.price(u"Bugout"_s));
    EXPECT_EQ(resting.source, u"unavailable"_s);
    EXPECT_EQ(resting.message, u"Pricing is resting."_s);
    EXPECT_FALSE(resting.market);

    // The status is again 503 but the code differs, which shows that price decides by the error
    // code and rethrows the rest.
    web.on("POST", u"/api/live/prices"_s, ScriptedResponse::json(503, R"({"error":"maintenance"})"));
    EXPECT_THROW((void)runTask(repo.price(u"Bugout"_s)), ApiException);
}

TEST_F(VazezRepositoryTest, ResolveSendsTheLinkAsGiven) {
    web.on("POST", u"/api/live/resolve"_s,
           ScriptedResponse::json(200, R"({"ok":true,"title":"Bugout","image_url":"https://x.test/a.jpg"})"));
    const auto resolved = runTask(repo.resolveUrl(u" https://ebay.test/itm/123 "_s));
    // Unlike a title, the link keeps its outer spaces.
    EXPECT_EQ(web.last().jsonBody(), Json::parse(R"({"url":" https://ebay.test/itm/123 "})"));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->title, u"Bugout"_s);
    // With "ok" false the result is none even though a title is present; with "ok" true, a picture
    // address of the wrong type is an error instead.
    web.on("POST", u"/api/live/resolve"_s, ScriptedResponse::json(200, R"({"ok":false,"title":"Bugout"})"));
    EXPECT_FALSE(runTask(repo.resolveUrl(u"x"_s)));
    web.on("POST", u"/api/live/resolve"_s, ScriptedResponse::json(200, R"({"ok":true,"image_url":4})"));
    EXPECT_THROW((void)runTask(repo.resolveUrl(u"x"_s)), JsonFormatError);
}

} // namespace
} // namespace dadav
