// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/community/carry_feed_providers.h"

#include "core/errors/errors.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/time_zone_scope.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;
using test::ScriptedResponse;
using Window = test::ScriptedWindow;

// Checks how feed rows are parsed, how dates are labelled and what the repository sends and
// returns, with a scripted server in place of a backend. The record tests parse JSON literals, and
// the label test pins both the clock and the time zone. The repository tests queue an answer for a
// method and path, run the call, then compare its result or the body of the last request. An
// answer has to be queued before the call that consumes it.
const QString kLikes = u"/rest/v1/carry_likes"_s;

// Builds the smallest row that CarryFeedEntry::fromJson accepts: owner, handle, date and
// "updated_at". The extra text is pasted in before the closing brace, so it must begin with a
// comma.
Json feedRow(const char* extra = "") {
    return Json::parse(std::string(R"({"user_id":"o1","handle":"ann","carry_date":"2026-01-09",
                                       "updated_at":"2026-01-09T10:00:00.000001Z")") +
                       extra + "}");
}

// Goes through the real parser, so the entries handed to the repository have the same form as
// those of a feed read.
CarryFeedEntry carryOf(const char* extra = "") {
    return CarryFeedEntry::fromJson(feedRow(extra));
}

TEST(CarryFeedRecords, ReadStrictlyWithTheirDefaults) {
    // One row gathers the tolerated oddities: a fractional count, a blank name, a padded caption,
    // null and blank item fields, and a bare 7 among the items.
    const CarryFeedEntry entry = carryOf(R"(,"like_count":3.9,"display_name":"  ","caption":"  edc  ",
        "items":[{"id":"k1","brand":null,"model":"  ","category":null},7,
                 {"id":"k2","brand":" Acme ","model":"Mini","category":""},
                 {"id":"k3","category":"flashlight"}])");
    EXPECT_EQ(entry.likeCount, 3);
    EXPECT_EQ(entry.commentCount, 0);
    EXPECT_FALSE(entry.liked);
    // The display name is two blanks, which trim to nothing, so the handle stands in.
    EXPECT_EQ(entry.name(), u"@ann"_s);
    EXPECT_EQ(entry.caption, u"edc"_s);
    ASSERT_EQ(entry.items.size(), 3u) << "an element that is not an object is skipped";
    EXPECT_EQ(entry.items[0].brand, u"Unknown maker"_s);
    EXPECT_EQ(entry.items[0].model, u"Untitled item"_s);
    EXPECT_EQ(entry.items[0].category, u"knife"_s);
    EXPECT_EQ(entry.items[1].brand, u"Acme"_s);
    EXPECT_EQ(entry.items[1].category, QString()) << "an empty category is kept";
    EXPECT_EQ(entry.items[1].glyph(), entry.items[0].glyph()) << "and shows the knife";
    // The flashlight has a glyph of its own, so the equality above does not come from one glyph
    // serving every category.
    EXPECT_NE(entry.items[2].glyph(), entry.items[0].glyph());
    EXPECT_EQ(carryOf(R"(,"display_name":" Ann ")").name(), u"Ann"_s);

    // Each row breaks one rule and is otherwise complete, so the exception can be put down to that
    // rule. In order: no owner, no "updated_at", a count as text, a flag as a number, a handle as
    // a number, items as an object, and an item without an "id".
    const char* broken[] = {
        R"({"handle":"ann","carry_date":"2026-01-09","updated_at":"x"})",
        R"({"user_id":"o1","handle":"ann","carry_date":"2026-01-09"})",
        R"({"user_id":"o1","handle":"ann","carry_date":"2026-01-09","updated_at":"x","like_count":"3"})",
        R"({"user_id":"o1","handle":"ann","carry_date":"2026-01-09","updated_at":"x","liked":1})",
        R"({"user_id":"o1","handle":7,"carry_date":"2026-01-09","updated_at":"x"})",
        R"({"user_id":"o1","handle":"ann","carry_date":"2026-01-09","updated_at":"x","items":{}})",
        R"({"user_id":"o1","handle":"ann","carry_date":"2026-01-09","updated_at":"x","items":[{"brand":"A"}]})",
    };
    for (const char* row : broken)
        EXPECT_THROW((void)CarryFeedEntry::fromJson(Json::parse(row)), JsonFormatError) << row;
}

TEST(CarryFeedDateLabel, OnAPinnedClock) {
    // Today is a local date, so the zone is fixed along with the clock; otherwise the labels would
    // depend on the machine running the test.
    const test::TimeZoneScope zone("America/Chicago");
    // 02:00 UTC on 10 March is still 9 March in Chicago.
    const test::ManualClock clock(Timestamp::parse(std::string_view("2026-03-10T02:00:00Z")));
    // Each pair is the stored date and its label. 30 February is 1 February plus 29 days, which is
    // 2 March, and month 13 is the next January. The date with a time does split into three parts,
    // but "09T10:00" is not all digits, so it comes back unchanged.
    const std::pair<QString, QString> cases[] = {
        {u"2026-03-09"_s, u"Today"_s},       {u"2026-03-08"_s, u"Yesterday"_s},
        {u"2026-02-37"_s, u"Today"_s}, // rolls over to 9 March
        {u"2026-02-30"_s, u"Mar 2, 2026"_s}, {u"2026-13-01"_s, u"Jan 1, 2027"_s},
        {u"2026-01-09"_s, u"Jan 9, 2026"_s}, {u"2026-03-10"_s, u"Mar 10, 2026"_s}, // tomorrow
        {u"2026/01/09"_s, u"2026/01/09"_s},  {u"2026-01-09T10:00"_s, u"2026-01-09T10:00"_s},
        {u"2026-01"_s, u"2026-01"_s},        {QString(), QString()},
    };
    for (const auto& [date, label] : cases)
        EXPECT_EQ(carryFeedDateLabel(date, clock), label) << date.toStdString();
}

TEST(CarryFeedRepository, ReadsTheFeedAndCommentPagesAsTheBackendAnswers) {
    Window w;
    // The reference only borrows the repository; the container has to keep holding it, so the
    // window must stay alive for the rest of the test.
    CarryFeedRepository& repository = *w.container->read(carryFeedRepositoryProvider);
    const QString feed = u"/rest/v1/rpc/carry_feed_social"_s;
    // A null body is a valid answer for the feed and reads as no carries.
    w.backend.server.onceThen("POST", feed, ScriptedResponse::json(200, "null"));
    EXPECT_TRUE(runTask(repository.list()).empty());
    EXPECT_EQ(w.backend.server.last().jsonBody(), Json::parse(R"({"p_limit":100})"));
    // The answer holds one row and a bare 1; only the row becomes an entry, hence a size of 1.
    w.backend.server.onceThen(
        "POST", feed, ScriptedResponse::json(200, QByteArray::fromStdString("[" + feedRow().dump() + ",1]")));
    EXPECT_EQ(runTask(repository.list()).size(), 1u);

    const QString page = u"/rest/v1/rpc/carry_comments_page"_s;
    w.backend.server.onceThen("POST", page, ScriptedResponse::json(200, R"([{"id":"c1","body":"hi"}])"));
    EXPECT_EQ(runTask(repository.comments(carryOf())).size(), 1u);
    // Both cursor keys must be there as null on the first page, not left out.
    EXPECT_EQ(w.backend.server.last().jsonBody(),
              Json::parse(R"({"p_owner":"o1","p_date":"2026-01-09","p_before_at":null,"p_before_id":null})"));
    // The same kind of stray element that the feed skips makes a comment page throw.
    w.backend.server.onceThen("POST", page, ScriptedResponse::json(200, R"([{"id":"c1"},"x"])"));
    EXPECT_THROW(runTask(repository.comments(carryOf(), {u"t"_s, u"c0"_s})), JsonFormatError);
    // The request went out before its answer was refused, so the cursor it carried can still be
    // checked.
    EXPECT_EQ(w.backend.server.last().jsonBody().at("p_before_id"), "c0");
}

TEST(CarryFeedRepository, SetLikedReadsADuplicateAsUnchangedAndAFailedCountAsNone) {
    Window w;
    CarryFeedRepository& repository = *w.container->read(carryFeedRepositoryProvider);
    const auto counted = [](const char* total) {
        ScriptedResponse answer = ScriptedResponse::json(200, "[]");
        answer.headers.append({"Content-Range", QByteArray("*/") + total});
        return answer;
    };
    // One round of setLiked: `write` answers the insert or delete, and `count` answers the read
    // that follows.
    struct Case {
        const char* name;
        bool like;
        ScriptedResponse write;
        ScriptedResponse count;
        CarryLikeResult expected;
    };
    // A duplicate leaves `changed` false but the count is still read. A failed count leaves
    // `changed` true with no number, since the like itself was stored.
    const Case cases[] = {
        {"new like", true, ScriptedResponse::json(201, ""), counted("4"), {true, 4}},
        {"existing like",
         true,
         ScriptedResponse::json(409, R"({"code":"23505","message":"duplicate"})"),
         counted("4"),
         {false, 4}},
        {"count failed",
         true,
         ScriptedResponse::json(201, ""),
         ScriptedResponse::json(500, "{}"),
         {true, std::nullopt}},
        {"unlike", false, ScriptedResponse::json(200, R"([{"user_id":"me"}])"), counted("0"), {true, 0}},
        {"unlike, not liked", false, ScriptedResponse::json(200, "[]"), counted("0"), {false, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The write and the count share a path and differ in method, so each queued answer reaches
        // the request it is meant for.
        w.backend.server.onceThen(c.like ? "POST" : "DELETE", kLikes, c.write);
        w.backend.server.onceThen("GET", kLikes, c.count);
        EXPECT_EQ(runTask(repository.setLiked(carryOf(), c.like)), c.expected);
    }

    // 42501 is PostgreSQL's code for insufficient privilege. It is not the duplicate code, so the
    // failure must reach the caller, and no count answer is queued because the call ends at the
    // write.
    w.backend.server.onceThen("POST", kLikes,
                              ScriptedResponse::json(403, R"({"code":"42501","message":"no"})"));
    EXPECT_ANY_THROW(runTask(repository.setLiked(carryOf(), true)));

    Window signedOut{QString()};
    CarryFeedRepository& nobody = *signedOut.container->read(carryFeedRepositoryProvider);
    EXPECT_THROW(runTask(nobody.setLiked(carryOf(), true)), StateError);
    EXPECT_THROW(runTask(nobody.addComment(carryOf(), u"hi"_s)), StateError);
    // A StateError thrown after sending would satisfy the two checks above; the empty request list
    // shows that the sign-in check comes first.
    EXPECT_TRUE(signedOut.backend.server.requests().isEmpty());
}

TEST(CarryFeedRepository, CommentsAreWrittenTrimmedAndAnUnavailableDeleteFails) {
    Window w;
    CarryFeedRepository& repository = *w.container->read(carryFeedRepositoryProvider);
    const QString comments = u"/rest/v1/carry_comments"_s;
    w.backend.server.on("POST", comments, ScriptedResponse::json(201, ""));
    runTask(repository.addComment(carryOf(), u"  nice  "_s));
    // "owner_id" is the carry's owner from the entry, while "user_id" is the signed-in member who
    // writes the comment. The body has lost its outer blanks.
    EXPECT_EQ(w.backend.server.last().jsonBody(),
              Json::parse(R"({"owner_id":"o1","carry_date":"2026-01-09","user_id":")" +
                          test::kScriptedMember.toStdString() + R"(","body":"nice"})"));

    // The answer lists a deleted row, so this call must return quietly; the same call answered
    // with an empty list must throw.
    w.backend.server.onceThen("DELETE", comments, ScriptedResponse::json(200, R"([{"id":"c1"}])"));
    runTask(repository.deleteComment(u"c1"_s));
    w.backend.server.onceThen("DELETE", comments, ScriptedResponse::json(200, "[]"));
    try {
        runTask(repository.deleteComment(u"c1"_s));
        // Without this line a delete that returned normally would pass, because the catch block
        // and its check would not run.
        FAIL() << "nothing was deleted";
    } catch (const StateError& unavailable) {
        EXPECT_STREQ(unavailable.what(), "Comment unavailable");
    }
}

} // namespace
} // namespace dadav
