// SPDX-License-Identifier: GPL-3.0-or-later
// The market records over their rows: defaults, derived accessors, and rows of the wrong shape
// failing the read instead of a later paint.
#include "features/market/market_records.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// Feeds small inline JSON values to the records' static readers and compares what the accessors
// give back. Good rows check the defaults for missing and null columns and the texts derived from
// several columns; bad rows must throw JsonFormatError from the reader itself. The facets reader
// is the lenient one, turning odd shapes into empty lists, and the finder query is checked as a
// hash key. The tests share no state and need no server.
TEST(MarketRecords, NumbersAsTheyCameAndCountsCutTowardZero) {
    const BrandValue brand = BrandValue::fromRow(
        Json{{"brand", "Civivi"}, {"sale_count", 41.9}, {"median_price", 60}, {"min_price", nullptr}});
    EXPECT_EQ(brand.saleCount(), 41);
    // "model_count" is missing from the row and counts as 0, while the null "min_price" below
    // stays none instead of becoming a price of 0.
    EXPECT_EQ(brand.modelCount(), 0);
    EXPECT_EQ(brand.medianPrice(), 60.0);
    EXPECT_EQ(brand.minPrice(), std::nullopt);
    EXPECT_EQ(brand.steadiness(), u"Unrated"_s);

    const ModelValue empty = ModelValue::fromRow(Json::object());
    EXPECT_EQ(empty.name(), u" "_s) << "the space is always there";
    EXPECT_EQ(empty.saleCount(), 0);
}

TEST(MarketRecords, FinderRowNameAndInches) {
    const FinderRow row = FinderRow::fromRow(
        Json{{"brand", "Spyderco"}, {"model", "Para 3"}, {"variant", "C223GP"}, {"blade_length_mm", 89}});
    EXPECT_EQ(row.name(), u"Spyderco Para 3 \u00b7 C223GP"_s);
    // 89 mm / 25.4 is about 3.50394 inches.
    EXPECT_NEAR(*row.bladeLengthIn(), 3.5039, 1e-4);
    EXPECT_EQ(FinderRow::fromRow(Json{{"brand", "A"}, {"model", "B"}, {"variant", ""}}).name(), u"A B"_s);
    EXPECT_EQ(FinderRow::fromRow(Json{{"brand", "A"}, {"model", "B"}}).bladeLengthIn(), std::nullopt);
}

TEST(MarketRecords, DropKindsAndWatchHosts) {
    struct Kind {
        Json kind;
        QString label;
        QString kept;
    };
    // An unknown kind such as "sale" keeps its own text but takes the label of a new drop; a null
    // kind reads as "new" itself.
    const Kind kinds[] = {{"restock", u"Back in stock"_s, u"restock"_s},
                          {"price_drop", u"Price drop"_s, u"price_drop"_s},
                          {"new", u"New drop"_s, u"new"_s},
                          {"sale", u"New drop"_s, u"sale"_s},
                          {nullptr, u"New drop"_s, u"new"_s}};
    for (const Kind& k : kinds) {
        const DropEvent drop = DropEvent::fromRow(Json{{"kind", k.kind}});
        EXPECT_EQ(drop.kindLabel(), k.label);
        EXPECT_EQ(drop.kind(), k.kept);
    }

    struct Host {
        const char* url;
        QString host;
    };
    const Host hosts[] = {
        {"https://www.shop.example/p/1", u"shop.example"_s},
        {"https://shop.example/p/1", u"shop.example"_s},
        {"https://wwwx.example", u"wwwx.example"_s},
        {"/just/a/path", u""_s},
        {"www.not a url", u"not a url"_s},
    };
    for (const Host& h : hosts)
        EXPECT_EQ(ProductFollow::fromRow(Json{{"id", "w1"}, {"url", h.url}}).host(), h.host) << h.url;
    const ProductFollow watch =
        ProductFollow::fromRow(Json{{"id", "w1"}, {"last_available", true}, {"news_optin", nullptr}});
    EXPECT_EQ(watch.lastAvailable(), true);
    // Null stays none, apart from a plain false.
    EXPECT_EQ(watch.newsOptin(), std::nullopt);
    EXPECT_EQ(watch.url(), QString());
}

TEST(MarketRecords, RowsOfTheWrongShapeFailTheRead) {
    // Brand and model rows share these four columns, so one table serves both readers.
    const Json rows[] = {
        Json{{"brand", 7}},
        Json{{"sale_count", "12"}},
        Json{{"median_price", "80"}},
        Json{{"price_stddev", true}},
    };
    for (const Json& row : rows) {
        EXPECT_THROW((void)BrandValue::fromRow(row), JsonFormatError) << row.dump();
        EXPECT_THROW((void)ModelValue::fromRow(row), JsonFormatError) << row.dump();
    }
    EXPECT_THROW((void)FinderRow::fromRow(Json{{"retention", "high"}}), JsonFormatError);
    EXPECT_THROW((void)DropEvent::fromRow(Json{{"price", "12"}}), JsonFormatError);
    EXPECT_THROW((void)ProductFollow::fromRow(Json{{"url", "https://a.example"}}), JsonFormatError)
        << "a watch needs its id";
    EXPECT_THROW((void)ProductFollow::fromRow(Json{{"id", 5}}), JsonFormatError);
    EXPECT_THROW((void)ProductFollow::fromRow(Json{{"id", "w"}, {"last_available", "yes"}}), JsonFormatError);
    EXPECT_THROW((void)modelValueRows(Json{{"brand", "A"}}), JsonFormatError) << "not a list";
    EXPECT_THROW((void)modelValueRows(Json::array({1})), JsonFormatError) << "not a row";
    // The bytes go through parsing and fromRow in one call.
    EXPECT_EQ(readModelValueRows(R"([{"brand":"A","model":"B","p25":10.5}])").front().p25(), 10.5);
}

TEST(MarketRecords, FacetsOfEveryShape) {
    struct Case {
        const char* reply;
        FinderFacets facets;
    };
    // In the second reply one good entry survives four bad neighbours, and neither the text nor
    // the null list fails the read.
    const Case cases[] = {
        {R"({"brands":[{"v":"Civivi"},{"v":"Spyderco"}],"steels":[{"v":"S30V"}],"locks":[{"v":"Liner"}]})",
         {{u"Civivi"_s, u"Spyderco"_s}, {u"S30V"_s}, {u"Liner"_s}}},
        {R"({"brands":[{"v":1},"x",{"w":"a"},{"v":null},{"v":"Kept"}],"steels":"S30V","locks":null})",
         {{u"Kept"_s}, {}, {}}},
        {R"([{"v":"a"}])", {}},
        {R"("text")", {}},
        {R"(null)", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FinderFacets::fromReply(parseJson(std::string_view(c.reply))), c.facets) << c.reply;
}

TEST(MarketRecords, FinderQueriesAreKeysByValue) {
    FinderQuery a{.brand = u"Civivi"_s, .minIn = 3.5, .sort = FinderSort::Cheap};
    FinderQuery b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Only equality is checked after the change: different keys may still share a hash.
    b.sort = FinderSort::Spendy;
    EXPECT_NE(a, b);
    EXPECT_NE(FinderQuery{.brand = u""_s}, FinderQuery{}) << "an empty text is not none, as a key";
}

} // namespace
} // namespace dadav
