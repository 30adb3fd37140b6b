// SPDX-License-Identifier: GPL-3.0-or-later
// The history's query against a scripted backend, its boundary and search rules, and a row's texts.
#include "features/vazez/vazez_history.h"

#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <nlohmann/json.hpp>

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

// Checks which filters a view of the history turns into, and how the returned rows become card
// texts and the next page's key. The fixture's sent() runs one fetch against a scripted server
// that answers with an empty list, then hands back the request's query, so those tests judge what
// was asked and not what was returned. The row tests at the end need no backend and feed JSON
// straight to the pure functions.
const QString kRowId = u"0b7c7a52-3d55-4a8e-9a53-5a2e0cbb7f11"_s;

class VazezHistoryTest : public ::testing::Test {
protected:
    test::ScriptedBackend backend;

    // The filters the query sent, decoded, by parameter name.
    QUrlQuery sent(VazezHistoryQuery query) {
        // The route has to be registered before the fetch runs, and last() is read only
        // afterwards. A test may call sent() repeatedly, because each call looks at the newest
        // request.
        backend.server.on("GET", u"/rest/v1/live_checks"_s, test::ScriptedResponse::json(200, "[]"));
        (void)runTask(fetchVazezHistory(backend.client, test::kScriptedMember, std::move(query)));
        return QUrlQuery(backend.server.last().query);
    }
    static QString value(const QUrlQuery& query, const QString& key) {
        // Full decoding lets the expectations be written as plain text. QUrlQuery leaves a plus
        // sign as a plus, which the "a+b" case depends on.
        return query.queryItemValue(key, QUrl::FullyDecoded);
    }
};

TEST_F(VazezHistoryTest, TheNewestPageOfTheMember) {
    const QUrlQuery query = sent({});
    EXPECT_EQ(value(query, u"user_id"_s), u"eq."_s + test::kScriptedMember);
    EXPECT_EQ(value(query, u"order"_s), u"created_at.desc.nullslast,id.desc.nullslast"_s);
    // 51 is the page size of 50 plus one row that shows whether an older page exists.
    EXPECT_EQ(value(query, u"limit"_s), u"51"_s);
    EXPECT_FALSE(query.hasQueryItem(u"or"_s));
    EXPECT_FALSE(query.hasQueryItem(u"platform"_s));
}

TEST_F(VazezHistoryTest, SearchWordsAreLiteralCaseFreeAndQuotedOnce) {
    struct Case {
        QString typed;
        QString pattern; // as the server reads it inside the group
    };
    // Two layers of escaping add up here. "a+b" is trimmed and becomes a\+b as a regular
    // expression, and quoting it then doubles the backslash. One typed backslash therefore ends up
    // as four, while a double quote, plain to the expression, gets a single backslash from the
    // quoting. "Böker" needs neither layer and stays bare.
    const Case cases[] = {
        {u"  a+b  "_s, u"\"a\\\\+b\""_s},
        {u"Para (3)"_s, u"\"Para \\\\(3\\\\)\""_s},
        {u"say \"hi\""_s, u"\"say \\\"hi\\\"\""_s},
        {u"back\\slash"_s, u"\"back\\\\\\\\slash\""_s},
        {u"Böker"_s, u"Böker"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const QUrlQuery query = sent({.query = c.typed});
        EXPECT_EQ(value(query, u"or"_s), u"(raw_title.imatch."_s + c.pattern + u",parsed_brand.imatch."_s +
                                             c.pattern + u",parsed_model.imatch."_s + c.pattern + u")"_s);
    }
    // Hyphen, slash and letters beyond ASCII pass through unescaped.
    EXPECT_EQ(regexLiteral(u".^$*+?()[]{}|\\-/ö"_s), u"\\.\\^\\$\\*\\+\\?\\(\\)\\[\\]\\{\\}\\|\\\\-/ö"_s);
}

TEST_F(VazezHistoryTest, SearchIsCutAtFortyCodePoints) {
    const QString knife = QString::fromUtf8("\U0001F52A");
    QString typed = u"  "_s;
    for (int i = 0; i < 60; ++i)
        typed += knife;
    // The outer blanks must go before the cut, or the two leading ones would use up two of the
    // forty places and leave 38 knives. Each knife is a surrogate pair, hence 80 units for 40 code
    // points.
    const QString words = vazezSearchWords(typed + u"  "_s);
    EXPECT_EQ(words.toUcs4().size(), 40);
    EXPECT_EQ(words.size(), 80); // UTF-16 units
    EXPECT_EQ(vazezSearchWords(QString(60, u'x')), QString(40, u'x'));
}

TEST_F(VazezHistoryTest, PlatformsAndTheKeysetBoundary) {
    // The "mobile" chip covers two stored platform values, so it needs a list filter where "ebay"
    // needs a plain equality.
    EXPECT_EQ(value(sent({.platform = u"mobile"_s}), u"platform"_s), u"in.(\"mobile\",\"mobile-live\")"_s);
    EXPECT_EQ(value(sent({.platform = u"ebay"_s}), u"platform"_s), u"eq.ebay"_s);

    // 10:00 at -05:00 is 15:00 UTC, and the microseconds survive the conversion. The id part
    // settles ties: rows sharing the boundary's timestamp are still reached when their id is
    // lower, which matches the descending order of the request.
    const QUrlQuery paged = sent({.before = u"2026-03-14T10:00:00.123456-05:00"_s, .beforeId = kRowId});
    EXPECT_EQ(
        value(paged, u"or"_s),
        u"(created_at.lt.\"2026-03-14T15:00:00.123456Z\",and(created_at.eq.\"2026-03-14T15:00:00.123456Z\",id.lt."_s +
            kRowId + u"))"_s);
    // An unreadable date, an id that is no UUID and a missing id each drop the whole boundary.
    // With no search words set, the absent "or" filter shows that nothing of it was sent.
    for (const VazezHistoryQuery& broken :
         {VazezHistoryQuery{.before = u"yesterday"_s, .beforeId = kRowId},
          VazezHistoryQuery{.before = u"2026-03-14T10:00:00Z"_s, .beforeId = u"7"_s},
          VazezHistoryQuery{.before = u"2026-03-14T10:00:00Z"_s}}) {
        EXPECT_FALSE(vazezHistoryBoundary(broken));
        EXPECT_FALSE(sent(broken).hasQueryItem(u"or"_s));
    }
}

TEST(VazezHistoryRows, CardsShowWhatTheRowsHave) {
    struct Case {
        const char* row;
        const char* title;
        const char* subtitle;
        QStringList values;
    };
    // The first row shows that brand and model win over raw_title, and that cents appear only when
    // there are some. In the others an empty brand is skipped, a low without a high gives no
    // range, and a text median counts as missing. "Used" is always listed, with a dash when there
    // is no median.
    const Case cases[] = {
        {R"({"platform":"desktop","parsed_brand":"Benchmade","parsed_model":"Bugout","raw_title":"x",
             "market_median":1234,"market_low":1000.5,"market_high":1500,"retail_median":170,"bid_at_check":95,
             "market_n":14,"created_at":"2026-03-14T10:00:00.5+00:00"})",
         "Benchmade Bugout",
         "desktop \u00B7 2026-03-14",
         {u"Used $1,234"_s, u"Range $1,000.50\u2013$1,500"_s, u"New $170"_s, u"Bid $95"_s,
          u"14 comparables"_s}},
        {R"({"parsed_brand":"","parsed_model":"Para 3"})", "Para 3", " \u00B7 ", {u"Used \u2014"_s}},
        {R"({"raw_title":"lot 7","market_low":5})", "lot 7", " \u00B7 ", {u"Used \u2014"_s}},
        {R"({"market_median":"n/a"})", "Price check", " \u00B7 ", {u"Used \u2014"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const Json row = Json::parse(c.row);
        EXPECT_EQ(vazezHistoryTitle(row), QString::fromUtf8(c.title));
        EXPECT_EQ(vazezHistorySubtitle(row), QString::fromUtf8(c.subtitle));
        EXPECT_EQ(vazezHistoryValues(row), c.values);
    }
}

TEST(VazezHistoryRows, LoadOlderTakesTheFiftiethRow) {
    Json rows = Json::array();
    for (int i = 0; i < 51; ++i)
        rows.push_back(Json{{"id", "id-" + std::to_string(i)}, {"created_at", "t" + std::to_string(i)}});
    // Row index 49 is the 50th and last one shown. Taking index 50 would lose that row, since the
    // boundary asks for strictly older ones. The texts are copied unchecked ("t49" is no date), as
    // validation belongs to vazezHistoryBoundary.
    const VazezHistoryQuery older = vazezOlderPage({.platform = u"ebay"_s, .query = u"bug"_s}, rows);
    EXPECT_EQ(older.before, u"t49"_s);
    EXPECT_EQ(older.beforeId, u"id-49"_s);
    EXPECT_EQ(older.platform, u"ebay"_s);
    EXPECT_EQ(older.query, u"bug"_s);
}

} // namespace
} // namespace dadav
