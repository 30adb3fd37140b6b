// SPDX-License-Identifier: GPL-3.0-or-later
// The send history's request path for each change of state, `who`, the dispatch lines with their
// fallbacks, the body shown as plain text and the recipients' cells.
#include "features/admin/newsletter/communications_history.h"

#include "testing/time_zone_scope.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Walks one state object through a chain of changes and compares the full request path after each.
// Because the steps share the object, an expected query also shows what earlier steps left behind,
// so their order matters. The last step fills the state and then changes the filter, which must
// bring back the defaults apart from the type.
TEST(CommunicationsHistory, EachChangeOfStateMakesItsPath) {
    const QString base = u"/api/admin/communications?"_s;
    CommunicationsHistoryState s;
    struct Step {
        const char* name;
        std::function<void(CommunicationsHistoryState&)> change;
        QString query;
    };
    // The id "d 1&2" holds a space and an ampersand to prove that values are percent-encoded; a
    // bare "&" would split the query into another pair.
    const std::vector<Step> steps{
        {"initial", [](auto&) {}, u"type=all&page=1&limit=50&recipientPage=1"_s},
        {"next page", [](auto& st) { st.toPage(2); }, u"type=all&page=2&limit=50&recipientPage=1"_s},
        {"open", [](auto& st) { st.open(u"d 1&2"_s, u"email"_s); },
         u"type=all&page=2&limit=50&recipientPage=1&channel=email&id=d%201%262"_s},
        {"recipients page", [](auto& st) { st.toRecipientPage(3); },
         u"type=all&page=2&limit=50&recipientPage=3&channel=email&id=d%201%262"_s},
        {"dispatch pager keeps the open dispatch", [](auto& st) { st.toPage(1); },
         u"type=all&page=1&limit=50&recipientPage=3&channel=email&id=d%201%262"_s},
        {"close", [](auto& st) { st.close(); }, u"type=all&page=1&limit=50&recipientPage=1"_s},
        {"reopen then filter",
         [](auto& st) {
             // Moves both pages and opens a dispatch first, so that the filter change has
             // something to undo in each field.
             st.toPage(4);
             st.open(u"x"_s, u"sms"_s);
             st.toRecipientPage(2);
             st.chooseType(u"sms"_s);
         },
         u"type=sms&page=1&limit=50&recipientPage=1"_s},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(s);
        EXPECT_EQ(s.path(), base + step.query);
    }
    // Checks the field itself as well, after the path has shown that no id is sent.
    EXPECT_FALSE(s.selectedId);
}

// Covers each step of the fallback: a display name, a handle when the name is null, the id when
// neither exists, and the id again when no row or no profiles are found.
TEST(CommunicationsHistory, WhoNamesMembersByNameHandleOrId) {
    const Json profiles = Json::parse(R"([{"id":"a","display_name":"Ann","handle":"ann"},
        {"id":"b","display_name":null,"handle":"bo"},{"id":"c"}])");
    EXPECT_EQ(communicationsWho(profiles, "a"), u"Ann"_s);
    EXPECT_EQ(communicationsWho(profiles, "b"), u"bo"_s);
    EXPECT_EQ(communicationsWho(profiles, "c"), u"c"_s);
    EXPECT_EQ(communicationsWho(profiles, "zz"), u"zz"_s) << "no member row";
    // Null means that no member sent it, which differs from an unknown member such as "zz".
    EXPECT_EQ(communicationsWho(profiles, Json()), u"System"_s);
    EXPECT_EQ(communicationsWho(Json(), "a"), u"a"_s) << "no profiles at all";
}

// Feeds sample answers to the row, opened dispatch and recipient functions, first with full data
// and then with fields left out to reach the fallbacks.
TEST(CommunicationsHistory, DispatchLinesAndTheOpenedDispatch) {
    // Times are shown in local time, so the zone is fixed. In early March Chicago is six hours
    // behind UTC, which turns 18:05Z into 12:05.
    const test::TimeZoneScope zone("America/Chicago");
    const Json profiles = Json::parse(R"([{"id":"s","display_name":"Staff"}])");
    const CommunicationsDispatchView row = communicationsDispatchView(
        Json::parse(R"({"id":"d1","channel":"email","title":"Spring","audience":"users","status":"sent",
            "sent":10,"failed":1,"recipients":11,"createdAt":"2026-03-01T18:05:00Z","scheduledAt":null,"sentBy":"s"})"),
        profiles);
    EXPECT_EQ(row.kinds, u"email \u00b7 users \u00b7 sent"_s);
    EXPECT_EQ(row.counts, u"10 sent \u00b7 1 failed \u00b7 11 recipients"_s);
    EXPECT_EQ(row.created, u"2026-03-01 12:05 \u00b7 By Staff"_s);
    EXPECT_FALSE(row.scheduled);
    // An unparseable createdAt gives the dash and the missing sentBy gives "System", while the
    // valid scheduledAt still fills its line.
    const CommunicationsDispatchView scheduled = communicationsDispatchView(
        Json::parse(
            R"({"id":"d2","channel":"email","scheduledAt":"2026-03-02T15:00:00Z","createdAt":"bad"})"),
        profiles);
    EXPECT_EQ(scheduled.scheduled, u"Scheduled 2026-03-02 09:00"_s);
    EXPECT_EQ(scheduled.created, u"\u2014 \u00b7 By System"_s);

    // Both bodies are present here, so the result proves that the HTML one is chosen.
    const CommunicationsSelectedView html = communicationsSelectedView(
        Json::parse(
            R"({"subject":"Hi","channel":"email","status":"sent","audience":"subscribers","sent_by":"s",
            "completed_at":"2026-03-01T18:05:00Z","body_html":"<p>One <b>two</b></p><ul><li>x</li></ul>","body":"ignored"})"),
        profiles);
    EXPECT_EQ(html.kinds, u"email \u00b7 sent \u00b7 subscribers"_s) << "channel, status, audience";
    EXPECT_EQ(html.sentBy, u"Sent by Staff \u00b7 Completed 2026-03-01 12:05"_s);
    EXPECT_EQ(html.body, u"One two\n\n\u2022 x"_s);
    // No subject and no HTML: the subject falls back to the fixed label and the text body is used
    // unchanged.
    const CommunicationsSelectedView sms = communicationsSelectedView(
        Json::parse(R"({"channel":"sms","body":"Text only","sent_by":null})"), profiles);
    EXPECT_EQ(sms.subject, u"SMS message"_s);
    EXPECT_EQ(sms.body, u"Text only"_s);
    EXPECT_EQ(sms.sentBy, u"Sent by System \u00b7 Completed \u2014"_s);
    EXPECT_EQ(communicationsSelectedView(Json::object(), profiles).body, u"No message body stored."_s);

    // provider_id and error are left out on purpose; their cells must hold a dash so that later
    // cells keep their columns.
    EXPECT_EQ(
        communicationsRecipientCells(Json::parse(R"({"user_id":"s","destination":"a@x.test","status":"sent",
        "updated_at":"2026-03-01T18:05:00Z"})"),
                                     profiles),
        (QStringList{u"Staff"_s, u"a@x.test"_s, u"sent"_s, u"\u2014"_s, u"\u2014"_s, u"2026-03-01 12:05"_s}));
    // An empty row still gives a first cell, since a missing user_id reads as null.
    EXPECT_EQ(communicationsRecipientCells(Json::object(), profiles).front(), u"System"_s);
}

} // namespace
} // namespace dadav
