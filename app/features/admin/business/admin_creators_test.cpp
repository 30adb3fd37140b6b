// SPDX-License-Identifier: GPL-3.0-or-later
// The creators screen's paths, panels and engagement figures, and its changes over a scripted web
// API: the unset-default question, the notices and failures, one change at a time.
#include "features/admin/business/admin_creators.h"

#include "features/admin/admin_access.h"
#include "features/admin/admin_read_repository.h"
#include "features/admin/admin_test_harness.h"
#include "testing/run_task.h"
#include "testing/time_zone_scope.h"

#include <nlohmann/json.hpp>

#include <QTest>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;
using test::ScriptedResponse;

TEST(AdminCreatorsTest, PathsFollowThePagesAndTheSelectedVideo) {
    AdminCreatorsState state;
    EXPECT_EQ(state.channelsPath(), u"/api/admin/creators?page=1&limit=50"_s);
    EXPECT_EQ(state.metricsPath(), u"/api/admin/creators/metrics?trafficPage=1&viewerPage=1&limit=50"_s);
    state.channelPage = 3;
    state.trafficPage = 2;
    // Page 4 is set before the video is selected, so the expected viewerPage=1 below can only come
    // from the reset in selectVideo().
    state.viewerPage = 4;
    // The id holds a space, "&", "=" and "/", each of which would change the query or the path if
    // it were put in unencoded.
    state.selectVideo(u"a b&c=d/../e"_s);
    EXPECT_EQ(state.channelsPath(), u"/api/admin/creators?page=3&limit=50"_s);
    EXPECT_EQ(state.metricsPath(), u"/api/admin/creators/metrics?trafficPage=2&viewerPage=1&limit=50"
                                   u"&video=a%20b%26c%3Dd%2F..%2Fe"_s)
        << "the traffic page stays, the viewers start at page 1, the id stays one query value";
    // Moving off page 1 first makes the reset in closeViewers() visible.
    state.viewerPage = 2;
    state.closeViewers();
    EXPECT_EQ(state.metricsPath(), u"/api/admin/creators/metrics?trafficPage=2&viewerPage=1&limit=50"_s);
}

TEST(AdminCreatorsTest, SecondsShowAsMinutesWithOneDecimal) {
    // The text "90" and the JSON null check that only numbers are converted. A JSON null is still
    // a value with an address; the null pointer of a missing key is tested separately after the
    // loop.
    const struct {
        Json value;
        QString shown;
    } cases[] = {
        {90, u"1.5"_s}, {0, u"0.0"_s}, {3601.0, u"60.0"_s}, {"90", u"\u2014"_s}, {nullptr, u"\u2014"_s}};
    for (const auto& c : cases)
        EXPECT_EQ(adminCreatorMinutes(&c.value), c.shown) << c.value.dump();
    EXPECT_EQ(adminCreatorMinutes(nullptr), u"\u2014"_s);
}

TEST(AdminCreatorsTest, ChannelPanelsShowRankStatusAndTheUpArrowOnlyBelowTheTop) {
    // The expected dates repeat the UTC times of the rows, so the zone is pinned to keep the
    // result independent of the machine.
    const test::TimeZoneScope zone("UTC");
    // The four rows cover a full channel at rank 1, one without handle, follower count or poll
    // date, a default without a rank, and one whose "is_default" is text. The last also has an
    // empty title, which falls back to the id, and a follower count of 0, which must show as "0"
    // and not as a gap.
    const struct {
        const char* row;
        QString title;
        QString handle;
        QString status;
        bool isDefault;
        bool canMoveUp;
    } cases[] = {
        {R"({"id":"UC1","title":"EDC Daily","handle":"@edc","follower_count":12,"is_default":true,
             "default_rank":1,"last_polled_at":"2026-03-04T05:06:07Z"})",
         u"EDC Daily"_s, u"@edc \u00b7 12 followers"_s,
         u"Default \u00b7 rank 1 \u00b7 Last polled 2026-03-04 05:06"_s, true, false},
        {R"({"id":"UC2","title":"Blade Talk","is_default":true,"default_rank":3})", u"Blade Talk"_s,
         u"UC2 \u00b7  followers"_s, u"Default \u00b7 rank 3 \u00b7 Last polled \u2014"_s, true, true},
        {R"({"id":"UC3","is_default":true})", u"UC3"_s, u"UC3 \u00b7  followers"_s,
         u"Default \u00b7 rank \u2014 \u00b7 Last polled \u2014"_s, true, true},
        {R"({"id":"UC4","title":"","is_default":"true","default_rank":2,"follower_count":0})", u"UC4"_s,
         u"UC4 \u00b7 0 followers"_s, u"Not default \u00b7 Last polled \u2014"_s, false, false},
    };
    for (const auto& c : cases) {
        // The row is added to any failure message, since the checks below are shared by all cases.
        SCOPED_TRACE(c.row);
        const AdminCreatorChannel channel = adminCreatorChannel(Json::parse(c.row));
        EXPECT_EQ(channel.title, c.title);
        EXPECT_EQ(channel.handleLine, c.handle);
        EXPECT_EQ(channel.statusLine, c.status);
        EXPECT_EQ(channel.isDefault, c.isDefault);
        EXPECT_EQ(channel.canMoveUp, c.canMoveUp);
    }
}

TEST(AdminCreatorsTest, TheEngagementReportReadsVideosViewersAndTheirFallbacks) {
    const test::TimeZoneScope zone("UTC");
    AdminCreatorsState state;
    // The selected id matters because the answer's "video" object is empty, which leaves this id
    // as the viewers' title.
    state.selectVideo(u"vid2"_s);
    // The second video has only an id and an open count, and the viewers lose their display name
    // and then their whole profile, so each later row reaches one fallback further.
    const AdminCreatorsEngagement report = adminCreatorsEngagement(Json::parse(R"({
        "summary": {"opens": 40, "members": 9, "first_opened_at": "2026-01-02T03:04:05Z"},
        "videos": {"rows": [
            {"video_id": "vid1", "creator_videos": {"title": "Pocket dump", "creator_channels": {"title": "EDC"}},
             "open_count": 3, "member_count": 2, "playback_count": 1, "watched_seconds": 90,
             "last_opened_at": "2026-01-05T10:00:00Z"},
            {"video_id": "vid2", "open_count": 1}],
            "page": 2, "total": 51, "has_more": false},
        "viewers": {"rows": [
            {"user_id": "u1", "profiles": {"display_name": "Ann", "handle": "ann"}, "open_count": 2,
             "playback_count": 1, "watched_seconds": 30, "web_opens": 1, "web_watched_seconds": 12,
             "mobile_opens": 1, "mobile_watched_seconds": 18, "first_opened_at": "2026-01-03T00:00:00Z"},
            {"user_id": "u2", "profiles": {"handle": "bo"}},
            {"user_id": "u3"}]},
        "video": {}
    })"),
                                                                   state);
    ASSERT_EQ(report.facts.size(), 2u);
    EXPECT_EQ(report.facts[0], std::make_pair(u"Opens"_s, u"40"_s));
    EXPECT_EQ(report.facts[1], std::make_pair(u"Members"_s, u"9"_s));
    EXPECT_EQ(report.trackingLine, u"Tracking since 2026-01-02 03:04"_s);
    ASSERT_EQ(report.videos.size(), 2u);
    EXPECT_EQ(report.videos[0].title, u"Pocket dump"_s);
    EXPECT_EQ(report.videos[0].channel, u"EDC"_s);
    EXPECT_EQ(report.videos[0].figures,
              u"3 opens \u00b7 2 members \u00b7 1 plays \u00b7 1.5 watched minutes"_s);
    EXPECT_EQ(report.videos[0].lastOpen, u"Last open 2026-01-05 10:00"_s);
    // There is no "creator_videos" in this row, so the title is the video id and the channel is
    // empty.
    EXPECT_EQ(report.videos[1].title, u"vid2"_s);
    EXPECT_EQ(report.videos[1].channel, QString());
    // Missing counts leave empty places, but missing watched seconds show a dash, because only the
    // minutes have a substitute text.
    EXPECT_EQ(report.videos[1].figures,
              u"1 opens \u00b7  members \u00b7  plays \u00b7 \u2014 watched minutes"_s);
    // The whole "videos" object is kept in the report, so the page fields beside the rows can
    // still be read from it.
    EXPECT_EQ(report.videosPage.value("page", 0), 2);
    ASSERT_TRUE(report.hasViewers);
    EXPECT_EQ(report.viewersTitle, u"Viewers \u00b7 vid2"_s) << "the selected id without a video title";
    ASSERT_EQ(report.viewers.size(), 3u);
    // The seconds 30, 12 and 18 become 0.5, 0.2 and 0.3 minutes. This row has no "last_opened_at",
    // hence the dash at the end.
    EXPECT_EQ(report.viewers[0],
              (QStringList{u"Ann"_s, u"2 opens \u00b7 1 plays \u00b7 0.5 watched minutes"_s,
                           u"Web: 1 opens / 0.2 min \u00b7 Mobile: 1 opens / 0.3 min"_s,
                           u"First 2026-01-03 00:00 \u00b7 Last \u2014"_s}));
    // Without a display name the handle is used, and without a profile the user id.
    EXPECT_EQ(report.viewers[1][0], u"bo"_s);
    EXPECT_EQ(report.viewers[2][0], u"u3"_s);

    // An empty answer is valid input: it gives no rows and no viewers, and does not throw.
    const AdminCreatorsEngagement empty = adminCreatorsEngagement(Json::object(), AdminCreatorsState{});
    EXPECT_TRUE(empty.videos.empty());
    EXPECT_FALSE(empty.hasViewers);
    EXPECT_EQ(empty.trackingLine, u"Tracking since \u2014"_s);
    // The list stands where an object is expected. Unlike a missing key, this must throw.
    EXPECT_THROW((void)adminCreatorsEngagement(Json::parse(R"({"videos": []})"), state), std::exception)
        << "a mistyped part leaves the half unavailable";
}

// Runs AdminCreators against a scripted site with the admin role already answered. Tests set the
// reply and the staff's answer, run one change to its end, and then compare the bodies sent, the
// questions asked and the resulting notice or error.
class CreatorsChangeTest : public ::testing::Test {
protected:
    CreatorsChangeTest() {
        // The listener is stored in a member so that it lasts for the whole test. The role is
        // answered after it is in place, and the events are drained so that the answer has arrived
        // before a change checks for it.
        keep = w.container->listen(adminAccessProvider, [](const auto&, const auto&) {});
        w.profile.answer(u"admin"_s);
        test::drainEvents();
        // The handler reads the member on each request, so a test can assign another reply between
        // two changes.
        w.site.on("POST", kCreatorsPath, [this](const test::RecordedRequest&) { return reply; });
        w.site.on("GET", kCreatorsPath, ScriptedResponse::json(200, R"({"rows":[]})"));
    }

    // Returns the bodies of the POST requests in the order recorded; the list reads go to the same
    // path and are left out.
    [[nodiscard]] std::vector<Json> sent() const {
        std::vector<Json> bodies;
        for (const test::RecordedRequest& r : w.site.requestsTo(kCreatorsPath))
            if (r.method == "POST")
                bodies.push_back(r.jsonBody());
        return bodies;
    }
    [[nodiscard]] qsizetype listReads() const {
        // What remains after taking away the POST requests is the number of times the channel list
        // was read.
        return w.site.requestsTo(kCreatorsPath).size() - qsizetype(sent().size());
    }

    // Members are destroyed in reverse order, so the window comes first: the listener and the
    // creators object both depend on its container.
    test::StaffWindow w;
    ProviderListener keep;
    ScriptedResponse reply = ScriptedResponse::json(200, R"({"ok":true})");
    std::vector<QString> asked;
    // Refusing is the default, so a test must set this to true before an unset-default change goes
    // through.
    bool answer = false;
    // The closure is stored inside the creators object, so the captured pointer remains usable
    // while its coroutine runs.
    AdminCreators creators{*w.container, [this](QString title) -> QCoro::Task<bool> {
                               asked.push_back(title);
                               co_return answer;
                           }};
    AdminCreatorChannel channel = adminCreatorChannel(
        Json::parse(R"({"id":"UC1","title":"EDC Daily","is_default":true,"default_rank":2})"));
};

TEST_F(CreatorsChangeTest, TurningADefaultOffAsksFirstAndCancellingSendsNothing) {
    // The answer is still false here: the question is recorded, but no request and no notice may
    // follow.
    runTask(creators.setDefault(channel, false));
    EXPECT_EQ(asked, std::vector<QString>{u"Remove EDC Daily as a default?"_s});
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(creators.notice());

    answer = true;
    runTask(creators.setDefault(channel, false));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0], Json({{"action", "unset_default"}, {"channel_id", "UC1"}}));
    // The default reply has no "removed" field, which exercises the fallback to "0".
    EXPECT_EQ(creators.notice(), u"Unfollowed for 0 members. Deliberate follows were kept."_s)
        << "no count reported reads as 0";
    reply = ScriptedResponse::json(200, R"({"removed":17})");
    runTask(creators.setDefault(channel, false));
    EXPECT_EQ(creators.notice(), u"Unfollowed for 17 members. Deliberate follows were kept."_s);
}

TEST_F(CreatorsChangeTest, EachOtherChangeSendsItsBodyWithoutAQuestionAndReloadsTheChannels) {
    // The listener keeps the first channel page in use, so that invalidating it leads to a new
    // read. That first read is awaited before any change, which makes the later second read proof
    // of a reload.
    const ProviderListener list = w.container->listen(adminReadProvider(creators.state().channelsPath()),
                                                      [](const auto&, const auto&) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return listReads() == 1; }));
    int cleared = 0;
    QObject::connect(&creators, &AdminCreators::inputCleared, [&cleared] { ++cleared; });
    // Blanks alone are trimmed to nothing, so add() returns before a request is made.
    creators.setInput(u"   "_s);
    EXPECT_FALSE(creators.canAdd());
    runTask(creators.add());
    EXPECT_TRUE(sent().empty());
    // The surrounding blanks must be gone from the body that is compared below.
    creators.setInput(u"  https://youtube.com/@blade  "_s);
    runTask(creators.add());
    runTask(creators.setDefault(channel, true));
    runTask(creators.move(channel, true));
    runTask(creators.move(channel, false));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(sent(), (std::vector<Json>{
                          {{"action", "add"}, {"input", "https://youtube.com/@blade"}},
                          {{"action", "set_default"}, {"channel_id", "UC1"}},
                          {{"action", "reorder"}, {"channel_id", "UC1"}, {"direction", "up"}},
                          {{"action", "reorder"}, {"channel_id", "UC1"}, {"direction", "down"}},
                      }));
    // Four changes succeed, but only the add clears the input.
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(creators.input().isEmpty());
    EXPECT_EQ(creators.notice(), creators_text::kUpdated);
    // At least two reads are asked for, not one per change, so the check does not depend on how
    // many reloads the four invalidations cause.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listReads() >= 2; })) << "the channel page loads again";
}

TEST_F(CreatorsChangeTest, AFailureShowsItsTextAndKeepsTheInput) {
    reply = ScriptedResponse::json(422, R"({"error":"invalid_channel","message":"Channel not found."})");
    creators.setInput(u"@nobody"_s);
    runTask(creators.add());
    ASSERT_TRUE(creators.error());
    // Only the start and the server's message are checked, which leaves the rest of the failure
    // text free to change.
    EXPECT_TRUE(creators.error()->startsWith(u"ApiException(422"_s)) << creators.error()->toStdString();
    EXPECT_TRUE(creators.error()->contains(u"Channel not found."_s));
    EXPECT_FALSE(creators.notice());
    // The input is cleared only after a successful answer, so the typed handle is still there to
    // correct.
    EXPECT_EQ(creators.input(), u"@nobody"_s);
    EXPECT_FALSE(creators.busy());
}

TEST_F(CreatorsChangeTest, WithoutTheAdminRoleNothingIsSent) {
    // The fixture has already answered "admin", so the profile is loaded again to replace that
    // role before the change runs.
    w.profile.reload(*w.container);
    w.profile.answer(u"user"_s);
    test::drainEvents();
    // Turning a default on asks no question, so the role check is what stops this change. Its
    // exception becomes the error text.
    runTask(creators.setDefault(channel, true));
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(creators.error(), u"Bad state: Admin access required"_s);
}

} // namespace
} // namespace dadav
