// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/social_providers.h"

#include "core/api/api_exception.h"
#include "core/errors/errors.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::kScriptedMember;
using test::runTask;
using test::ScriptedResponse;
using Window = test::ScriptedWindow;

// Checks which requests the repository sends and how it reads the answers, without a real server.
// Each test opens a scripted window with two servers: `backend` answers friendship rows and
// profile lookups, `site` answers the "/api" routes. An answer has to be scripted before the call
// that needs it; runTask() then runs the call to its end, and the test looks at the result and at
// the recorded requests. Answers given with onceThen() are used up in order, while those given
// with on() stay.
const QString kFriendshipsPath = u"/rest/v1/friendships"_s;
const QString kRelatedProfiles = u"/rest/v1/rpc/related_profiles"_s;

// The repository belongs to the window's container, so the reference must not be used after `w` is
// gone.
SocialRepository& repositoryOf(Window& w) {
    return *w.container->read(socialRepositoryProvider);
}

TEST(PeopleQuery, IsTrimmedStrippedOfAtSignsFoldedAndLowerCased) {
    // "@ @" shows that the leading "@"s are stripped once: removing the first leaves " @", whose
    // blank is trimmed, and the second "@" stays. An "@" inside the text, as in "x@y", is never
    // touched, and a text of only "@"s and blanks ends up empty.
    const std::pair<QString, QString> cases[] = {
        {u"  @@Jane   Doe  "_s, u"jane doe"_s},
        {u"@ @"_s, u"@"_s},
        {u" @@  "_s, QString()},
        {u"*"_s, u"*"_s},
        {u"a\t\nb"_s, u"a b"_s},
        {u"x@y"_s, u"x@y"_s},
        {QString(), QString()},
    };
    for (const auto& [text, normalised] : cases)
        EXPECT_EQ(normalizePeopleQuery(text), normalised) << text.toStdString();
}

// The four rows put the member on either side: as requester in f1 and f3, as addressee in f2 and
// f4. The other member has to be taken from the opposite column each time.
TEST(Friends, JoinEachRowWithTheOtherMembersProfileAskingForDistinctIdsOnce) {
    Window w;
    const QString me = kScriptedMember;
    const std::string rows = R"([
        {"id":"f1","requester_id":")" +
                             me.toStdString() + R"(","addressee_id":"a","status":"accepted"},
        {"id":"f2","requester_id":"b","addressee_id":")" +
                             me.toStdString() + R"(","status":"pending"},
        {"id":"f3","requester_id":")" +
                             me.toStdString() + R"(","addressee_id":"c","status":"pending"},
        {"id":"f4","requester_id":"a","addressee_id":")" +
                             me.toStdString() + R"(","status":"blocked"}])";
    w.backend.server.on("GET", kFriendshipsPath,
                        ScriptedResponse::json(200, QByteArray::fromStdString(rows)));
    // Holds no row for "c" and no display name for "b", so the join must cope with a missing
    // profile as well as with a partial one.
    w.backend.server.on("POST", kRelatedProfiles, ScriptedResponse::json(200, R"([
        {"id":"a","handle":"ann","display_name":"Ann","avatar_url":"https://x/a.png"},
        {"id":"b","handle":"bob","display_name":null,"avatar_url":null}])"));

    const std::vector<Friend> list = runTask(repositoryOf(w).friends());

    ASSERT_EQ(list.size(), 4u);
    // The last request is the profile lookup, sent after the friendships are read. The rows name
    // a, b, c and a again, yet "a" is asked for once. Arrays compare in order, so this also pins
    // the order of the ids.
    EXPECT_EQ(w.backend.server.last().jsonBody(), Json::parse(R"({"p_ids":["a","b","c"]})"));
    struct Expected {
        const char* id;
        const char* other;
        bool incoming;
        const char* name;
    };
    const Expected expected[] = {
        {"f1", "a", false, "Ann"},
        {"f2", "b", true, "bob"},
        {"f3", "c", false, "Collector"}, // no profile row came back
        {"f4", "a", false, "Ann"},       // the same member twice shares one profile
    };
    // The ASSERT on the size above keeps `i` within the four expected entries.
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(list[i].id, QString::fromUtf8(expected[i].id));
        EXPECT_EQ(list[i].otherId, QString::fromUtf8(expected[i].other));
        EXPECT_EQ(list[i].incoming, expected[i].incoming);
        EXPECT_EQ(list[i].name(), QString::fromUtf8(expected[i].name));
    }
    // The missing profile leaves the fields unset. "Collector" is made up by name() when it is
    // read and is not stored in the entry.
    EXPECT_FALSE(list[2].handle || list[2].displayName || list[2].avatarUrl);

    // Compared in decoded form, since the filter's punctuation may be percent-encoded when sent.
    const QString select = w.backend.server.requestsTo(kFriendshipsPath).front().decodedQuery();
    EXPECT_TRUE(select.contains(u"or=(requester_id.eq." + me + u",addressee_id.eq." + me + u')'))
        << "only the member's own rows are asked for: " << select.toStdString();
    EXPECT_TRUE(select.contains(u"order=created_at.desc"_s)) << select.toStdString();
}

TEST(Friends, NoRowsCostOneRequestAndARowCapHidesNothing) {
    Window empty;
    empty.backend.server.on("GET", kFriendshipsPath, ScriptedResponse::json(200, "[]"));
    EXPECT_TRUE(runTask(repositoryOf(empty).friends()).empty());
    // The single request is the friendships read: with no rows there are no ids to look up, so the
    // profile call is left out.
    EXPECT_EQ(empty.backend.server.requests().size(), 1);

    Window w;
    // Built by hand to get a page of 2 rows. The null ApiClient is enough here because friends()
    // reads through the backend alone. The first answer fills the page, so a second read follows;
    // its single row is shorter than a page and ends the loop, giving 3 friends from 2 reads.
    SocialRepository paged(w.backend.client, nullptr, 2);
    w.backend.server.onceThen("GET", kFriendshipsPath, ScriptedResponse::json(200, R"([
        {"id":"1","requester_id":"a","addressee_id":"m","status":"accepted"},
        {"id":"2","requester_id":"b","addressee_id":"m","status":"accepted"}])"));
    w.backend.server.onceThen("GET", kFriendshipsPath, ScriptedResponse::json(200, R"([
        {"id":"3","requester_id":"c","addressee_id":"m","status":"accepted"}])"));
    w.backend.server.on("POST", kRelatedProfiles, ScriptedResponse::json(200, "[]"));
    EXPECT_EQ(runTask(paged.friends()).size(), 3u);
    EXPECT_EQ(w.backend.server.requestsTo(kFriendshipsPath).size(), 2);

    // A window with no member signed in. The error has to come before any request, as the empty
    // request list confirms.
    Window signedOut{QString()};
    EXPECT_THROW(runTask(repositoryOf(signedOut).friends()), StateError);
    EXPECT_TRUE(signedOut.backend.server.requests().isEmpty());
}

TEST(Friends, WritesSendTheirBodiesAndRemoveOnlyTouchesTheMembersRow) {
    Window w;
    SocialRepository& repository = repositoryOf(w);
    // Success bodies are not parsed: neither text that is no JSON nor an empty 204 may make the
    // call fail.
    w.site.on("POST", u"/api/friends/request"_s, ScriptedResponse::text(200, "not json"));
    w.site.on("POST", u"/api/friends/respond"_s, ScriptedResponse::json(204, ""));
    runTask(repository.request(u"other"_s));
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"addressee_id":"other"})"));
    runTask(repository.respond(u"f1"_s, false));
    // Declining uses the same route as accepting and sends `accept` explicitly as false.
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"friendship_id":"f1","accept":false})"));

    w.backend.server.on("DELETE", kFriendshipsPath, ScriptedResponse::json(204, ""));
    runTask(repository.remove(u"f1"_s));
    const QString query = w.backend.server.last().decodedQuery();
    // The delete is narrowed by id and by membership together, so the id of a friendship between
    // two other people matches no row.
    EXPECT_TRUE(query.contains(u"id=eq.f1"_s)) << query.toStdString();
    EXPECT_TRUE(query.contains(u"or=(requester_id.eq." + kScriptedMember)) << query.toStdString();

    // Takes the place of the 200 scripted for this path above.
    w.site.on("POST", u"/api/friends/request"_s,
              ScriptedResponse::json(409, R"({"error":"duplicate","message":"Already asked."})"));
    try {
        runTask(repository.request(u"other"_s));
        // Reached only when request() returns normally. The error code compared below comes from
        // the "error" key of the answer's body.
        FAIL() << "a refusal reaches the caller";
    } catch (const ApiException& refusal) {
        EXPECT_EQ(refusal.status(), 409);
        EXPECT_EQ(refusal.error(), u"duplicate"_s);
    }
}

TEST(PeopleSearch, SendsTheNormalisedQueryAndAnEmptyOneNothing) {
    Window w;
    SocialRepository& repository = repositoryOf(w);
    // The text normalises to nothing, so the repository answers by itself with an empty list.
    EXPECT_TRUE(runTask(repository.search(u"  @ "_s)).empty());
    EXPECT_TRUE(w.backend.server.requests().isEmpty());

    // The rows come in an order that follows neither id nor name, and the result has to keep it.
    // The first has no display name, so its name() is the handle.
    w.backend.server.on("POST", u"/rest/v1/rpc/search_public_profiles"_s, ScriptedResponse::json(200, R"([
        {"id":"2","handle":"zed"},{"id":"1","display_name":"Ann","handle":"ann","extra":7}])"));
    const std::vector<PublicProfile> found = runTask(repository.search(u"@Jane  DOE"_s));
    EXPECT_EQ(w.backend.server.last().jsonBody(), Json::parse(R"({"p_q":"jane doe"})"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name(), u"zed"_s);
    EXPECT_EQ(found[1].row().at("extra"), 7) << "keys no screen reads stay";
}

TEST(PublicProfiles, ByHandleSendsTheHandleAsGivenAndNoRowIsNone) {
    Window w;
    SocialRepository& repository = repositoryOf(w);
    const QString rpc = u"/rest/v1/rpc/public_profile"_s;
    // The lookup answers with an array even for one handle; an empty array means that there is no
    // such profile.
    w.backend.server.onceThen("POST", rpc, ScriptedResponse::json(200, "[]"));
    EXPECT_EQ(runTask(repository.byHandle(u"@Nobody "_s)), std::nullopt);
    // The "@" and the trailing blank go out untouched, unlike in search().
    EXPECT_EQ(w.backend.server.last().jsonBody(), Json::parse(R"({"p_handle":"@Nobody "})"));

    w.backend.server.onceThen(
        "POST", rpc, ScriptedResponse::json(200, R"([{"id":"u1","handle":"ann","bio":"Slipjoints."}])"));
    const std::optional<PublicProfile> profile = runTask(repository.byHandle(u"ann"_s));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->id(), u"u1"_s);
    EXPECT_EQ(profile->bio(), u"Slipjoints."_s);
    EXPECT_EQ(profile->avatarUrl(), std::nullopt);

    // A row that lacks its id is a malformed answer and throws; it must not be mistaken for a
    // missing profile.
    w.backend.server.onceThen("POST", rpc, ScriptedResponse::json(200, R"([{"handle":"no id"}])"));
    EXPECT_THROW(runTask(repository.byHandle(u"x"_s)), JsonFormatError);
}

TEST(PublicProfiles, NameFallsBackToTheHandleThenCollector) {
    // Only a missing or null display name falls through to the handle. An empty one counts as
    // given and stays empty, and a number is turned into its text, 42 into "42".
    const std::pair<const char*, const char*> cases[] = {
        {R"({"id":"1","display_name":"Ann","handle":"ann"})", "Ann"},
        {R"({"id":"1","display_name":null,"handle":"ann"})", "ann"},
        {R"({"id":"1"})", "Collector"},
        {R"({"id":"1","display_name":42})", "42"},
        {R"({"id":"1","display_name":""})", ""},
    };
    for (const auto& [row, name] : cases)
        EXPECT_EQ(PublicProfile::fromJson(Json::parse(row)).name(), QString::fromUtf8(name)) << row;
}

TEST(Showcases, DefaultsAreFilledAnd404IsNone) {
    Window w;
    SocialRepository& repository = repositoryOf(w);
    // Leaves out the label, the category and the currency on purpose, so that the values checked
    // below can only be the defaults.
    w.site.on("GET", u"/api/u/ann/showcase"_s, ScriptedResponse::json(200, R"({
        "items":[{"id":"k1","brand":"Acme"}],
        "for_sale":[{"id":"k2","ask_kind":"sell","ask_price":120}]})"));
    const std::optional<Showcase> showcase = runTask(repository.showcase(u"ann"_s));
    ASSERT_TRUE(showcase);
    EXPECT_EQ(showcase->label(), u"FROM THE COLLECTION"_s);
    EXPECT_EQ(showcase->recognition(), std::nullopt);
    ASSERT_EQ(showcase->items().size(), 1u);
    EXPECT_EQ(showcase->items()[0].category(), u"knife"_s);
    ASSERT_EQ(showcase->forSale().size(), 1u);
    EXPECT_EQ(showcase->forSale()[0].askCurrency(), u"USD"_s);
    EXPECT_EQ(showcase->forSale()[0].askPrice(), 120.0);

    const Showcase bare = Showcase::fromJson(Json::object());
    EXPECT_TRUE(bare.items().empty() && bare.forSale().empty());
    // The recognition is the label nested inside the "recognition" object, not the showcase's own
    // label "EDC" beside it.
    EXPECT_EQ(Showcase::fromJson(Json::parse(R"({"label":"EDC","recognition":{"label":"Top carrier"}})"))
                  .recognition(),
              u"Top carrier"_s);

    w.site.on("GET", u"/api/u/none/showcase"_s, ScriptedResponse::json(404, R"({"error":"not_found"})"));
    EXPECT_EQ(runTask(repository.showcase(u"none"_s)), std::nullopt);
    // Only a 404 means "no showcase". Other failures must reach the caller, or an outage would
    // look like a member who shows nothing.
    w.site.on("GET", u"/api/u/down/showcase"_s, ScriptedResponse::json(500, "{}"));
    EXPECT_THROW(runTask(repository.showcase(u"down"_s)), ApiException);

    // Earlier calls in this test are recorded as well, so the check compares with the count taken
    // here instead of with zero. A "/" or ".." in the handle would change which route the request
    // reaches.
    const qsizetype sent = w.site.requests().size();
    for (const QString& handle : {u"../admin"_s, u"a/b"_s, QString()})
        EXPECT_THROW(runTask(repository.showcase(handle)), ArgumentError) << handle.toStdString();
    EXPECT_EQ(w.site.requests().size(), sent) << "an unsafe handle sends nothing";
}

} // namespace
} // namespace dadav
