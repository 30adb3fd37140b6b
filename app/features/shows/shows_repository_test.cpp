// SPDX-License-Identifier: GPL-3.0-or-later
// ShowsRepository against a scripted backend and site: the requests as sent, the answers as read,
// the refusals before sending, and the paging of the directory.
#include "features/shows/shows_repository.h"

#include "core/backend/backend_errors.h"
#include "core/errors/errors.h"
#include "core/state/provider_container.h"
#include "features/shows/shows_providers.h"
#include "testing/run_task.h"
#include "testing/time_zone_scope.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Runs the repository against in-process servers that play the backend and the web site. A test
// scripts answers by HTTP method and path, runs a repository call to its end, then checks the
// request that went out and the records or exception that came back. The fixture's window supplies
// a signed-in member and a clock whose day is 2026-01-01, which is where the dates in the expected
// queries come from. Most tests take the repository from the container; the paging test builds its
// own to get a small page.
const QString kShows = u"/rest/v1/shows"_s;
const QString kListings = u"/rest/v1/exhibitor_listings"_s;

// The id and date are pasted in without JSON escaping, so they must be plain text. The row has no
// end date.
QByteArray showRow(const char* id, const char* start) {
    return QByteArray(R"({"id":")") + id + R"(","name":"Show )" + id + R"(","start_date":")" + start +
           R"("})";
}

class ShowsRepositoryTest : public ::testing::Test {
protected:
    [[nodiscard]] ShowsRepository& repo() { return *window.container->read(showsRepositoryProvider); }
    [[nodiscard]] test::ScriptedHttpServer& backend() { return window.backend.server; }
    [[nodiscard]] test::ScriptedHttpServer& site() { return window.site; }
    // Compares the path alone, so requests count whatever their method or query.
    [[nodiscard]] int requestsTo(const QString& path) const {
        int n = 0;
        for (const auto& request : window.backend.server.requests())
            n += request.path == path ? 1 : 0;
        return n;
    }

    // Declared before the window, so the zone is set before the window is built and restored after
    // it is gone. "Today" is a local day, and a device zone behind UTC could otherwise shift the
    // expected dates.
    test::TimeZoneScope zone{"UTC"};
    test::ScriptedWindow window;
};

TEST_F(ShowsRepositoryTest, BrowseAsksForCurrentShowsByStartDateAndPagesPastARowCap) {
    // Two rows a page make paging visible with three shows. The API client can be null because
    // browse reads through the backend client.
    ShowsRepository paged(window.backend.client, nullptr, 2);
    // Two rows fill the page, so a second read follows; its single row is short of two and ends
    // the paging.
    backend().onceThen("GET", kShows,
                       ScriptedResponse::json(200, "[" + showRow("a", "2026-01-02") + "," +
                                                       showRow("b", "2026-01-03") + "]"));
    backend().onceThen("GET", kShows, ScriptedResponse::json(200, "[" + showRow("c", "2026-02-01") + "]"));
    const std::vector<Show> shows = runTask(paged.browse(u"  "_s));
    ASSERT_EQ(shows.size(), 3u);
    EXPECT_EQ(shows[2].id, u"c"_s);
    ASSERT_EQ(requestsTo(kShows), 2);
    const auto& first = backend().requests().front();
    // The blank search text adds no name or location condition. The `or` group has two cases: an
    // end date from today on, or no end date and a start from today on.
    EXPECT_EQ(first.decodedQuery(),
              u"select=id,name,location,start_date,end_date,url,created_by,created_at"
              u"&or=(end_date.gte.2026-01-01,and(end_date.is.null,start_date.gte.2026-01-01))"
              u"&order=start_date.asc.nullslast&offset=0&limit=2"_s);
    // The offset moves on by the page size, from 0 to 2.
    EXPECT_TRUE(backend().last().decodedQuery().endsWith(u"&offset=2&limit=2"_s));
}

TEST_F(ShowsRepositoryTest, SearchSendsNothingUnderTwoCharactersAndAtMostTenRows) {
    backend().on("GET", kShows, ScriptedResponse::json(200, "[" + showRow("a", "2026-01-02") + "]"));
    // "  k  " is five characters long but one after trimming, so it counts as too short.
    for (const QString& text : {u""_s, u"k"_s, u"  k  "_s, u"    "_s})
        EXPECT_TRUE(runTask(repo().searchShows(text)).empty()) << text.toStdString();
    EXPECT_EQ(requestsTo(kShows), 0);
    EXPECT_EQ(runTask(repo().searchShows(u"ka"_s)).size(), 1u);
    EXPECT_EQ(requestsTo(kShows), 1);
    EXPECT_TRUE(backend().last().decodedQuery().contains(u"name.imatch.ka"_s));
    // The limit directly follows the order with no offset: a search is one read and does not page.
    EXPECT_TRUE(backend().last().decodedQuery().endsWith(u"&order=start_date.asc.nullslast&limit=10"_s));
}

TEST_F(ShowsRepositoryTest, ListingsOfAShowFollowTheViewerAndReadTheirDefaults) {
    // The first row leaves out the name and the status to show their defaults: "Exhibitor" and
    // approved.
    backend().on("GET", kListings,
                 ScriptedResponse::json(200, R"([{"id":"l1","show_id":"s1","user_id":"u1","flag_count":0},
                     {"id":"l2","show_id":"s1","user_id":"u2","display_name":"Forge Co","status":"pending",
                      "booth_number":"12"}])"));
    const std::vector<ExhibitorListing> listings = runTask(repo().listingsForShow(u"s1"_s, std::nullopt));
    EXPECT_EQ(
        backend().last().decodedQuery(),
        u"select=*&show_id=eq.s1&status=eq.approved&order=booth_number.asc.nullslast,display_name.asc.nullslast"_s);
    // The pending row is kept although the query asked for approved ones, and the row without a
    // booth stays first: filtering and sorting are left to the backend.
    ASSERT_EQ(listings.size(), 2u);
    EXPECT_EQ(listings[0].displayName, u"Exhibitor"_s);
    EXPECT_TRUE(listings[0].isApproved());
    EXPECT_FALSE(listings[1].isApproved());
    EXPECT_EQ(listings[1].boothNumber, u"12"_s);

    (void)runTask(repo().listingsForShow(u"s1"_s, u"u2"_s));
    // With a viewer, the plain status condition becomes an `or`, so u2's own listing is asked for
    // in any status.
    EXPECT_EQ(backend().last().decodedQuery(),
              u"select=*&show_id=eq.s1&or=(status.eq.approved,user_id.eq.u2)"
              u"&order=booth_number.asc.nullslast,display_name.asc.nullslast"_s);

    // Each row breaks one rule: a numeric id, no show_id, a numeric blurb, a flag_count sent as
    // text. One bad row fails the whole read instead of being skipped.
    const char* bad[] = {R"([{"id":7,"show_id":"s1","user_id":"u1"}])", R"([{"id":"l","user_id":"u1"}])",
                         R"([{"id":"l","show_id":"s1","user_id":"u1","blurb":3}])",
                         R"([{"id":"l","show_id":"s1","user_id":"u1","flag_count":"2"}])"};
    for (const char* rows : bad) {
        // Takes the place of the standing answer above for one request.
        backend().onceThen("GET", kListings, ScriptedResponse::json(200, rows));
        EXPECT_THROW((void)runTask(repo().listingsForShow(u"s1"_s, std::nullopt)), JsonFormatError) << rows;
    }
}

TEST_F(ShowsRepositoryTest, ListingWritesAreTheMembersOwnAndSendNoStatus) {
    const QByteArray row = R"({"id":"l9","show_id":"s1","user_id":")" + test::kScriptedMember.toUtf8() +
                           R"(","status":"pending"})";
    backend().on("POST", kListings, ScriptedResponse::json(201, row));
    const ExhibitorListing created =
        runTask(repo().createListing(u"s1"_s, u"  Forge Co "_s, u" 12 "_s, u"   "_s, std::nullopt));
    EXPECT_EQ(created.status, u"pending"_s);
    // The whole body is compared, so an added key such as a status would fail the test. The blank
    // blurb and the absent link both go out as explicit nulls, and user_id is the signed-in
    // member's.
    EXPECT_EQ(
        backend().last().jsonBody(),
        Json::parse(R"({"show_id":"s1","user_id":")" + test::kScriptedMember.toStdString() +
                    R"(","display_name":"Forge Co","booth_number":"12","blurb":null,"link_url":null})"));

    // An empty answer means that no row was deleted, which is not an error.
    backend().on("DELETE", kListings, ScriptedResponse::json(200, "[]"));
    runTask(repo().deleteListing(u"l9"_s));
    // The member's id is part of the condition, so another member's listing does not match even
    // when its id is right.
    EXPECT_EQ(backend().last().decodedQuery(), u"id=eq.l9&user_id=eq."_s + test::kScriptedMember);
}

TEST_F(ShowsRepositoryTest, StaffPathsEncodeTheIdAndRemovalNeedsAConfirmation) {
    // The id's space has to travel encoded within one path segment; the scripted path is written
    // decoded. The answer wraps the record in "show".
    site().on(
        "PATCH", u"/api/admin/shows/a b"_s,
        ScriptedResponse::json(200, R"({"show":{"id":"a b","name":"Edited","start_date":"2026-04-01"}})"));
    ShowDraft draft{.name = u"Edited"_s, .startDate = LocalDate(2026, 4, 1)};
    EXPECT_EQ(runTask(repo().updateShow(u"a b"_s, draft)).name, u"Edited"_s);
    EXPECT_EQ(site().last().jsonBody(), draft.toWrite());

    // A slash would split the id into further path segments and ".." could lead to another path.
    // An empty id is refused as well.
    for (const QString& id : {u"a/b"_s, u".."_s, u"x/../y"_s, u""_s})
        EXPECT_THROW(runTask(repo().removeShow(id)), ArgumentError) << id.toStdString();
    // The one request is the PATCH above, so none of the four removals was sent.
    EXPECT_EQ(site().requests().size(), 1u);

    // Each answer has status 200, yet none confirms: false, a missing key, the text "true" and the
    // number 1 are not the JSON value true.
    const char* unconfirmed[] = {R"({"ok":false})", R"({})", R"({"ok":"true"})", R"({"ok":1})"};
    for (const char* answer : unconfirmed) {
        site().onceThen("DELETE", u"/api/admin/shows/s1"_s, ScriptedResponse::json(200, answer));
        try {
            runTask(repo().removeShow(u"s1"_s));
            ADD_FAILURE() << answer;
        } catch (const FormatError& e) {
            EXPECT_STREQ(e.what(), "Show removal was not confirmed.");
        }
    }
    // The DELETE carries an empty JSON object as its body.
    EXPECT_EQ(site().last().jsonBody(), Json::object());
    site().onceThen("DELETE", u"/api/admin/shows/s1"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    EXPECT_NO_THROW(runTask(repo().removeShow(u"s1"_s)));
}

TEST_F(ShowsRepositoryTest, UpcomingCountsApprovedListingsOfTheWindowsShows) {
    // With no shows in the window there is nothing to count, so the listings are not asked for.
    backend().onceThen("GET", kShows, ScriptedResponse::json(200, "[]"));
    EXPECT_TRUE(runTask(repo().upcomingWithExhibitors()).empty());
    // 30 days after 2026-01-01 is 2026-01-31, and both days are included.
    EXPECT_EQ(backend().last().decodedQuery(),
              u"select=id,name,location,start_date,end_date,url,created_by,created_at"
              u"&start_date=gte.2026-01-01&start_date=lte.2026-01-31&order=start_date.asc.nullslast"_s);
    EXPECT_EQ(requestsTo(kListings), 0);

    backend().onceThen("GET", kShows,
                       ScriptedResponse::json(200, "[" + showRow("a", "2026-01-01") + "," +
                                                       showRow("b", "2026-01-31") + "]"));
    // Show "a" has no row here, so its count is 0 and it is left out; "b" has one and stays.
    backend().on("GET", kListings, ScriptedResponse::json(200, R"([{"show_id":"b"}])"));
    const std::vector<UpcomingShow> upcoming = runTask(repo().upcomingWithExhibitors());
    ASSERT_EQ(upcoming.size(), 1u);
    EXPECT_EQ(upcoming[0].show.id, u"b"_s);
    // One request names both shows, and it asks for approved listings, so pending ones do not
    // reach the count.
    EXPECT_EQ(backend().last().decodedQuery(),
              u"select=show_id&show_id=in.(\"a\",\"b\")&status=eq.approved&offset=0&limit=1000"_s);
}

TEST_F(ShowsRepositoryTest, SignedOutWritesFailBeforeSending) {
    // A second window with nobody signed in, since the fixture's own has a member.
    test::ScriptedWindow signedOut{QString()};
    ShowsRepository& out = *signedOut.container->read(showsRepositoryProvider);
    EXPECT_FALSE(out.viewerId());
    EXPECT_THROW((void)runTask(out.createShow(ShowDraft{.name = u"X"_s})), StateError);
    EXPECT_THROW(runTask(out.deleteListing(u"l"_s)), StateError);
    // The exceptions alone would not prove this: a write could have been sent before it failed.
    EXPECT_TRUE(signedOut.backend.server.requests().empty());
}

} // namespace
} // namespace dadav
