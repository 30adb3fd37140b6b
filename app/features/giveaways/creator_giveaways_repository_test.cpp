// SPDX-License-Identifier: GPL-3.0-or-later
// The hosted giveaways' reads, procedures, web-API calls and photo upload against a scripted backend
// and site, and the two providers that join them.
#include "features/giveaways/creator_giveaways_repository.h"

#include "core/api/api_exception.h"
#include "core/api/api_providers.h"
#include "core/errors/errors.h"
#include "core/state/provider_container.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// These paths are matched exactly by the scripted server and reused to look up recorded requests,
// so a misspelling here would make the "nothing was sent" checks pass for the wrong reason.
const QString kHostedTable = u"/rest/v1/creator_giveaways"_s;
const QString kHostedEntries = u"/rest/v1/creator_giveaway_entries"_s;
const QString kCounts = u"/rest/v1/rpc/creator_giveaway_entry_counts"_s;
// Both browse queries must start with this exact text. The comparison is on the whole string, so
// adding, dropping or reordering a column in the repository's select has to be repeated here.
const QString kSelect =
    u"select=id,host_user_id,channel_id,host_name,title,prize,prize_value_usd,image_url,url,ships_to,draws_"
    u"at,"
    "entry_mode,draw_mode,follow_to_enter,host_terms_accepted_at,draw_in_progress,winner_user_id,winner_name,"
    "total_entries,winner_drawn_at,announced_at,reminder_sent_at,winner_notified_at,claim_window_hours,"
    "claim_by,claimed_at,created_at,updated_at"_s;

// Builds the smallest row these tests use. `extra` is spliced in before the closing brace, so it
// must begin with a comma, as in `,"total_entries":5`.
QByteArray rowText(const char* id, const char* extra = "") {
    return QByteArray(R"({"id":")") + id + R"(","host_user_id":"h1","draws_at":"2099-01-01T00:00:00Z")" +
           extra + "}";
}

// GoogleTest constructs a new fixture for each test, so scripted replies and recorded requests
// never carry over from one test to the next.
class CreatorGiveawaysRepositoryTest : public ::testing::Test {
protected:
    // Takes both clients from the window passed in, which lets a test build a second repository
    // for a signed-out window beside `w`.
    CreatorGiveawaysRepository make(test::ScriptedWindow& window) {
        return CreatorGiveawaysRepository(window.backend.client, window.container->read(apiClientProvider));
    }
    // Both browse queries: undrawn rows, then drawn ones.
    void scriptBrowse(QByteArray open, QByteArray drawn) {
        // The bodies are captured by value because the handler runs after this function has
        // returned. The drawn query reads `winner_drawn_at=not.is.null`, which does not contain
        // `winner_drawn_at=is.null`, so the one test tells the two apart.
        w.backend.server.on("GET", kHostedTable, [open, drawn](const test::RecordedRequest& request) {
            return ScriptedResponse::json(
                200, request.decodedQuery().contains(u"winner_drawn_at=is.null"_s) ? open : drawn);
        });
    }

    test::ScriptedWindow w;
};

TEST_F(CreatorGiveawaysRepositoryTest, BrowseAsksForOpenThenDrawnRows) {
    scriptBrowse("[" + rowText("open") + "]",
                 "[" + rowText("drawn", R"(,"winner_drawn_at":"2026-01-01T00:00:00Z")") + "]");
    auto repository = make(w);
    const std::vector<CreatorGiveaway> all = runTask(repository.browse());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id(), u"open"_s);
    EXPECT_EQ(all[1].id(), u"drawn"_s);
    QStringList queries;
    for (const test::RecordedRequest& request : w.backend.server.requestsTo(kHostedTable))
        queries << request.decodedQuery();
    // Sorting leaves the order of sending out of the check. After the shared select text,
    // `is.null` sorts before `not.is.null`, which is why the undrawn query is expected first.
    queries.sort();
    EXPECT_EQ(queries,
              (QStringList{kSelect + u"&winner_drawn_at=is.null&order=draws_at.desc.nullslast"_s,
                           kSelect + u"&winner_drawn_at=not.is.null&order=winner_drawn_at.desc.nullslast"
                                     "&limit=24"_s}));

    // The undrawn row now carries text where a number belongs, while the drawn reply is a valid
    // empty list.
    scriptBrowse("[" + rowText("open", R"(,"total_entries":"many")") + "]", "[]");
    EXPECT_THROW((void)runTask(repository.browse()), JsonFormatError) << "a bad row fails the load";
}

TEST_F(CreatorGiveawaysRepositoryTest, CountsAndEntriesAskOnlyWhenThereIsSomethingToAsk) {
    auto repository = make(w);
    EXPECT_TRUE(runTask(repository.entryCounts({})).isEmpty());
    // An empty result alone could also come from an empty reply, so the absence of a request is
    // checked separately.
    EXPECT_TRUE(w.backend.server.requestsTo(kCounts).isEmpty());

    // The fraction is cut off, not rounded: 3.9 is expected as 3. A count of zero keeps its key in
    // the map instead of being dropped.
    w.backend.server.on("POST", kCounts,
                        ScriptedResponse::json(
                            200, R"([{"giveaway_id":"a","entries":3.9},{"giveaway_id":"b","entries":0}])"));
    const QHash<QString, int> counts = runTask(repository.entryCounts({u"a"_s, u"b"_s}));
    EXPECT_EQ(counts, (QHash<QString, int>{{u"a"_s, 3}, {u"b"_s, 0}}));
    EXPECT_EQ(w.backend.server.last().jsonBody(), (Json{{"p_ids", {"a", "b"}}}));

    // Three rows with a repeated "a" must come back as two ids, since the result is a set.
    w.backend.server.on(
        "GET", kHostedEntries,
        ScriptedResponse::json(200, R"([{"giveaway_id":"a"},{"giveaway_id":"a"},{"giveaway_id":"c"}])"));
    EXPECT_EQ(runTask(repository.myEntries()), (QSet<QString>{u"a"_s, u"c"_s}));
    EXPECT_EQ(w.backend.server.last().decodedQuery(),
              u"select=giveaway_id&user_id=eq."_s + w.backend.member());

    test::ScriptedWindow nobody{QString()};
    // The temporary repository lives until the end of the full expression, so runTask must finish
    // the coroutine inside it. Storing the task and running it later would leave it with a dead
    // object.
    EXPECT_TRUE(runTask(make(nobody).myEntries()).isEmpty());
    EXPECT_TRUE(nobody.backend.server.requests().isEmpty());
}

TEST_F(CreatorGiveawaysRepositoryTest, ProceduresSendTheirParametersAndNeedObjectReplies) {
    auto repository = make(w);
    // `call` is a function, not a ready task, because each case runs twice and needs a fresh
    // coroutine each time.
    struct Case {
        const char* function;
        std::function<QCoro::Task<Json>()> call;
        Json params;
    };
    // The nested braces become JSON objects: nlohmann reads a list made up of pairs with text
    // first as keys and values, so {{"p_id", "g1"}} is {"p_id":"g1"}.
    const std::vector<Case> cases = {
        {"enter_creator_giveaway", [&] { return repository.enter(u"g1"_s); }, {{"p_id", "g1"}}},
        {"draw_creator_giveaway",
         [&] { return repository.draw(u"g1"_s, true); },
         {{"p_id", "g1"}, {"p_redraw", true}}},
        {"confirm_creator_giveaway_winner", [&] { return repository.confirm(u"g1"_s); }, {{"p_id", "g1"}}},
        {"redraw_creator_giveaway_winner",
         [&] { return repository.redrawWinner(u"g1"_s); },
         {{"p_id", "g1"}}},
        {"claim_creator_giveaway", [&] { return repository.claim(u"g1"_s); }, {{"p_id", "g1"}}},
    };
    for (const Case& c : cases) {
        const QString path = u"/rest/v1/rpc/"_s + QString::fromLatin1(c.function);
        // A refusal that arrives as an object is a normal result. The caller gets it back with its
        // `reason` and no exception is thrown.
        w.backend.server.onceThen("POST", path,
                                  ScriptedResponse::json(200, R"({"ok":false,"reason":"closed"})"));
        EXPECT_EQ(json::text(runTask(c.call()), "reason"), u"closed"_s) << c.function;
        EXPECT_EQ(w.backend.server.last().jsonBody(), c.params) << c.function;
        // The status is still 200 here, so the failure comes from the shape of the body alone.
        w.backend.server.onceThen("POST", path, ScriptedResponse::json(200, "null"));
        EXPECT_THROW((void)runTask(c.call()), JsonFormatError) << c.function;
    }
    const QString candidate = u"/rest/v1/rpc/creator_giveaway_candidate"_s;
    // A null name inside the object does not count as having no candidate; the object is passed on
    // unchanged. Only the reply further down, which is null as a whole, gives nullopt.
    w.backend.server.onceThen("POST", candidate,
                              ScriptedResponse::json(200, R"({"name":null,"user_id":"u2"})"));
    EXPECT_EQ(runTask(repository.candidate(u"g1"_s)), (Json{{"name", nullptr}, {"user_id", "u2"}}));
    w.backend.server.onceThen("POST", candidate, ScriptedResponse::json(200, "null"));
    EXPECT_EQ(runTask(repository.candidate(u"g1"_s)), std::nullopt);

    // PGRST116 is PostgREST's code for a single-row request that did not match exactly one row.
    // The check accepts any exception type.
    w.backend.server.onceThen("GET", kHostedTable,
                              ScriptedResponse::json(406, R"({"code":"PGRST116","message":"none"})"));
    EXPECT_ANY_THROW((void)runTask(repository.byId(u"missing"_s)));
}

TEST_F(CreatorGiveawaysRepositoryTest, PostDeleteAndMessageGoThroughTheSite) {
    auto repository = make(w);
    CreatorGiveawayDraft draft;
    draft.title = u"Drop"_s;
    draft.drawsAt = QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc());
    w.site.onceThen("POST", kCreatorGiveawaysPath,
                    ScriptedResponse::json(200, "{\"giveaway\":" + rowText("new") + "}"));
    EXPECT_EQ(runTask(repository.post(draft)).id(), u"new"_s);
    // Comparing with the draft's own JSON tests that the body is sent unchanged, not how the draft
    // encodes its fields.
    EXPECT_EQ(w.site.last().jsonBody(), draft.toJson());
    // A 200 reply is not enough for success: without the `giveaway` object there is no row to
    // return.
    w.site.onceThen("POST", kCreatorGiveawaysPath, ScriptedResponse::json(200, R"({"ok":true})"));
    EXPECT_THROW((void)runTask(repository.post(draft)), JsonFormatError);
    w.site.onceThen("POST", kCreatorGiveawaysPath,
                    ScriptedResponse::json(
                        403, R"({"error":"forbidden","message":"Only admins can pick DADAV entry."})"));
    // A try block is used instead of EXPECT_THROW so the status can be read from the exception.
    // ADD_FAILURE covers the case where nothing is thrown.
    try {
        (void)runTask(repository.post(draft));
        ADD_FAILURE() << "a refusal must fail";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 403);
    }

    w.site.on("DELETE", kCreatorGiveawaysPath, ScriptedResponse::json(200, R"({"ok":true})"));
    // Sent unescaped, this id would split into id=a and a second parameter b=c, and the delete
    // would name another giveaway.
    runTask(repository.remove(u"a&b=c"_s));
    EXPECT_EQ(w.site.last().query, u"id=a%26b%3Dc"_s) << "the id stays one value";

    const QString from = u"/api/conversations/from-listing"_s;
    w.site.onceThen("POST", from, ScriptedResponse::json(200, R"({"id":"c9"})"));
    EXPECT_EQ(runTask(repository.messageCounterpart(u"g1"_s, u"Hi!"_s)), u"c9"_s);
    EXPECT_EQ(w.site.last().jsonBody(), (Json{{"giveaway_id", "g1"}, {"body", "Hi!"}}));
    // A numeric id is refused, not turned into the text "7".
    w.site.onceThen("POST", from, ScriptedResponse::json(200, R"({"id":7})"));
    EXPECT_THROW((void)runTask(repository.messageCounterpart(u"g1"_s, u"Hi!"_s)), JsonFormatError);
}

TEST_F(CreatorGiveawaysRepositoryTest, PhotosGoUnderTheMembersGiveawaysFolder) {
    auto repository = make(w);
    const QString prefix = u"/storage/v1/object/knife-covers/"_s + w.backend.member() + u"/giveaways/"_s;
    // The name is computed once for both uploads, so the window's clock has to read the same
    // throughout. The two stored paths then differ only in their extension.
    const QString micros = QString::number(w.backend.clock.nowUtc().micros());
    // The content type is not simply "image/" plus the extension: jpg must be sent as image/jpeg.
    for (const auto& [ext, type] :
         {std::pair{u"png"_s, QByteArray("image/png")}, std::pair{u"jpg"_s, QByteArray("image/jpeg")}}) {
        w.backend.server.on("POST", prefix + micros + u"."_s + ext,
                            ScriptedResponse::json(200, R"({"Key":"k"})"));
        const QString url = runTask(repository.uploadImage("bytes", ext));
        EXPECT_EQ(w.backend.server.last().header("Content-Type"), type);
        // The max-age is in seconds: 365 days of 86400 seconds make 31536000.
        EXPECT_EQ(w.backend.server.last().header("Cache-Control"), "max-age=31536000");
        // The returned address has `/public/` after `object`, which the upload path lacks, so the
        // request path cannot be returned as it is.
        EXPECT_EQ(url, w.backend.config().url.toString() + u"/storage/v1/object/public/knife-covers/"_s +
                           w.backend.member() + u"/giveaways/"_s + micros + u"."_s + ext);
    }

    test::ScriptedWindow nobody{QString()};
    try {
        (void)runTask(make(nobody).uploadImage("bytes", u"png"_s));
        ADD_FAILURE() << "signed out must refuse";
    } catch (const FormatError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), kCreatorGiveawaySignInToUpload);
    }
    EXPECT_TRUE(nobody.backend.server.requests().isEmpty());
}

TEST_F(CreatorGiveawaysRepositoryTest, TheBrowseProviderCountsOnlyInAppGiveaways) {
    // This row has no `entry_mode`, and the provider must treat that as an external giveaway.
    scriptBrowse("[" + rowText("ext") + "]", "[]");
    w.backend.server.on("GET", kHostedEntries, ScriptedResponse::json(200, "[]"));
    CreatorGiveawayBrowse browse =
        runTask(test::awaited(w.container->future(creatorGiveawaysBrowseProvider)));
    ASSERT_EQ(browse.active.size(), 1u);
    EXPECT_TRUE(w.backend.server.requestsTo(kCounts).isEmpty()) << "external giveaways are not counted";
    EXPECT_EQ(browse.viewerId, w.backend.member());

    scriptBrowse("[" + rowText("app", R"(,"entry_mode":"dadav")") + "]", "[]");
    w.backend.server.on("POST", kCounts,
                        ScriptedResponse::json(200, R"([{"giveaway_id":"app","entries":2}])"));
    w.backend.server.on("GET", kHostedEntries, ScriptedResponse::json(200, R"([{"giveaway_id":"app"}])"));
    // The provider keeps its first result, so without this the next read would return the old list
    // and the newly scripted replies would go unused.
    w.container->invalidate(creatorGiveawaysBrowseProvider);
    browse = runTask(test::awaited(w.container->future(creatorGiveawaysBrowseProvider)));
    EXPECT_EQ(browse.counts.value(u"app"_s), 2);
    EXPECT_TRUE(browse.myEntries.contains(u"app"_s));
}

TEST_F(CreatorGiveawaysRepositoryTest, TheDetailAsksForACandidateOnlyWhileADrawIsPending) {
    const QString candidate = u"/rest/v1/rpc/creator_giveaway_candidate"_s;
    w.backend.server.on("POST", kCounts, ScriptedResponse::json(200, "[]"));
    w.backend.server.on("GET", kHostedEntries, ScriptedResponse::json(200, "[]"));
    w.backend.server.on("POST", candidate, ScriptedResponse::json(200, R"({"name":"Ava","user_id":"u2"})"));
    // The row is a bare object, not a list, because the detail loads one giveaway by id.
    w.backend.server.onceThen("GET", kHostedTable,
                              ScriptedResponse::json(200, rowText("g1", R"(,"total_entries":5)")));
    CreatorGiveawayDetail detail =
        runTask(test::awaited(w.container->future(creatorGiveawayDetailProvider(u"g1"_s))));
    // The scripted count reply is empty, so the 5 can only come from the row's own
    // `total_entries`.
    EXPECT_EQ(detail.entries, 5);
    EXPECT_EQ(detail.candidate, std::nullopt);
    EXPECT_TRUE(w.backend.server.requestsTo(candidate).isEmpty());

    // A different id selects another member of the provider family, so no invalidation is needed
    // before this load.
    w.backend.server.onceThen(
        "GET", kHostedTable,
        ScriptedResponse::json(200, rowText("g2", R"(,"entry_mode":"dadav","draw_in_progress":true)")));
    detail = runTask(test::awaited(w.container->future(creatorGiveawayDetailProvider(u"g2"_s))));
    EXPECT_EQ(json::text(*detail.candidate, "name"), u"Ava"_s);
}

} // namespace
} // namespace dadav
