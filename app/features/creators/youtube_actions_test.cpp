// SPDX-License-Identifier: GPL-3.0-or-later
// The actions row under the player: its buttons from the connection status, and its actions against
// a scripted site.
#include "features/creators/youtube_actions.h"

#include "core/api/api_providers.h"
#include "core/backend/session_providers.h"
#include "core/state/provider_container.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

const QString kMe = test::kScriptedMember;

struct Row {
    explicit Row(std::optional<QString> viewer = kMe, std::optional<QString> channel = u"UC1"_s)
        : controller(YoutubeActionsController::Services{
                         .api = w.container->read(apiClientProvider),
                         .member = [this] { return signedInUserId(*w.backend.client); },
                         .invalidateConnection = [this] { ++statusReads; },
                         .videoSite = QUrl(u"https://video.example/"_s),
                         .makerSite = QUrl(u"https://dadav.example"_s),
                     },
                     std::move(viewer), u"abcdefghijk"_s, channel,
                     channel ? std::optional<QUrl>(QUrl(u"https://video.example/@c?sub_confirmation=1"_s))
                             : std::nullopt) {}
    QStringList keys() const {
        QStringList out;
        for (const YoutubeActionButton& b : controller.buttons())
            out << b.key;
        return out;
    }
    test::ScriptedWindow w;
    int statusReads = 0;
    YoutubeActionsController controller;
};

Json status(const char* extra) {
    return parseJson(QStringLiteral(R"({"viewer_id":"%1"%2})").arg(kMe, QString::fromUtf8(extra)).toUtf8());
}

TEST(YoutubeActions, TheRowFollowsTheConnection) {
    const struct {
        const char* name;
        std::optional<Json> connection;
        QStringList keys;
        std::optional<QString> line;
    } cases[] = {
        {"connected, actions allowed by default",
         status(R"(,"connected":true,"configured":true,"channel_title":"Ava")"),
         {u"youtubeLike"_s, u"youtubeSubscribe"_s, u"youtubeComment"_s, u"youtubeManage"_s},
         u"Using Ava. Actions happen only when you tap."_s},
        {"connected, actions not allowed",
         status(R"(,"connected":true,"actions_allowed":false,"configured":true)"),
         {u"youtubeLikeOutside"_s, u"youtubeSubscribeOutside"_s, u"youtubeComment"_s, u"youtubeManage"_s},
         u"Using your YouTube account. Only giveaway verification is enabled. Manage your connection to "
         u"enable "
         "likes and subscriptions."_s},
        {"not connected, configured",
         status(R"(,"connected":false,"configured":true)"),
         {u"youtubeLikeOutside"_s, u"youtubeSubscribeOutside"_s, u"youtubeComment"_s, u"youtubeConnect"_s},
         std::nullopt},
        {"not configured",
         status(R"(,"connected":false)"),
         {u"youtubeLikeOutside"_s, u"youtubeSubscribeOutside"_s, u"youtubeComment"_s},
         std::nullopt},
        {"another viewer's answer",
         parseJson(std::string_view(R"({"viewer_id":"other","connected":true,"configured":true})")),
         {u"youtubeLikeOutside"_s, u"youtubeSubscribeOutside"_s, u"youtubeComment"_s},
         std::nullopt},
        {"no answer",
         std::nullopt,
         {u"youtubeLikeOutside"_s, u"youtubeSubscribeOutside"_s, u"youtubeComment"_s},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Row row;
        row.controller.setConnection(c.connection);
        EXPECT_EQ(row.keys(), c.keys);
        EXPECT_EQ(row.controller.statusLine(), c.line);
    }

    Row signedOut(std::nullopt);
    signedOut.controller.setConnection(status(R"(,"connected":true,"configured":true)"));
    EXPECT_EQ(signedOut.keys(),
              (QStringList{u"youtubeLikeOutside"_s, u"youtubeSubscribeOutside"_s, u"youtubeComment"_s}));
    Row noChannel(kMe, std::nullopt);
    noChannel.controller.setConnection(status(R"(,"connected":true)"));
    EXPECT_EQ(noChannel.keys(), (QStringList{u"youtubeLike"_s, u"youtubeComment"_s}));
    noChannel.controller.setConnection(std::nullopt);
    EXPECT_EQ(noChannel.keys(), (QStringList{u"youtubeLikeOutside"_s, u"youtubeComment"_s}));

    Row links;
    links.controller.setConnection(status(R"(,"connected":false,"configured":true)"));
    EXPECT_EQ(links.controller.watchLink().toString(), u"https://video.example/watch?v=abcdefghijk"_s);
    EXPECT_EQ(links.controller.connectLink()->toString(),
              u"https://dadav.example/youtube/connect?viewer_id="_s + kMe);
}

TEST(YoutubeActions, ALikeIsSavedOnceAndARenewalCodeSwitchesToOutsideLinksUntilResume) {
    Row row;
    row.controller.setConnection(status(R"(,"connected":true,"configured":true)"));
    row.w.site.on("POST", kYoutubeActionPath, ScriptedResponse::json(200, "{}"));
    runTask(row.controller.act(u"like"_s, u"abcdefghijk"_s));
    EXPECT_EQ(
        row.w.site.last().jsonBody(),
        parseJson(
            QStringLiteral(R"({"action":"like","id":"abcdefghijk","viewer_id":"%1"})").arg(kMe).toUtf8()));
    EXPECT_EQ(row.controller.message(), u"Your YouTube rating was saved."_s);
    const YoutubeActionButton liked = row.controller.buttons().front();
    EXPECT_EQ(liked.text, u"Liked"_s);
    EXPECT_FALSE(liked.enabled);

    row.w.site.on(
        "POST", kYoutubeActionPath,
        ScriptedResponse::json(409, R"({"error":"not_connected","message":"Connect YouTube again."})"));
    runTask(row.controller.act(u"subscribe"_s, u"UC1"_s));
    EXPECT_EQ(row.controller.message(), u"Connect YouTube again."_s);
    EXPECT_EQ(row.statusReads, 1);
    row.controller.setConnection(status(R"(,"connected":true,"configured":true)"));
    EXPECT_TRUE(row.keys().contains(u"youtubeConnect"_s)) << "kept off after the status is read again";
    EXPECT_FALSE(row.keys().contains(u"youtubeSubscribe"_s));
    row.controller.resumed();
    EXPECT_EQ(row.statusReads, 2);
    EXPECT_TRUE(row.keys().contains(u"youtubeSubscribe"_s));

    row.w.site.on("POST", kYoutubeActionPath, ScriptedResponse::text(500, "oops"));
    runTask(row.controller.act(u"subscribe"_s, u"UC1"_s));
    EXPECT_EQ(row.controller.message(), u"Request failed (500)."_s)
        << "another code shows the server's sentence";
    row.w.site.setAnswering(false);
    runTask(row.controller.act(u"subscribe"_s, u"UC1"_s), std::chrono::seconds(30));
    EXPECT_FALSE(row.controller.message()->isEmpty());
}

} // namespace
} // namespace dadav
