// SPDX-License-Identifier: GPL-3.0-or-later
// The creators against the local backend: follow, unfollow, alerts and order through the web API and
// the feed they show, the player's two reports, and the YouTube status and actions.
#include "features/creators/creators_providers.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "features/creators/youtube_actions.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;

// Drives CreatorsRepository, loadCreatorFeed and the YouTube endpoints with real requests as one
// signed-in member. SetUp signs the member in, and both the feed reads and the repository's calls
// are built on that one backend client. Changes are made through the repository and then read back
// as a feed or as table rows, so the tests check what was stored and not what a call replied. The
// YouTube test calls the API directly and switches the server's state by writing rows as
// superuser.
const QString kCarry = u"UCdadavEdcCarry00000001"_s;
const QString kBlade = u"UCdadavBladeTalk0000002"_s;

class CreatorsE2eTest : public ::testing::Test {
protected:
    // GTEST_FAIL returns from here with ava and repository still null; GoogleTest then skips the
    // test body, so nothing dereferences them.
    void SetUp() override {
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        ava = members.signIn("creators-a");
        me = signedInUserId(*ava).value_or(QString());
        repository = std::make_unique<CreatorsRepository>(test::DevstackMembers::api(ava));
    }
    CreatorFeed feed() { return runTask(loadCreatorFeed(ava, me)); }
    // Gives the server's error code of a call that should fail, or an empty string when it
    // succeeds, so comparing with a code also catches an unexpected success. Other exceptions pass
    // through and fail the test.
    QString apiError(QCoro::Task<Json> call) {
        try {
            (void)runTask(std::move(call));
        } catch (const ApiException& e) {
            return e.error();
        }
        return QString();
    }

    test::DevstackMembers members;
    std::shared_ptr<BackendClient> ava;
    QString me;
    std::unique_ptr<CreatorsRepository> repository;
};

TEST_F(CreatorsE2eTest, FollowAlertsOrderAndUnfollowShowInTheFeed) {
    EXPECT_EQ(feed(), CreatorFeed{});
    (void)runTask(repository->add(u"https://www.youtube.com/@bladetalk"_s));
    (void)runTask(repository->add(u"https://youtu.be/dadavVid001"_s));
    // The refused add must not leave a follow behind; the count of two below would show it.
    EXPECT_EQ(apiError(repository->add(u"@nobody-here"_s)), u"channel_not_found"_s);
    CreatorFeed shown = feed();
    // Has to be fatal, because front() below is undefined on an empty list.
    ASSERT_EQ(shown.channels.size(), 2u);
    EXPECT_EQ(shown.channels.front().id, kCarry) << "the default channel leads while nothing is ordered";
    EXPECT_EQ(shown.videos.size(), 3u);
    EXPECT_EQ(shown.videos.front().videoId, u"dadavVid003"_s) << "newest first";

    (void)runTask(repository->reorder({kBlade, kCarry}, me));
    (void)runTask(repository->setAlerts(kBlade, false, me));
    // The refused call asks for true, so the false expected below also proves that a foreign
    // viewer id changed nothing.
    EXPECT_EQ(apiError(repository->setAlerts(kBlade, true, u"00000000-0000-4000-8000-000000000000"_s)),
              u"viewer_mismatch"_s);
    shown = feed();
    ASSERT_EQ(shown.channels.size(), 2u);
    EXPECT_EQ(shown.channels.front().id, kBlade);
    EXPECT_FALSE(shown.channels.front().alertsEnabled);
    EXPECT_TRUE(shown.channels.back().alertsEnabled);

    (void)runTask(repository->remove(kBlade));
    shown = feed();
    ASSERT_EQ(shown.channels.size(), 1u);
    EXPECT_EQ(shown.channels.front().id, kCarry);
}

TEST_F(CreatorsE2eTest, ThePlayersTwoReportsArrive) {
    // Both reports swallow their failures, so returning normally proves nothing; the stored rows
    // are the evidence.
    runTask(repository->recordOpen(u"dadavVid002"_s));
    runTask(repository->recordPlayback(
        u"dadavVid002"_s, {.sessionId = u"123e4567-e89b-12d3-a456-426614174000"_s, .totalSeconds = 42}));
    auto query =
        ava->from(u"creator_reports"_s).select(u"kind, video_id, session_id, total_seconds, source"_s);
    // Sorting by id puts the report sent first at rows[0]; the indexes below rely on ids growing
    // with each insert.
    query.order(u"id"_s, {.ascending = true});
    const Json rows = runTask(query.execute()).data;
    ASSERT_EQ(rows.size(), 2u) << dumpJsonText(rows);
    EXPECT_EQ(json::text(rows[0], "kind"), u"open"_s);
    EXPECT_EQ(json::text(rows[1], "kind"), u"playback"_s);
    EXPECT_EQ(json::whole(rows[1], "total_seconds"), 42);
    EXPECT_EQ(json::text(rows[1], "source"), u"mobile"_s);
}

TEST_F(CreatorsE2eTest, TheYoutubeStatusAndActionsFollowTheConnectionAndTheRenewalSwitch) {
    const auto api = test::DevstackMembers::api(ava);
    const auto status = [&] {
        return runTask(ApiCall::json(*api, ApiClient::request("GET", u"/api/youtube/status"_s)));
    };
    const auto act = [&]() -> QString {
        try {
            (void)runTask(ApiCall::json(
                *api, ApiClient::request(
                          "POST", kYoutubeActionPath,
                          Json{{"action", "like"}, {"id", "dadavVid002"}, {"viewer_id", me.toStdString()}})));
        } catch (const ApiException& e) {
            return e.error();
        }
        return u"ok"_s;
    };
    EXPECT_FALSE(json::flag(status(), "connected"));
    EXPECT_EQ(act(), u"not_connected"_s);
    // Written straight to the table, so the test needs no YouTube sign-in.
    test::DevstackMembers::runAsSuperuser("insert into public.youtube_connections (user_id, channel_title, "
                                          "connected_at) values ($1::uuid, 'Ava', now())",
                                          {me.toUtf8()});
    EXPECT_TRUE(json::flag(status(), "connected"));
    EXPECT_EQ(act(), u"ok"_s);
    // The action has just succeeded with the connection in place, so these codes, even
    // not_connected, come from the switch.
    for (const char* code : {"reconnect_required", "not_connected", "connection_changed"}) {
        // The upsert replaces this user's one row on each pass; a plain insert would hit the
        // user_id conflict on the second.
        test::DevstackMembers::runAsSuperuser(
            "insert into public.dev_youtube_switches (user_id, renewal) values ($1::uuid, $2) "
            "on conflict (user_id) do update set renewal = excluded.renewal",
            {me.toUtf8(), QByteArray(code)});
        EXPECT_EQ(act(), QString::fromLatin1(code));
    }
}

} // namespace
} // namespace dadav
