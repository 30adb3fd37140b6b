// SPDX-License-Identifier: GPL-3.0-or-later
// The creators screen over a scripted web API: the two halves loading apart, the rank arrows, the
// unset-default question and its notice, the viewers of a video, and the page without the admin
// role; with its gallery shot.
#include "features/admin/business/ui/admin_creators_screen.h"

#include "features/admin/admin_test_harness.h"
#include "features/admin/business/admin_creators.h"
#include "features/admin/business/ui/admin_business_screen_test.h"
#include "testing/gallery.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Two default channels with ranks 1 and 2, then one that is no default and carries neither a rank
// nor a poll time. The tests pick buttons by position in this order, so toggle 1 belongs to
// UCsteel and toggle 2 to UCblade; moving a row changes what they click.
const char* const kChannels = R"json({
  "rows": [
    {"id": "UCedc", "title": "EDC Carry Daily", "handle": "@edccarrydaily", "follower_count": 1240,
     "is_default": true, "default_rank": 1, "last_polled_at": "2026-03-04T05:06:07Z"},
    {"id": "UCsteel", "title": "Steel Nerds", "handle": "@steelnerds", "follower_count": 310,
     "is_default": true, "default_rank": 2, "last_polled_at": "2026-03-04T06:00:00Z"},
    {"id": "UCblade", "title": "Blade Talk", "handle": "@bladetalk", "follower_count": 88, "is_default": false}
  ],
  "page": 1, "total": 3, "has_more": false
})json";

// A single video, so that exactly one figures line is expected. Its title and channel sit in
// nested objects, and the time is in seconds while the screen shows minutes.
const char* const kMetrics = R"json({
  "summary": {"opens": 412, "members": 57, "first_opened_at": "2026-01-02T03:04:05Z"},
  "videos": {"rows": [
    {"video_id": "vid1", "creator_videos": {"title": "Summer pocket dump",
                                            "creator_channels": {"title": "EDC Carry Daily"}},
     "open_count": 120, "member_count": 31, "playback_count": 96, "watched_seconds": 5430,
     "last_opened_at": "2026-03-04T05:06:07Z"}],
    "page": 1, "total": 1, "has_more": false}
})json";

class CreatorsScreenTest : public test::BusinessScreenTest {
protected:
    // The bodies of the POST requests to the creators path, in the order they were recorded. The
    // list is read with GET on the same path, so the method has to be checked to tell a change
    // from a read.
    [[nodiscard]] std::vector<Json> posts() const {
        std::vector<Json> bodies;
        for (const test::RecordedRequest& r : w.site.requestsTo(kCreatorsPath))
            if (r.method == "POST")
                bodies.push_back(r.jsonBody());
        return bodies;
    }
    // Shows the screen before the profile answers, then grants the admin role. Each test scripts
    // its web answers before calling this, because the admin answer lets the loading begin.
    void open() {
        showFilling([&](QWidget* parent) { return new AdminCreatorsScreen(*w.container, parent); });
        w.profile.answer(u"admin"_s);
    }

    test::StaffWindow w;
};

// The channel list loads while the engagement report fails, and the buttons of the list are
// checked in that state. The retry then brings the report, so the gallery shot shows both halves
// filled.
TEST_F(CreatorsScreenTest, AFailedHalfLeavesTheOtherAndTheArrowsFollowTheRanks) {
    w.site.on("GET", kCreatorsPath, ScriptedResponse::json(200, kChannels));
    // The first metrics read fails; the read after the retry click gets kMetrics.
    w.site.onceThen("GET", u"/api/admin/creators/metrics"_s,
                    ScriptedResponse::json(500, R"({"error":"down"})"));
    w.site.on("GET", u"/api/admin/creators/metrics"_s, ScriptedResponse::json(200, kMetrics));
    open();
    // Both waits must succeed in the same state: three toggles prove the list is there while the
    // other half shows its failure text.
    ASSERT_TRUE(waitFor([&] { return visible(u"creatorDefaultToggle"_s).size() == 3; }));
    ASSERT_TRUE(waitFor([&] { return shows(u"adminDataUnavailableText"_s); }));
    EXPECT_EQ(find<QLabel>(u"adminDataUnavailableText"_s).text(),
              u"Video engagement is unavailable right now. No figures are shown until it can be loaded."_s);

    const QList<QPushButton*> ups = visible(u"creatorMoveUp"_s);
    const QList<QPushButton*> downs = visible(u"creatorMoveDown"_s);
    ASSERT_EQ(ups.size(), 2) << "the channel that is not a default has no arrows";
    ASSERT_EQ(downs.size(), 2);
    EXPECT_FALSE(ups[0]->isEnabled()) << "rank 1 cannot move up";
    EXPECT_TRUE(ups[1]->isEnabled());
    // Steel Nerds has rank 2, the last rank in kChannels, and still both of its arrows are
    // enabled.
    EXPECT_TRUE(downs[1]->isEnabled()) << "the last default's down arrow stays enabled";
    EXPECT_EQ(ups[1]->toolTip(), u"Move Steel Nerds up"_s);
    const QList<QPushButton*> toggles = visible(u"creatorDefaultToggle"_s);
    // The text names what a click will do, not the present state: a channel that is a default
    // reads "Default off".
    EXPECT_EQ(toggles[0]->text(), u"Default off"_s);
    EXPECT_EQ(toggles[2]->text(), u"Default on"_s);
    EXPECT_FALSE(find<QPushButton>(u"creatorsAdd"_s).isEnabled());
    type(u"creatorsInput"_s, u"   "_s);
    EXPECT_FALSE(find<QPushButton>(u"creatorsAdd"_s).isEnabled()) << "spaces add nothing";

    click(u"adminDataRetry"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"creatorVideo"_s); }));
    // Unlike visible(), findChildren also returns hidden labels, so a size of 1 means that no
    // second line is left over anywhere in the tree.
    const auto lines = root().findChildren<QLabel*>(u"creatorVideoFigures"_s);
    ASSERT_EQ(lines.size(), 1);
    // The minutes come from the seconds in kMetrics: 5430 / 60 = 90.5.
    EXPECT_EQ(lines[0]->text(), u"120 opens \u00b7 31 members \u00b7 96 plays \u00b7 90.5 watched minutes"_s);
    test::drainEvents();
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_creators"_s));
}

// Goes through the question twice, first cancelled and then confirmed, to show that only the
// confirmation sends a change.
TEST_F(CreatorsScreenTest, TurningADefaultOffAsksAndShowsTheUnfollowNotice) {
    w.site.on("GET", kCreatorsPath, ScriptedResponse::json(200, kChannels));
    w.site.on("GET", u"/api/admin/creators/metrics"_s, ScriptedResponse::json(200, kMetrics));
    w.site.on("POST", kCreatorsPath, ScriptedResponse::json(200, R"({"removed":4})"));
    open();
    ASSERT_TRUE(waitFor([&] { return visible(u"creatorDefaultToggle"_s).size() == 3; }));
    visible(u"creatorDefaultToggle"_s)[1]->click();
    ASSERT_TRUE(waitFor([&] { return shows(u"creatorsUnsetCancel"_s); }));
    click(u"creatorsUnsetCancel"_s);
    ASSERT_TRUE(waitFor([&] { return !shows(u"creatorsUnsetCancel"_s); }));
    // Lets pending events run first, so that a request set off by the cancel would be on record
    // before the list of posts is checked.
    test::drainEvents();
    EXPECT_TRUE(posts().empty());

    // Counts GET and POST together, since both use this path; the wait at the end of the test
    // builds on that.
    const qsizetype reads = w.site.requestsTo(kCreatorsPath).size();
    visible(u"creatorDefaultToggle"_s)[1]->click();
    ASSERT_TRUE(waitFor([&] { return shows(u"creatorsUnsetConfirm"_s); }));
    test::drainEvents();
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_creators_unset_default"_s));
    click(u"creatorsUnsetConfirm"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"creatorsNotice"_s); }));
    // The number 4 comes from "removed" in the scripted POST answer.
    EXPECT_EQ(find<QLabel>(u"creatorsNotice"_s).text(),
              u"Unfollowed for 4 members. Deliberate follows were kept."_s);
    // Comparing the whole vector also proves that the change was sent just once, and for the
    // second row's channel.
    EXPECT_EQ(posts(), std::vector<Json>{Json({{"action", "unset_default"}, {"channel_id", "UCsteel"}})});
    // The POST itself adds one request to the count, hence reads + 1. With reads at 1, the POST
    // makes 2 and only a further request, the new read of the list, makes 3.
    EXPECT_TRUE(waitFor([&] { return w.site.requestsTo(kCreatorsPath).size() > reads + 1; }))
        << "the channel list loads again";
}

// Opens the viewers of the one video and closes them again, checking the query, the heading and
// the text of a viewer.
TEST_F(CreatorsScreenTest, ViewersOfAVideoLoadFromPageOneAndClose) {
    w.site.on("GET", kCreatorsPath, ScriptedResponse::json(200, kChannels));
    // One path serves both the report and the viewers, so the handler looks at the query. It
    // parses kMetrics afresh for each request, which keeps the viewers of one answer out of the
    // next.
    w.site.on("GET", u"/api/admin/creators/metrics"_s, [](const test::RecordedRequest& r) {
        Json answer = Json::parse(kMetrics);
        if (r.decodedQuery().contains(u"video="_s))
            answer["viewers"] = Json::parse(R"({"rows": [{"user_id": "u1", "profiles": {"handle": "ann"},
                "open_count": 2, "playback_count": 1, "watched_seconds": 60, "web_opens": 2,
                "web_watched_seconds": 60, "mobile_opens": 0, "mobile_watched_seconds": 0}],
                "page": 1, "total": 1, "has_more": false})");
        // The video's title goes into each answer, with or without viewers.
        answer["video"] = {{"title", "Summer pocket dump"}};
        return ScriptedResponse::json(200, QByteArray::fromStdString(answer.dump()));
    });
    open();
    ASSERT_TRUE(waitFor([&] { return shows(u"creatorViewViewers"_s); }));
    EXPECT_FALSE(shows(u"creatorsCloseViewers"_s));
    click(u"creatorViewViewers"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"creatorViewerLines"_s); }));
    // Compares the full query, so the order of the parameters and the limit are fixed by this test
    // too.
    EXPECT_EQ(w.site.requestsTo(u"/api/admin/creators/metrics"_s).last().decodedQuery(),
              u"trafficPage=1&viewerPage=1&limit=50&video=vid1"_s);
    EXPECT_EQ(find<QLabel>(u"creatorsViewersTitle"_s).text(), u"Viewers \u00b7 Summer pocket dump"_s);
    // The scripted viewer has no opening times, which gives the two dashes, and 60 seconds give
    // 1.0 minutes.
    EXPECT_EQ(find<QLabel>(u"creatorViewerLines"_s).text(),
              u"ann\n2 opens \u00b7 1 plays \u00b7 1.0 watched minutes\n"
              u"Web: 2 opens / 1.0 min \u00b7 Mobile: 0 opens / 0.0 min\nFirst \u2014 \u00b7 Last \u2014"_s);
    click(u"creatorsCloseViewers"_s);
    ASSERT_TRUE(waitFor([&] { return !shows(u"creatorViewerLines"_s) && shows(u"creatorViewViewers"_s); }));
    EXPECT_FALSE(shows(u"creatorsCloseViewers"_s));
}

TEST_F(CreatorsScreenTest, AMemberWithoutTheRoleSeesTheNoticeAndNoRequestLeaves) {
    showFilling([&](QWidget* parent) { return new AdminCreatorsScreen(*w.container, parent); });
    w.profile.answer(u"user"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminAccessRequired"_s); }));
    // No answers are scripted here. The events are drained so that a late request would be
    // recorded before the list is expected to be empty.
    test::drainEvents();
    EXPECT_TRUE(w.site.requests().isEmpty());
    EXPECT_FALSE(shows(u"creatorsInput"_s));
}

} // namespace
} // namespace dadav
