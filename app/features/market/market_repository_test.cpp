// SPDX-License-Identifier: GPL-3.0-or-later
// Every read and write of the market repository against a scripted backend and web API: the
// requests as sent, the answers as read, the failures as they come.
#include "features/market/market_repository.h"

#include "core/api/api_exception.h"
#include "core/backend/backend_errors.h"
#include "core/state/provider_container.h"
#include "features/market/market_providers.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Runs the repository against two scripted servers: window.backend.server answers the reads and
// window.site the web-API writes. A test first scripts a reply for a method and path, then runs
// the task to its end, then compares both the result and the request that was sent. Queries are
// compared as whole decoded texts, so an extra, missing or reordered parameter fails the test. The
// signed-out case builds its own window instead of using the fixture.
const QString kBrands = u"/rest/v1/market_brand_value"_s;
const QString kModels = u"/rest/v1/market_model_value"_s;
const QString kCatalog = u"/rest/v1/catalog_value"_s;
const QString kFollowBrand = u"/api/brands/follow"_s;
const QString kFollowProduct = u"/api/products/follow"_s;

class MarketRepositoryTest : public ::testing::Test {
protected:
    // Comes from the window's container, which is what connects the repository to the scripted
    // servers.
    [[nodiscard]] MarketRepository& repo() { return *window.container->read(marketRepositoryProvider); }
    // Looks at the latest request to the path, so it has to be called right after the read it
    // checks. With nothing sent it gives an empty text, which fails the comparison instead of
    // crashing.
    [[nodiscard]] QString lastQuery(const QString& path) const {
        const auto sent = window.backend.server.requestsTo(path);
        return sent.isEmpty() ? QString() : sent.last().decodedQuery();
    }

    test::ScriptedWindow window;
};

TEST_F(MarketRepositoryTest, ListReadsAskForTheirOrdersAndLimits) {
    auto& server = window.backend.server;
    // A scripted row needs just the columns a test looks at; the records give defaults for the
    // rest.
    server.on("GET", kBrands, ScriptedResponse::json(200, R"([{"brand":"Civivi","sale_count":9}])"));
    server.on("GET", kModels, ScriptedResponse::json(200, R"([{"brand":"Civivi","model":"Elementum"}])"));
    server.on("GET", u"/rest/v1/drop_events"_s,
              ScriptedResponse::json(200, R"([{"id":"d1","kind":"restock"}])"));
    server.on("GET", u"/rest/v1/product_follows"_s, ScriptedResponse::json(200, R"([{"id":"w1"}])"));

    EXPECT_EQ(runTask(repo().brands()).front().saleCount(), 9);
    EXPECT_EQ(lastQuery(kBrands), u"select=*&order=sale_count.desc.nullslast&limit=100"_s);
    EXPECT_EQ(runTask(repo().allModels()).size(), 1u);
    EXPECT_EQ(lastQuery(kModels), u"select=*&order=sale_count.desc.nullslast&limit=500"_s);
    (void)runTask(repo().models(u"  civivi "_s));
    // The same view as allModels, now narrowed to one brand: "  civivi " is sent trimmed and in
    // its canonical spelling, and the limit falls from 500 to 50.
    EXPECT_EQ(lastQuery(kModels), u"select=*&brand=ilike.Civivi&order=sale_count.desc.nullslast&limit=50"_s);
    EXPECT_EQ(runTask(repo().drops()).front().kindLabel(), u"Back in stock"_s);
    EXPECT_EQ(lastQuery(u"/rest/v1/drop_events"_s),
              u"select=id,store_id,kind,product_id,title,brand,price,url,image,created_at"
              "&order=created_at.desc.nullslast&limit=60"_s);
    EXPECT_EQ(runTask(repo().watches()).front().id(), u"w1"_s);
    // Besides the columns and order, this pins the active filter; no limit is sent.
    EXPECT_EQ(lastQuery(u"/rest/v1/product_follows"_s),
              u"select=id,url,platform,label,last_available,news_optin,expires_at,created_at"
              "&active=eq.true&order=created_at.desc.nullslast"_s);
}

TEST_F(MarketRepositoryTest, OneBrandOrModelIsMaybeSingleAndLiteral) {
    auto& server = window.backend.server;
    // The three replies are used up in order, one for each brand() call below: a match, no match,
    // and two matches.
    server.onceThen("GET", kBrands, ScriptedResponse::json(200, R"([{"brand":"CIVIVI","median_price":60}])"));
    server.onceThen("GET", kBrands, ScriptedResponse::json(200, "[]"));
    server.onceThen("GET", kBrands, ScriptedResponse::json(200, R"([{"brand":"A"},{"brand":"a"}])"));

    const auto found = runTask(repo().brand(u"civivi"_s));
    ASSERT_TRUE(found);
    // The result keeps the row's own spelling, although the query asked for "Civivi".
    EXPECT_EQ(found->brand(), u"CIVIVI"_s);
    EXPECT_EQ(lastQuery(kBrands), u"select=*&brand=ilike.Civivi"_s);
    EXPECT_EQ(runTask(repo().brand(u"100%_b\\"_s)), std::nullopt);
    // The percent sign, the underscore and the backslash each get a backslash in front; the rest
    // of the name is untouched.
    EXPECT_EQ(lastQuery(kBrands), u"select=*&brand=ilike.100\\%\\_b\\\\"_s)
        << "wildcards match only themselves";
    // Two rows whose brands differ only in case both match a case-insensitive lookup, so neither
    // can be picked as the one brand.
    EXPECT_THROW((void)runTask(repo().brand(u"a"_s)), PostgrestException) << "two rows are a failure";

    server.on("GET", kModels, ScriptedResponse::json(200, "[]"));
    // An empty list reads as none, and the spaces around the model are gone from the query.
    EXPECT_EQ(runTask(repo().model(u"civivi"_s, u"  Elementum  "_s)), std::nullopt);
    EXPECT_EQ(lastQuery(kModels), u"select=*&brand=ilike.Civivi&model=ilike.Elementum"_s);
}

TEST_F(MarketRepositoryTest, FinderFiltersDropEmptyAndNonPositiveLimits) {
    // No rows are needed, as the test looks only at the queries sent.
    window.backend.server.on("GET", kCatalog, ScriptedResponse::json(200, "[]"));
    struct Case {
        FinderQuery query;
        QString sent;
    };
    // The second case sets all the fields, yet its empty brand and its limits of 0, -2 and 0 leave
    // no trace; steel and lock remain. In the third, 2.5 and 4 inches become 63.5 and 101.6 mm,
    // and the blade column appears twice, once for each bound. Brand follows the chosen order in
    // all four.
    const Case cases[] = {
        {{}, u"select=*&order=sale_count.desc.nullslast,brand.asc.nullslast&limit=60"_s},
        {{.brand = u""_s,
          .steel = u"S30V"_s,
          .lock = u"Liner"_s,
          .minIn = 0,
          .maxIn = -2,
          .maxPrice = 0,
          .sort = FinderSort::Retention},
         u"select=*&blade_steel=eq.S30V&lock_type=eq.Liner&order=retention.desc.nullslast"
         ",brand.asc.nullslast&limit=60"_s},
        {{.brand = u"Civivi"_s, .minIn = 2.5, .maxIn = 4, .maxPrice = 150, .sort = FinderSort::Cheap},
         u"select=*&brand=eq.Civivi&blade_length_mm=gte.63.5&blade_length_mm=lte.101.6"
         "&median_price=lte.150&order=median_price.asc.nullslast,brand.asc.nullslast&limit=60"_s},
        {{.sort = FinderSort::Spendy},
         u"select=*&order=median_price.desc.nullslast,brand.asc.nullslast&limit=60"_s},
    };
    for (const Case& c : cases) {
        (void)runTask(repo().finderSearch(c.query));
        EXPECT_EQ(lastQuery(kCatalog).toStdString(), c.sent.toStdString());
    }
}

// The bounds meet the lengths as the items keep them (two decimals): a blade of exactly 3.00" is
// both at least and at most 3".
TEST_F(MarketRepositoryTest, FinderBladeBoundsAreTheStoredMillimetresWrittenExactly) {
    window.backend.server.on("GET", kCatalog, ScriptedResponse::json(200, "[]"));
    struct Case {
        double inches;
        QString mm;
    };
    // The lengths cover plain products and rounding: 3.15 inches is 80.01 mm, 1.005 is 25.527 and
    // rounds up to 25.53, 0.01 is 0.254 and rounds down to 0.25. Even 0.001 inches keeps a bound
    // above zero, 0.0254 becoming 0.03.
    const Case cases[] = {
        {3, u"76.2"_s},      {3.5, u"88.9"_s},  {4, u"101.6"_s},    {2.75, u"69.85"_s}, {3.15, u"80.01"_s},
        {1.005, u"25.53"_s}, {0.01, u"0.25"_s}, {0.001, u"0.03"_s}, {12.5, u"317.5"_s}, {7, u"177.8"_s},
    };
    for (const Case& c : cases) {
        (void)runTask(repo().finderSearch({.minIn = c.inches, .maxIn = c.inches}));
        // One length serves as both bounds, so the two must be written with the same digits; a
        // difference in the last one could shut out a blade of exactly that length.
        EXPECT_EQ(lastQuery(kCatalog).toStdString(),
                  QString(u"select=*&blade_length_mm=gte."_s + c.mm + u"&blade_length_mm=lte."_s + c.mm +
                          u"&order=sale_count.desc.nullslast,brand.asc.nullslast&limit=60"_s)
                      .toStdString())
            << c.inches;
    }
}

TEST_F(MarketRepositoryTest, FacetsLabelsAndFollowedBrands) {
    auto& server = window.backend.server;
    // A function call goes out as a POST. The reply has a number for "steels" and no "locks", and
    // both must read as empty lists.
    server.on("POST", u"/rest/v1/rpc/catalog_facets"_s,
              ScriptedResponse::json(200, R"({"brands":[{"v":"Civivi"}],"steels":5})"));
    // "s1" comes twice and "s2" has a null label, which leaves a single entry.
    server.on("GET", u"/rest/v1/watched_stores"_s,
              ScriptedResponse::json(200, R"([{"id":"s1","brand_label":"Old"},{"id":"s2","brand_label":null},
                                              {"id":"s1","brand_label":"New"}])"));
    server.on(
        "GET", u"/rest/v1/brand_follows"_s,
        ScriptedResponse::json(200, R"([{"brand":"civivi"},{"brand":"Spyderco"},{"brand":"CIVIVI "}])"));

    EXPECT_EQ(runTask(repo().finderFacets()), (FinderFacets{{u"Civivi"_s}, {}, {}}));
    const StoreLabels labels = runTask(repo().storeLabels());
    EXPECT_EQ(labels, (StoreLabels{{u"s1"_s, u"New"_s}}))
        << "a later row replaces, a row without label is skipped";
    // The third row differs from the first by case and a trailing space, so it adds no brand; the
    // names come back canonical.
    EXPECT_EQ(runTask(repo().followedBrands()), (QStringList{u"Civivi"_s, u"Spyderco"_s}));
    // The list is narrowed to the signed-in member by id.
    EXPECT_EQ(lastQuery(u"/rest/v1/brand_follows"_s), u"select=brand&user_id=eq."_s + test::kScriptedMember);
    EXPECT_TRUE(runTask(repo().isFollowingBrand(u"  CIVIVI"_s)));
    EXPECT_FALSE(runTask(repo().isFollowingBrand(u"Benchmade"_s)));

    // Takes the place of the earlier reply for this path. The row has a label, so its id is read,
    // and a number there must throw.
    server.on("GET", u"/rest/v1/watched_stores"_s,
              ScriptedResponse::json(200, R"([{"id":7,"brand_label":"X"}])"));
    EXPECT_THROW((void)runTask(repo().storeLabels()), JsonFormatError);
    server.on("GET", u"/rest/v1/brand_follows"_s, ScriptedResponse::json(200, R"([{"brand":3}])"));
    EXPECT_THROW((void)runTask(repo().followedBrands()), JsonFormatError);
}

TEST(MarketRepositorySignedOut, FollowedBrandsNeedAMember) {
    // The empty member id gives a window with nobody signed in.
    test::ScriptedWindow window(QString{});
    auto repo = window.container->read(marketRepositoryProvider);
    EXPECT_FALSE(runTask(repo->isFollowingBrand(u"Civivi"_s)));
    // Asking for one brand answers false, but asking for the list is an error: an empty list would
    // look like a member who follows nothing.
    EXPECT_THROW((void)runTask(repo->followedBrands()), StateError);
    EXPECT_TRUE(window.backend.server.requests().isEmpty()) << "nothing asked";
}

TEST_F(MarketRepositoryTest, WritesCarryTheirBodiesAndReadTheReplies) {
    auto& site = window.site;
    // The first follow gets a silent reply, the second an explicit false; the order of the two
    // calls below depends on it.
    site.onceThen("POST", kFollowBrand, ScriptedResponse::json(200, "{}"));
    site.onceThen("POST", kFollowBrand, ScriptedResponse::json(200, R"({"following":false})"));
    site.on("DELETE", kFollowBrand, ScriptedResponse::json(200, "{}"));
    site.on("POST", kFollowProduct,
            ScriptedResponse::json(200, R"({"spent":6,"checksPerDay":3,"windowDays":14})"));
    site.on("DELETE", kFollowProduct, ScriptedResponse::json(200, R"({"ok":true})"));

    EXPECT_TRUE(runTask(repo().followBrand(u" civivi "_s))) << "absent counts as following";
    // The spaces and the lower case arrive unchanged, whereas the reads above send the canonical
    // name.
    EXPECT_EQ(site.last().jsonBody(), (Json{{"brand", " civivi "}})) << "as the caller has it";
    // What the reply says wins over the default of true for a follow.
    EXPECT_FALSE(runTask(repo().followBrand(u"Civivi"_s)));
    EXPECT_FALSE(runTask(repo().unfollowBrand(u"Civivi"_s))) << "absent counts as not following";
    EXPECT_EQ(site.last().method, "DELETE");
    EXPECT_EQ(site.last().jsonBody(), (Json{{"brand", "Civivi"}}));

    const Json reply = runTask(repo().addWatch(u"https://shop.example/p"_s, true, 6));
    // The whole reply comes back as it was, with its camel-case names, while the request body
    // below uses "checks_per_day".
    EXPECT_EQ(reply["windowDays"], 14);
    EXPECT_EQ(site.last().jsonBody(),
              (Json{{"url", "https://shop.example/p"}, {"news", true}, {"checks_per_day", 6}}));
    (void)runTask(repo().removeWatch(u"w1"_s));
    EXPECT_EQ(site.last().method, "DELETE");
    EXPECT_EQ(site.last().jsonBody(), (Json{{"id", "w1"}}));
    // The member's access token goes along with a web-API call.
    EXPECT_EQ(site.last().header("Authorization"), "Bearer access-1");

    // From here on the same path refuses with a 402 status.
    site.on(
        "POST", kFollowProduct,
        ScriptedResponse::json(402, R"({"error":"insufficient_credits","message":"Not enough credits."})"));
    try {
        (void)runTask(repo().addWatch(u"https://shop.example/p"_s, false, 1));
        // Reached only when nothing was thrown, so a swallowed refusal fails the test.
        ADD_FAILURE() << "the refusal passes through";
    } catch (const ApiException& refused) {
        // The text comes from the reply's "message", not from its "error" code.
        EXPECT_EQ(refused.message(), u"Not enough credits."_s);
    }
}

} // namespace
} // namespace dadav
