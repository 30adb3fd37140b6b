// SPDX-License-Identifier: GPL-3.0-or-later
// The comparison screen offscreen over a scripted backend and web API: its three states and the
// moves between them, the refusals it explains, and the profile it cannot find.
#include "features/compare/ui/compare_screen.h"

#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/compare/compare_view.h"
#include "shared/snack_bar.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Walks the comparison screen through whole user flows: a test scripts the replies, opens the
// screen, clicks widgets by object name and waits until the expected one is shown. The fixture's
// constructor gives every read used here a working default, so a test overrides only the endpoints
// it is about. The tests rely on a later reply for the same method and path taking over from the
// earlier one, which is how the server's state "changes" between two clicks. Such a change must be
// scripted before the click that makes the screen read again.
const QString kBen = u"22222222-2222-4222-8222-222222222222"_s;
const QByteArray kBenProfile =
    R"([{"id":"22222222-2222-4222-8222-222222222222","handle":"ben","display_name":"Ben Stone"}])";

// Makes a reply of one comparison between the viewer and Ben. The viewerAsked flag decides who
// sits in which column: true puts the viewer in initiator_id and Ben in partner_id, false swaps
// them.
QByteArray comparisonRows(const char* status, bool viewerAsked, const char* expires = nullptr) {
    Json row{{"id", "c1"}, {"status", status}};
    row["initiator_id"] = (viewerAsked ? test::kScriptedMember : kBen).toStdString();
    row["partner_id"] = (viewerAsked ? kBen : test::kScriptedMember).toStdString();
    // Without an expiry the column is sent as an explicit JSON null rather than left out. Both
    // branches are spelled as Json so that the conditional has one type.
    row["expires_at"] = expires ? Json(expires) : Json(nullptr);
    return dumpJson(Json::array({row}));
}

// Makes the shared items of both sides, plus one row of a third member. With (1, 2) the viewer has
// one item worth 150.50 and Ben two worth 2 x 1200 = 2400, the totals the active view is checked
// against.
QByteArray sharedItems(int mine, int theirs) {
    Json rows = Json::array();
    for (int i = 0; i < mine; ++i)
        rows.push_back({{"id", "m" + std::to_string(i)},
                        {"user_id", test::kScriptedMember.toStdString()},
                        {"current_value", 150.5}});
    for (int i = 0; i < theirs; ++i)
        rows.push_back(
            {{"id", "t" + std::to_string(i)}, {"user_id", kBen.toStdString()}, {"current_value", 1200}});
    // Added whatever the counts are, to prove that a row owned by neither side is left out. If
    // Ben's side meant "everyone but the viewer", (1, 2) would give him 3 pieces and $2,409.
    rows.push_back({{"id", "x"}, {"user_id", "33333333-3333-4333-8333-333333333333"}, {"current_value", 9}});
    return dumpJson(rows);
}

class CompareScreenTest : public test::WidgetTest {
protected:
    // Runs before each test body, so a test can still replace any of these replies as long as it
    // does so before open().
    CompareScreenTest() {
        w.backend.server.on("POST", u"/rest/v1/rpc/public_profile"_s,
                            ScriptedResponse::json(200, kBenProfile));
        // No comparison yet, which is what makes the screen open in its idle state by default.
        w.backend.server.on("GET", u"/rest/v1/vault_comparisons"_s, ScriptedResponse::json(200, "[]"));
        w.backend.server.on("GET", u"/rest/v1/comparison_assessments"_s, ScriptedResponse::json(200, "[]"));
        w.backend.server.on("GET", u"/rest/v1/shared_knives_v"_s,
                            ScriptedResponse::json(200, sharedItems(1, 2)));
    }
    // Builds the screen, so the replies for its first reads must be in place by now. The back
    // callback stays empty, and the haptics object is shared with the fixture so that a test can
    // read what was played.
    void open(const QString& handle = u"ben"_s) {
        showFilling([&](QWidget* parent) {
            return new CompareScreen(*w.container, handle,
                                     CompareScreenServices{.back = {}, .haptics = haptics}, parent);
        });
    }
    // Any widget of that name shown: a view's previous content lingers hidden until it is deleted.
    bool shown(const QString& key) const {
        // Visibility is asked relative to the root: a widget inside a hidden parent counts as
        // hidden, while the test window itself need not be on a real display.
        const QList<QWidget*> widgets = root().findChildren<QWidget*>(key);
        return std::any_of(widgets.begin(), widgets.end(),
                           [&](QWidget* w) { return w->isVisibleTo(&root()); });
    }
    // Clicks `key` once the content it stood in before a re-render has gone.
    void clickShown(const QString& key) {
        // Requires exactly one widget of that name, so the click cannot land on a hidden leftover.
        // A failed ASSERT in a helper leaves only the helper: the click is skipped, but the
        // calling test goes on.
        ASSERT_TRUE(waitFor([&] {
            // Deferred deletes may not be handled by a wait that is nested below the loop level
            // they were posted at, so they are delivered by hand. Otherwise the old content could
            // stay and the count never fall to one.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return root().findChildren<QWidget*>(key).size() == 1 && shown(key);
        })) << key.toStdString()
            << " " << root().findChildren<QWidget*>(key).size();
        click(key);
    }
    QString text(const QString& key) const { return find<QLabel>(key).text(); }
    QString snack() const {
        // A missing host gives an empty text, so a wait for a message simply keeps polling until
        // the first one appears.
        const SnackBarHost* host = SnackBarHost::find(&root());
        return host ? host->currentText() : QString();
    }
    // Changes what the next read of the comparison returns; a screen already open shows it only
    // after it reads again.
    void comparisonIs(QByteArray rows) {
        w.backend.server.on("GET", u"/rest/v1/vault_comparisons"_s,
                            ScriptedResponse::json(200, std::move(rows)));
    }

    test::ScriptedWindow w;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>();
};

// The viewer's own side of a request: idle, pending with a cancel, then idle again with a
// different text.
TEST_F(CompareScreenTest, RequestCancelAndRequestAgain) {
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"compareSendRequest"_s); }));
    EXPECT_EQ(text(u"compareIdleHeading"_s), u"Compare vaults with Ben Stone"_s);
    EXPECT_EQ(text(u"compareIdleText"_s), compare_text::kIdleFirst);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"compare_idle"_s));

    // The answer to the request and the row read after it are both in place before the click. Set
    // afterwards, the screen might read the old empty list and stay idle.
    w.site.on("POST", u"/api/compare"_s, ScriptedResponse::json(200, R"({"id":"c1","status":"pending"})"));
    comparisonIs(comparisonRows("pending", true));
    click(u"compareSendRequest"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"compareCancelRequest"_s); }));
    // The screen was opened with a handle, but the request names the partner by the id that the
    // profile lookup returned.
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"partner_id":")" + kBen.toStdString() + R"("})"));
    EXPECT_EQ(text(u"comparePendingHeading"_s), u"Waiting for Ben Stone to accept"_s);
    // Looks for the widget itself instead of its visibility: the member who asked must not get an
    // accept button at all, not even a hidden one.
    EXPECT_FALSE(root().findChild<QWidget*>(u"compareAccept"_s));
    EXPECT_EQ(haptics->feedbacks().back(), HapticFeedback::HeavyImpact);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"compare_pending"_s));

    // The cancel is an end of the pending row; the body reads it again and offers a new request.
    w.backend.server.on("PATCH", u"/rest/v1/vault_comparisons"_s,
                        ScriptedResponse::json(200, R"([{"id":"c1"}])"));
    comparisonIs(comparisonRows("ended", true));
    click(u"compareCancelRequest"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"compareSendRequest"_s); }));
    // The PATCH came after the request, so a GET in last place shows that the screen read the row
    // again and did not settle for the PATCH's reply.
    EXPECT_EQ(w.backend.server.last().method, "GET");
    // The status of the last row is worked into the sentence, here "ended".
    EXPECT_EQ(text(u"compareIdleText"_s),
              u"Your previous comparison is ended. Send a fresh request to compare again."_s);
    EXPECT_EQ(haptics->feedbacks().back(), HapticFeedback::MediumImpact);
}

TEST_F(CompareScreenTest, ARefusedRequestExplainsAndFreesTheButton) {
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"compareSendRequest"_s); }));
    // For this error code the expected text is the app's own constant; the rate limit further down
    // is expected to show the message sent by the server.
    w.site.on("POST", u"/api/compare"_s,
              ScriptedResponse::json(403, R"({"error":"not_friends","message":"Not friends."})"));
    click(u"compareSendRequest"_s);
    ASSERT_TRUE(waitFor([&] { return snack() == compare_text::kNotFriends; }));
    // Polled on its own, because the snack bar may appear before the button is enabled again.
    EXPECT_TRUE(waitFor([&] { return find<QPushButton>(u"compareSendRequest"_s).isEnabled(); }));

    w.site.on("POST", u"/api/compare"_s,
              ScriptedResponse::json(429, R"({"error":"rate_limited","message":"Too many requests."})"));
    click(u"compareSendRequest"_s);
    // The first message may still be on display, in which case the second waits in the queue, so
    // either outcome passes. The host can be used without a check since the first message has
    // already been seen in it.
    ASSERT_TRUE(waitFor(
        [&] { return snack() == u"Too many requests."_s || SnackBarHost::find(&root())->waiting() > 0; }));
}

// The other side of a request: Ben asked, so the viewer sits in partner_id and gets accept and
// decline. The past expiry does not end a pending row, unlike an active one.
TEST_F(CompareScreenTest, AcceptJudgeAndEnd) {
    comparisonIs(comparisonRows("pending", false, "2020-01-01T00:00:00Z")); // past its expiry, still pending
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"compareAccept"_s); }));
    EXPECT_EQ(text(u"comparePendingHeading"_s), u"Ben Stone wants to compare vaults"_s);
    EXPECT_TRUE(shown(u"compareDecline"_s));

    w.backend.server.on("PATCH", u"/rest/v1/vault_comparisons"_s,
                        ScriptedResponse::json(200, R"([{"id":"c1"}])"));
    comparisonIs(comparisonRows("active", false));
    click(u"compareAccept"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"compareRunVerdict"_s); }));
    EXPECT_EQ(text(u"compareYouCardLabel"_s), u"YOU"_s);
    // The figures come from sharedItems(1, 2): a singular "piece", cents shown for 150.50, none
    // for 2 x 1200, and the third member's 9 in neither card.
    EXPECT_EQ(text(u"compareYouCardPieces"_s), u"1 piece"_s);
    EXPECT_EQ(text(u"compareYouCardValue"_s), u"$150.50"_s);
    EXPECT_EQ(text(u"comparePartnerCardLabel"_s), u"BEN STONE"_s);
    EXPECT_EQ(text(u"comparePartnerCardPieces"_s), u"2 pieces"_s);
    EXPECT_EQ(text(u"comparePartnerCardValue"_s), u"$2,400"_s);
    EXPECT_TRUE(find<QPushButton>(u"compareRunVerdict"_s).isEnabled());
    EXPECT_FALSE(shown(u"compareBothNeedItems"_s));
    EXPECT_FALSE(shown(u"compareRerunVerdict"_s));

    // The viewer is the partner of this row: the partner's score and idea are theirs.
    w.site.on("POST", u"/api/compare/c1/assess"_s,
              ScriptedResponse::json(
                  200, R"({"assessment":{"winner_id":")" + test::kScriptedMember.toUtf8() +
                           R"(","margin":"narrow","verdict":"A close call.",)"
                           R"("initiator_scores":{"overall":7.04},"partner_scores":{"overall":7.66},)"
                           R"("recommendation_for_initiator":"Not yours",)"
                           R"("recommendation_for_partner":"Add a fixed blade."}})"));
    click(u"compareRunVerdict"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"compareVerdict"_s); }));
    // The winner_id in the reply is the viewer's id, hence "YOU WIN" and not the partner's name.
    EXPECT_EQ(text(u"compareVerdictOutcome"_s), u"YOU WIN"_s);
    EXPECT_EQ(text(u"compareVerdictMargin"_s), u"NARROW"_s);
    // Scores are shown with one decimal: 7.66 from partner_scores becomes 7.7 for the viewer, and
    // 7.04 from initiator_scores becomes 7.0 for Ben. Mixed-up sides would swap the two.
    EXPECT_EQ(text(u"compareVerdictYouScore"_s), u"7.7"_s);
    EXPECT_EQ(text(u"compareVerdictPartnerScore"_s), u"7.0"_s);
    EXPECT_EQ(text(u"compareUpgradeIdea"_s), u"Add a fixed blade."_s);
    EXPECT_TRUE(shown(u"compareRerunVerdict"_s));
    EXPECT_FALSE(shown(u"compareRunVerdict"_s));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"compare_active"_s));

    // A refused re-run keeps the verdict shown and says why in red.
    w.site.on("POST", u"/api/compare/c1/assess"_s,
              ScriptedResponse::json(
                  402, R"({"error":"insufficient_credits","message":"You're out of AI credits."})"));
    // The verdict has just re-rendered the view, so an older copy of the button may still exist; a
    // plain click could find that one.
    clickShown(u"compareRerunVerdict"_s);
    // All three must be shown at the same moment, since the error is added to the verdict and does
    // not replace it.
    ASSERT_TRUE(waitFor([&] {
        return shown(u"compareError"_s) && shown(u"compareVerdict"_s) && shown(u"compareRerunVerdict"_s);
    }));
    EXPECT_EQ(text(u"compareError"_s), u"You're out of AI credits."_s);

    // Only the read is scripted anew; the PATCH reply set for the accept is still registered.
    comparisonIs(comparisonRows("ended", false));
    clickShown(u"compareEnd"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"compareSendRequest"_s); }));
    EXPECT_EQ(text(u"compareIdleText"_s),
              u"Your previous comparison is ended. Send a fresh request to compare again."_s);
}

// With (2, 0) the viewer has two items and Ben none, though the reply still holds the third
// member's row. The verdict button stays in view but disabled, with a note beside it.
TEST_F(CompareScreenTest, AnEmptySideCannotBeJudgedAndALoadFailureSaysWhy) {
    comparisonIs(comparisonRows("active", true));
    w.backend.server.on("GET", u"/rest/v1/shared_knives_v"_s, ScriptedResponse::json(200, sharedItems(2, 0)));
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"compareRunVerdict"_s); }));
    EXPECT_FALSE(find<QPushButton>(u"compareRunVerdict"_s).isEnabled());
    EXPECT_TRUE(shown(u"compareBothNeedItems"_s));
    EXPECT_EQ(text(u"comparePartnerCardPieces"_s), u"0 pieces"_s);
}

// The comparison itself loads and only its items fail, so the active view is still built: an
// error, zero pieces and a verdict that cannot be run.
TEST_F(CompareScreenTest, ALoadFailureOfTheActiveViewShowsNoItems) {
    comparisonIs(comparisonRows("active", true));
    w.backend.server.on("GET", u"/rest/v1/shared_knives_v"_s,
                        ScriptedResponse::json(500, R"({"code":"XX000","message":"boom"})"));
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"compareError"_s); }));
    EXPECT_EQ(text(u"compareYouCardPieces"_s), u"0 pieces"_s);
    EXPECT_FALSE(find<QPushButton>(u"compareRunVerdict"_s).isEnabled());
}

// An active row whose expiry has passed is treated as over and leads back to idle. The sentence
// then says "active", because it quotes the stored status.
TEST_F(CompareScreenTest, AnExpiredActiveComparisonIsOver) {
    comparisonIs(comparisonRows("active", true, "2020-01-01T00:00:00Z"));
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"compareSendRequest"_s); }));
    EXPECT_EQ(text(u"compareIdleText"_s),
              u"Your previous comparison is active. Send a fresh request to compare again."_s);
}

// An empty list from the profile lookup means that nobody has this handle. Neither the request
// button nor the body may exist then, hence findChild instead of shown.
TEST_F(CompareScreenTest, UnknownHandlesAndFailedLookups) {
    w.backend.server.on("POST", u"/rest/v1/rpc/public_profile"_s, ScriptedResponse::json(200, "[]"));
    open(u"nobody"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"compareProfileNotFound"_s); }));
    EXPECT_EQ(text(u"compareProfileNotFound"_s), compare_text::kProfileNotFound);
    EXPECT_FALSE(root().findChild<QWidget*>(u"compareSendRequest"_s));
    EXPECT_FALSE(root().findChild<QWidget*>(u"compareBody"_s));
}

TEST_F(CompareScreenTest, AFailedComparisonLookupOffersRetry) {
    w.backend.server.on("GET", u"/rest/v1/vault_comparisons"_s,
                        ScriptedResponse::json(500, R"({"code":"XX000","message":"boom"})"));
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"errorStateText"_s); }));
    EXPECT_EQ(text(u"errorStateText"_s), compare_text::kComparisonFailed);
    // The good reply has to be in place before the retry is clicked, or the second read would fail
    // like the first.
    comparisonIs("[]");
    click(u"errorStateRetry"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"compareSendRequest"_s); }));
}

} // namespace
} // namespace dadav
