// SPDX-License-Identifier: GPL-3.0-or-later
// The creators' records, their order and the feed's reads and writes against a scripted backend and
// site.
#include "features/creators/creator_records.h"

#include "core/api/api_exception.h"
#include "core/api/api_providers.h"
#include "core/state/provider_container.h"
#include "features/creators/creators_providers.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

Json js(std::string_view text) {
    return parseJson(text);
}

// The rows step through the fallbacks. Label and link treat the handle differently: "@" is shown
// as "@@", yet its link uses the channel id because nothing is left once the "@" is stripped.
TEST(CreatorChannel, LabelAndSubscribeLink) {
    const QUrl site(u"https://video.example/"_s);
    const struct {
        const char* row;
        QString label;
        QString subscribe;
    } cases[] = {
        {R"({"id":"UC1","display_name":"Blade Hq","title":"Old"})", u"Blade Hq"_s,
         u"https://video.example/channel/UC1?sub_confirmation=1"_s},
        {R"({"id":"UC1","title":"Knife Talk","handle":"@@knifetalk "})", u"Knife Talk"_s,
         u"https://video.example/@knifetalk?sub_confirmation=1"_s},
        {R"({"id":"UC1","handle":"knifetalk"})", u"@knifetalk"_s,
         u"https://video.example/@knifetalk?sub_confirmation=1"_s},
        {R"({"id":"UC1","handle":"@"})", u"@@"_s, u"https://video.example/channel/UC1?sub_confirmation=1"_s},
        {R"({"id":"UC1","handle":""})", u"@"_s, u"https://video.example/channel/UC1?sub_confirmation=1"_s},
        {R"({"id":"UC1"})", u"UC1"_s, u"https://video.example/channel/UC1?sub_confirmation=1"_s},
    };
    for (const auto& c : cases) {
        const CreatorChannel channel(js(c.row));
        EXPECT_EQ(channel.label(), c.label) << c.row;
        EXPECT_EQ(channel.subscribeUri(site).toString(), c.subscribe) << c.row;
    }
    // Only one flag is given, so the other shows that a missing key means on.
    const CreatorChannel flags(js(R"({"id":"UC1","alerts_enabled":false})"));
    EXPECT_FALSE(flags.alertsEnabled);
    EXPECT_TRUE(flags.creatorAlertsEnabled);
    EXPECT_THROW(CreatorChannel(js(R"({"title":"no id"})")), JsonFormatError);

    // The two ids are all a video needs. A missing title becomes an empty text, while a missing
    // date stays absent, so callers can tell that there is none.
    const CreatorVideo video(js(R"({"video_id":"abcdefghijk","channel_id":"UC1"})"));
    EXPECT_EQ(video.title, QString());
    EXPECT_EQ(video.publishedAt, std::nullopt);
    EXPECT_EQ(video.thumbnail(QUrl(u"https://img.example/"_s)).toString(),
              u"https://img.example/vi/abcdefghijk/hqdefault.jpg"_s);
    // `video_id` alone is not enough: the missing `channel_id` must throw as well.
    EXPECT_THROW(CreatorVideo(js(R"({"video_id":"x"})")), JsonFormatError);
}

TEST(CreatorChannel, OrderFollowsSortOrderThenTheServersOrder) {
    std::vector<CreatorChannel> channels;
    // The nested braces build a JSON object with the single key "id", the smallest row a channel
    // accepts.
    for (const char* id : {"A", "B", "C", "D", "E"})
        channels.emplace_back(Json{{"id", id}});
    // A and D tie at 3, B has no value and E has its value as text. C therefore leads, A stays
    // ahead of D by position, and B and E follow in their original order.
    const Json follows =
        js(R"([{"channel_id":"A","sort_order":3},{"channel_id":"B"},{"channel_id":"C","sort_order":1},
        {"channel_id":"D","sort_order":3},{"channel_id":"E","sort_order":"0"}])");
    std::vector<QString> ids;
    for (const CreatorChannel& c : orderCreatorChannels(channels, follows))
        ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<QString>{u"C"_s, u"A"_s, u"D"_s, u"B"_s, u"E"_s}));
    EXPECT_EQ(channels.front().id, u"A"_s) << "the input is left as it was";
    const Json reals = js(R"([{"channel_id":"B","sort_order":1.9},{"channel_id":"A","sort_order":1.2}])");
    EXPECT_EQ(orderCreatorChannels(channels, reals).front().id, u"A"_s) << "1.9 and 1.2 both count as 1";
}

TEST(CreatorFeed, ReadsFollowsAlertPagesChannelsAndVideosInTurn) {
    test::ScriptedWindow w;
    auto& server = w.backend.server;
    // The follows put B before A, while the channel rows further down arrive as A, B. The order of
    // the result can therefore come only from `sort_order`.
    server.on("GET", u"/rest/v1/creator_follows"_s,
              ScriptedResponse::json(
                  200, R"([{"channel_id":"A","sort_order":2},{"channel_id":"B","sort_order":1}])"));
    Json full = Json::array();
    // 499 unrelated kinds and the one for channel A make exactly 500 rows, a full page, which is
    // what makes the repository ask for another.
    for (int i = 0; i < 499; ++i)
        full.push_back({{"kind", "creator_channel:other" + std::to_string(i)}});
    full.push_back({{"kind", "creator_channel:A"}});
    server.onceThen("GET", u"/rest/v1/notification_prefs"_s, ScriptedResponse::json(200, dumpJson(full)));
    // The second page holds the general switch. The flags checked below need both pages: A's own
    // flag comes from the first and `creatorAlertsEnabled` from the second.
    server.onceThen("GET", u"/rest/v1/notification_prefs"_s,
                    ScriptedResponse::json(200, R"([{"kind":"creator_video"}])"));
    server.on("GET", u"/rest/v1/creator_channels"_s,
              ScriptedResponse::json(200, R"([{"id":"A","title":"Alpha"},{"id":"B","title":"Bravo"}])"));
    server.on("GET", u"/rest/v1/creator_videos"_s,
              ScriptedResponse::json(200, R"([{"video_id":"v1","channel_id":"A","title":"New"}])"));
    const CreatorFeed feed = runTask(test::awaited(w.container->future(creatorFeedProvider)));
    ASSERT_EQ(feed.channels.size(), 2u);
    EXPECT_EQ(feed.channels[0].id, u"B"_s);
    // B's own flag stays on although the general switch is off, because the two are kept apart.
    EXPECT_TRUE(feed.channels[0].alertsEnabled);
    EXPECT_FALSE(feed.channels[1].alertsEnabled);
    EXPECT_FALSE(feed.channels[1].creatorAlertsEnabled);
    ASSERT_EQ(feed.videos.size(), 1u);
    const auto pages = server.requestsTo(u"/rest/v1/notification_prefs"_s);
    // The second page has a single row, so reading stops there and no third request is made.
    ASSERT_EQ(pages.size(), 2) << "500 rows ask for the next page";
    EXPECT_TRUE(pages[0].decodedQuery().contains(u"enabled=eq.false"_s));
    EXPECT_TRUE(pages[0].decodedQuery().contains(u"order=kind.desc"_s));
    // The offset equals the number of rows already read. The fixed order by kind, checked just
    // above, keeps rows from moving between the pages.
    EXPECT_TRUE(pages[1].decodedQuery().contains(u"offset=500&limit=500"_s))
        << pages[1].decodedQuery().toStdString();
    // The videos are read last, so the server's last request is theirs. The newest-first order and
    // the limit of 48 come from this query, not from the code that builds the feed.
    EXPECT_TRUE(server.last().decodedQuery().contains(u"order=published_at.desc.nullslast&limit=48"_s));

    // Only the follows have a scripted answer here. An empty list must end the read at once, with
    // an empty feed instead of an error.
    test::ScriptedWindow none;
    none.backend.server.on("GET", u"/rest/v1/creator_follows"_s, ScriptedResponse::json(200, "[]"));
    EXPECT_EQ(runTask(test::awaited(none.container->future(creatorFeedProvider))), CreatorFeed{});
    EXPECT_EQ(none.backend.server.requests().size(), 1) << "following nothing reads only the follows";

    test::ScriptedWindow signedOut{QString()};
    EXPECT_EQ(runTask(test::awaited(signedOut.container->future(creatorFeedProvider))), CreatorFeed{});
    // An empty feed alone would not tell this case from following nothing, so the test also checks
    // that the follows were never requested.
    EXPECT_TRUE(signedOut.backend.server.requestsTo(u"/rest/v1/creator_follows"_s).isEmpty());
}

TEST(CreatorsRepository, ChangesCarryTheirBodiesAndReportsNeverFail) {
    test::ScriptedWindow w;
    auto repository = w.container->read(creatorsRepositoryProvider);
    w.site.on("POST", u"/api/creators"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    w.site.on("PATCH", u"/api/creators/order"_s, ScriptedResponse::json(200, "{}"));
    w.site.on("PATCH", u"/api/creators/alerts"_s, ScriptedResponse::json(200, "{}"));
    w.site.on("DELETE", u"/api/creators"_s,
              ScriptedResponse::json(
                  404, R"({"error":"not_following","message":"You don't follow that channel."})"));
    (void)runTask(repository->add(u"@knifetalk"_s));
    // The input goes out as typed, "@" included; the repository does not tidy it.
    EXPECT_EQ(w.site.last().jsonBody(), js(R"({"input":"@knifetalk"})"));
    (void)runTask(repository->reorder({u"B"_s, u"A"_s}, u"m1"_s));
    // The position in `channel_ids` is the new order, so B must stay before A in the body.
    EXPECT_EQ(w.site.last().jsonBody(), js(R"({"channel_ids":["B","A"],"viewer_id":"m1"})"));
    (void)runTask(repository->setAlerts(u"A"_s, false, u"m1"_s));
    EXPECT_EQ(w.site.last().jsonBody(), js(R"({"channel_id":"A","enabled":false,"viewer_id":"m1"})"));
    // A try block is used instead of EXPECT_THROW because the exception's fields are checked too:
    // code and message must be those of the reply's body. ADD_FAILURE is reached only when nothing
    // was thrown.
    try {
        (void)runTask(repository->remove(u"A"_s));
        ADD_FAILURE() << "a refusal is an ApiException";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.error(), u"not_following"_s);
        EXPECT_EQ(e.message(), u"You don't follow that channel."_s);
    }
    // The DELETE names its channel in the body and not in the address. The request was recorded
    // although it was refused.
    EXPECT_EQ(w.site.last().jsonBody(), js(R"({"channel_id":"A"})"));

    // Unlike the changes above, a report must not throw when the server answers 500: an exception
    // leaving runTask() would fail the test. The body is still checked, so the request really went
    // out.
    w.site.on("POST", u"/api/creators/playback"_s, ScriptedResponse::json(500, "{}"));
    runTask(repository->recordPlayback(u"abcdefghijk"_s, {.sessionId = u"s-1"_s, .totalSeconds = 42}));
    EXPECT_EQ(w.site.last().jsonBody(),
              js(R"({"session_id":"s-1","total_seconds":42,"video_id":"abcdefghijk","source":"mobile"})"));
    // The site now takes the request but gives no reply. recordOpen() has to finish by itself
    // within the 30 seconds allowed, and without throwing.
    w.site.setAnswering(false);
    runTask(repository->recordOpen(u"abcdefghijk"_s), std::chrono::seconds(30));
    EXPECT_EQ(w.site.last().jsonBody(), js(R"({"video_id":"abcdefghijk","source":"mobile"})"));
}

} // namespace
} // namespace dadav
