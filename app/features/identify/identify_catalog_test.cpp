// SPDX-License-Identifier: GPL-3.0-or-later
// Import from a link and the catalogue search against a scripted web API: what is sent, how the
// replies are read, and the sentences of refusals.
#include "core/api/api_client.h"
#include "features/identify/identify_repository.h"
#include "testing/run_task.h"
#include "testing/scripted_http_server.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Runs the repository's import and search against a scripted HTTP server and checks both sides of
// each exchange. A test sets a route's answer with web.on, runs the coroutine to its end, then
// looks at the recorded request and at the parsed result or the exception. Setting a route again
// replaces its answer, which lets one test walk through several replies.
class IdentifyCatalogTest : public ::testing::Test {
protected:
    test::ScriptedHttpServer web;
    // Built from web.url(), so web must stay declared above it; repo in turn takes this pointer.
    std::shared_ptr<ApiClient> api =
        std::make_shared<ApiClient>(web.url().toString(), [] { return ApiSession{}; });
    IdentifyRepository repo{api};
};

TEST_F(IdentifyCatalogTest, ImportPostsTheLinkAndReadsTheDraft) {
    web.on(
        "POST", u"/api/vault/import-url"_s,
        test::ScriptedResponse::json(
            200,
            R"({"identified":true,"draft":{"brand":"Spyderco","blade_length_mm":88.9},"confidence":0.9})"));
    const IdentifyResult result = test::runTask(repo.importFromUrl(u"https://shop.example/p/1"_s));
    // Compared as parsed JSON, so spacing and key order in the body do not matter.
    EXPECT_EQ(web.last().jsonBody(), Json::parse(R"({"url":"https://shop.example/p/1"})"));
    EXPECT_TRUE(result.identified);
    ASSERT_TRUE(result.draft);
    EXPECT_EQ(*result.draft, Json::parse(R"({"brand":"Spyderco","blade_length_mm":88.9})"));
    // The scripted reply does send 0.9; this holds the import to leaving it unread.
    EXPECT_FALSE(result.confidence) << "an import carries no confidence";
    EXPECT_EQ(result.verificationSource, u"none"_s);

    web.on("POST", u"/api/vault/import-url"_s,
           test::ScriptedResponse::json(200, R"({"identified":false,"reason":"No product on that page."})"));
    // A page without a product is a normal 200 answer and comes back as a result, not as an
    // exception.
    const IdentifyResult unread = test::runTask(repo.importFromUrl(u"https://shop.example/"_s));
    EXPECT_FALSE(unread.identified);
    EXPECT_EQ(unread.reason, u"No product on that page."_s);
    EXPECT_FALSE(unread.draft);
}

TEST_F(IdentifyCatalogTest, ImportRefusalsSpeakToTheMemberAndKeepTheirCode) {
    struct Case {
        int status;
        const char* answer;
        QString message;
    };
    // The first three expected sentences differ from the server's, so passing those through would
    // fail the case. 503 has no wording of its own and must keep the server's.
    const Case cases[] = {
        {402, R"({"error":"insufficient_credits","message":"You're out of AI credits."})",
         u"You're out of credits."_s},
        {429, R"({"error":"rate_limited","message":"Too many."})", u"Slow down a moment."_s},
        {400, R"({"error":"invalid_url","message":"Bad."})",
         u"That doesn't look like a valid product link."_s},
        {503, R"({"error":"busy","message":"The reader is resting."})", u"The reader is resting."_s},
    };
    for (const Case& c : cases) {
        // All cases share the same assertions, so the status in the trace tells which one failed.
        SCOPED_TRACE(c.status);
        web.on("POST", u"/api/vault/import-url"_s, test::ScriptedResponse::json(c.status, c.answer));
        try {
            (void)test::runTask(repo.importFromUrl(u"https://shop.example/p/1"_s));
            // Without this line an import that returned normally would skip the handler and the
            // case would pass.
            ADD_FAILURE() << "the refusal passed as an answer";
        } catch (const ApiException& e) {
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(e.error(), QString::fromStdString(Json::parse(c.answer)["error"].get<std::string>()));
            EXPECT_EQ(e.message(), c.message);
            // The reworded exception carries status, code and message, but not the reply's body.
            EXPECT_FALSE(e.body());
        }
    }
    // A draft that is not an object is a type error, not an empty import.
    web.on("POST", u"/api/vault/import-url"_s, test::ScriptedResponse::json(200, R"({"draft":"brand"})"));
    EXPECT_THROW((void)test::runTask(repo.importFromUrl(u"https://shop.example/p/1"_s)), JsonFormatError);
}

TEST_F(IdentifyCatalogTest, SearchSendsTheTrimmedTextEncodedWholeAndKeepsTheOrder) {
    // The second entry is sparse on purpose of the checks below: no brand, no image, no draft and
    // a numeric model.
    web.on("GET", u"/api/catalog/search"_s, test::ScriptedResponse::json(200, R"({"results":[
               {"brand":"Spyderco","model":"Para 3","variant":null,"image_url":"https://img.example/p3.jpg",
                "draft":{"brand":"Spyderco","model":"Para 3"}},
               {"model":940,"variant":"S90V"}]})"));
    const auto results = test::runTask(repo.searchCatalog(u"  A&B +1 "_s));
    // The outer spaces go first, leaving "A&B +1"; then "&" becomes %26, the space %20 and "+"
    // %2B. Sent raw, "&" would start a new parameter.
    EXPECT_EQ(web.last().query, u"q=A%26B%20%2B1"_s);
    ASSERT_EQ(results.size(), 2U);
    EXPECT_EQ(results[0].brand, u"Spyderco"_s);
    EXPECT_EQ(results[0].imageUrl, u"https://img.example/p3.jpg"_s);
    EXPECT_FALSE(results[0].variant);
    EXPECT_EQ(results[0].draft, Json::parse(R"({"brand":"Spyderco","model":"Para 3"})"));
    // QString equality does not tell null from empty, so this accepts either.
    EXPECT_EQ(results[1].brand, QString());
    EXPECT_EQ(results[1].model, u"940"_s) << "a number is taken in its text form";
    EXPECT_EQ(results[1].draft, Json::object());

    // Drops the request of the first search, so that an empty list below speaks for the next call
    // alone.
    web.clearRequests();
    EXPECT_TRUE(test::runTask(repo.searchCatalog(u" p "_s)).empty());
    EXPECT_TRUE(web.requests().isEmpty()) << "one character asks nothing";

    web.on("GET", u"/api/catalog/search"_s, test::ScriptedResponse::json(200, "{}"));
    // Two characters are the shortest text that is sent. An object without "results" is an
    // ordinary empty search.
    EXPECT_TRUE(test::runTask(repo.searchCatalog(u"pa"_s)).empty());
    // Wrong at three depths: the list is an object, an entry is a string, and the reply itself is
    // an array.
    for (const char* wrong : {R"({"results":{}})", R"({"results":["Para 3"]})", R"([])"}) {
        SCOPED_TRACE(wrong);
        web.on("GET", u"/api/catalog/search"_s, test::ScriptedResponse::json(200, wrong));
        EXPECT_THROW((void)test::runTask(repo.searchCatalog(u"pa"_s)), JsonFormatError);
    }
    web.on("GET", u"/api/catalog/search"_s,
           test::ScriptedResponse::json(500, R"({"error":"boom","message":"The catalogue is down."})"));
    // Server errors on a search surface as exceptions and are not mistaken for an empty catalogue.
    EXPECT_THROW((void)test::runTask(repo.searchCatalog(u"pa"_s)), ApiException);
}

} // namespace
} // namespace dadav
