// SPDX-License-Identifier: GPL-3.0-or-later
// The giveaways gateway against a scripted web API: paged lists, each request's exact shape, and the
// provider that follows the chosen view.
#include "features/admin/giveaways/admin_giveaways_repository.h"

#include "core/api/api_exception.h"
#include "core/errors/errors.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <map>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::awaited;
using test::runTask;
using test::ScriptedResponse;
using Window = test::ScriptedWindow;

// Each case builds a scripted window whose site answers with fixed bodies and records what was
// sent. That lets the tests check both directions: what the repository makes of an answer, and the
// method, query and body that went out. Paged answers are scripted through one helper, which fails
// the pages a case leaves out. The last test goes through the list provider instead of calling the
// repository.
const QString kPath = u"/api/admin/giveaways"_s;

// Answers each page number ("" for the first request) with its body.
void pages(Window& w, std::map<QString, std::string> byPage) {
    // The handler runs after this function has returned, so it keeps its own copy of the map.
    w.site.on("GET", kPath, [byPage](const test::RecordedRequest& r) {
        const QString query = r.decodedQuery();
        // "view=archived&page=4" gives "4", the 5 being the length of "page=". A query without it
        // gives the empty key of the first request.
        const qsizetype at = query.indexOf(u"page="_s);
        const QString page = at < 0 ? QString() : query.mid(at + 5);
        const auto found = byPage.find(page);
        // A page missing from the map answers 404, which the failing list below depends on.
        return found == byPage.end() ? ScriptedResponse::json(404, R"({"error":"not_found"})")
                                     : ScriptedResponse::json(200, QByteArray::fromStdString(found->second));
    });
}

TEST(AdminGiveawaysRepository, PagesUntilTheLastAndJoinsSideMaps) {
    Window w;
    // The page numbers go from none to 1 to 4, so a gap must be accepted. The last answer has no
    // "giveaways" at all and adds no rows, and its null ends the loop.
    pages(w,
          {{u""_s, R"({"giveaways":[{"id":"a"}],"counts":{"a":3},"next_page":1})"},
           {u"1"_s, R"({"giveaways":[{"id":"b"},{"id":"c"}],"costs":{"b":100},"counts":null,"next_page":4})"},
           {u"4"_s, R"({"next_page":null})"}});
    AdminGiveawaysRepository& repository = *w.container->read(adminGiveawaysRepositoryProvider);
    const std::vector<AdminGiveaway> all = runTask(repository.list(true));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id(), u"a"_s);
    EXPECT_EQ(all[0].entryCount(), 3);
    EXPECT_EQ(all[1].costCents(), 100);
    // The second page sends null for its counts, which reads as an empty map and so as 0 entries.
    EXPECT_EQ(all[1].entryCount(), 0) << "counts of another page do not carry over";
    EXPECT_EQ(all[2].id(), u"c"_s);
    const QList<test::RecordedRequest> sent = w.site.requestsTo(kPath);
    ASSERT_EQ(sent.size(), 3);
    // The view is repeated on each request, and the first one names no page.
    EXPECT_EQ(sent[0].decodedQuery(), u"view=archived"_s);
    EXPECT_EQ(sent[1].decodedQuery(), u"view=archived&page=1"_s);
    EXPECT_EQ(sent[2].decodedQuery(), u"view=archived&page=4"_s);

    // An only page without a "giveaways" key is an empty list, not a failure.
    Window empty;
    pages(empty, {{u""_s, R"({"next_page":null})"}});
    EXPECT_TRUE(runTask(empty.container->read(adminGiveawaysRepositoryProvider)->list(false)).empty());
    EXPECT_EQ(empty.site.last().decodedQuery(), u"view=active"_s);
}

TEST(AdminGiveawaysRepository, PagesMustRiseStrictly) {
    struct Case {
        const char* name;
        std::map<QString, std::string> pages;
    };
    // Counting starts at 0, so a first answer naming 0 already fails to rise. The others stand
    // still at 2 and fall from 3 to 1.
    const std::vector<Case> cases{
        {"first names page 0", {{u""_s, R"({"next_page":0})"}}},
        {"a page names itself",
         {{u""_s, R"({"next_page":2})"}, {u"2"_s, R"({"giveaways":[{"id":"a"}],"next_page":2})"}}},
        {"a page goes back", {{u""_s, R"({"next_page":3})"}, {u"3"_s, R"({"next_page":1})"}}},
    };
    // A new window for each case, so no scripted pages are left from the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        pages(w, c.pages);
        try {
            (void)runTask(w.container->read(adminGiveawaysRepositoryProvider)->list(false));
            ADD_FAILURE() << "no failure";
        } catch (const StateError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), kInvalidGiveawayPage);
        }
    }
    Window failing;
    // Page 1 is not scripted and answers 404. The row already read from the first page must not
    // come back as a short list.
    pages(failing, {{u""_s, R"({"giveaways":[{"id":"a"}],"next_page":1})"}});
    EXPECT_THROW((void)runTask(failing.container->read(adminGiveawaysRepositoryProvider)->list(false)),
                 ApiException)
        << "a failed page fails the whole list";
}

TEST(AdminGiveawaysRepository, SendsEachWriteExactly) {
    Window w;
    for (const char* method : {"PATCH", "POST", "DELETE"})
        w.site.on(method, kPath, ScriptedResponse::json(200, "{}"));
    w.site.on("GET", kPath, ScriptedResponse::json(200, R"({"entrants":[{"name":"Ann","tickets":2}]})"));
    AdminGiveawaysRepository& r = *w.container->read(adminGiveawaysRepositoryProvider);

    (void)runTask(
        r.change(u"g1"_s, u"set_cost"_s, parseJson(std::string_view(R"({"id":"x","cost_cents":null})"))));
    EXPECT_EQ(w.site.last().method, "PATCH");
    // Comparing the text also checks the key order: the caller's "x" is gone, the new id and
    // action stand last, and the null is sent and not left out.
    EXPECT_EQ(w.site.last().jsonBody().dump(), R"({"cost_cents":null,"id":"g1","action":"set_cost"})");
    (void)runTask(r.change(u"g1"_s, u"cancel"_s));
    EXPECT_EQ(w.site.last().jsonBody().dump(), R"({"id":"g1","action":"cancel"})");

    runTask(r.save(parseJson(std::string_view(R"({"title":"T"})")), std::nullopt));
    EXPECT_EQ(w.site.last().method, "POST");
    // A new giveaway goes out as given, with neither id nor action added.
    EXPECT_EQ(w.site.last().jsonBody().dump(), R"({"title":"T"})");
    runTask(r.save(parseJson(std::string_view(R"({"title":"T"})")), u"g1"_s));
    EXPECT_EQ(w.site.last().method, "PATCH");
    // With an id the same body takes the route of change, which adds the id and the "edit" action.
    EXPECT_EQ(w.site.last().jsonBody().dump(), R"({"title":"T","id":"g1","action":"edit"})");

    runTask(r.remove(u"g1"_s));
    EXPECT_EQ(w.site.last().method, "DELETE");
    EXPECT_EQ(w.site.last().jsonBody().dump(), R"({"id":"g1"})");

    const std::vector<Json> entrants = runTask(r.entrants(u"a&b"_s));
    EXPECT_EQ(entrants.size(), 1u);
    // Decoded, the id looks like two parameters. Only the raw query in the next check shows that
    // its "&" was escaped.
    EXPECT_EQ(w.site.last().decodedQuery(), u"entrants=a&b&include_staff=1"_s);
    EXPECT_EQ(w.site.last().query, u"entrants=a%26b&include_staff=1"_s) << "the id stays one value";

    // Takes the place of the 200 scripted for PATCH above, so the same cancel that passed before
    // now has to throw.
    w.site.on("PATCH", kPath, ScriptedResponse::json(409, R"({"error":"drawn","message":"Already drawn."})"));
    EXPECT_THROW((void)runTask(r.change(u"g1"_s, u"cancel"_s)), ApiException);
}

TEST(AdminGiveawaysRepository, ProviderFollowsTheViewAndKeepsItsList) {
    Window w;
    // The body depends on the query, so the id that comes back tells which view was asked for.
    w.site.on("GET", kPath, [](const test::RecordedRequest& r) {
        return ScriptedResponse::json(200, r.decodedQuery() == u"view=archived"_s
                                               ? R"({"giveaways":[{"id":"old"}]})"
                                               : R"({"giveaways":[{"id":"new"}]})");
    });
    EXPECT_EQ(runTask(awaited(w.container->future(adminGiveawaysProvider))).front().id(), u"new"_s);
    // Nothing is invalidated by hand: the provider watches this state, so the next future has to
    // come from a new load.
    w.container->notifier(adminGiveawayArchiveViewProvider).setState(true);
    EXPECT_EQ(runTask(awaited(w.container->future(adminGiveawaysProvider))).front().id(), u"old"_s);
    // Lets pending events run, so that a list dropped for want of listeners would be gone before
    // the next check.
    test::drainEvents();
    EXPECT_TRUE(w.container->read(adminGiveawaysProvider).isData()) << "kept with nothing listening";
    // One request for each view; neither the drained events nor the last read caused another.
    EXPECT_EQ(w.site.requestsTo(kPath).size(), 2);
}

} // namespace
} // namespace dadav
