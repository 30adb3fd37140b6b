// SPDX-License-Identifier: GPL-3.0-or-later
// The referral entry and rewards screens offscreen: each entry state and where it leads, the
// rewards list with its counts and chip, copy and share, and the retry after a failed load.
#include "features/social/ui/referral_screens.h"

#include "core/platform/app_environment_providers.h"
#include "core/prefs/preferences.h"
#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "features/social/referrals_repository.h"
#include "shared/share_link_dialog.h"
#include "shared/snack_bar.h"
#include "testing/fake_share_service.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::kScriptedMember;
using test::ScriptedResponse;

// Drives the two referral screens against scripted web answers and checks the texts, requests,
// clipboard, shares and locations that follow. The fixture builds a router and a fake share
// service, hands both to a scripted window as provider overrides, and each test then mounts one
// screen directly instead of routing to it. Answers are queued on `w.site` before the screen is
// shown. Loading is asynchronous, so a test waits for a keyed widget to become visible before it
// reads labels or clicks on.
const QString kCode = u"0123456789abcdef01234567"_s;
const QString kVisit = u"/api/referrals/visit"_s;
const QString kSummary = u"/api/referrals"_s;

// Starts at "/vault", a place neither screen leads to, so a later "/login" or "/referrals" can
// only come from a click in the test. The tests read nothing but `location()` from it.
std::shared_ptr<Router> referralRouter() {
    std::vector<std::vector<Route>> branches(1);
    branches[0].push_back(routes::page(u"/vault"_s, u"VaultScreen"_s));
    branches[0].push_back(routes::page(u"/referrals"_s, u"ReferralsScreen"_s));
    std::vector<Route> top;
    top.push_back(routes::page(u"/login"_s, u"LoginScreen"_s));
    RouterOptions options;
    options.initialLocation = u"/vault"_s;
    auto router = std::make_shared<Router>(RouteTable(std::move(top), std::move(branches)), options);
    router->start();
    return router;
}

// Derived fixtures change only the member; the router and share overrides stay the same for both
// groups of tests.
class ReferralScreensTest : public test::WidgetTest {
protected:
    explicit ReferralScreensTest(QString member = kScriptedMember)
        : w(std::move(member),
            {overrideWithValue(routerProvider, router),
             overrideWithValue(shareServiceProvider, std::shared_ptr<ShareService>(share))}) {}

    // A key that is not in the tree yet counts as not shown, which lets `waitFor` poll before the
    // screen has built that state. `isVisible()` is also false while an ancestor is hidden.
    [[nodiscard]] bool shown(const QString& key) {
        auto* widget = root().findChild<QWidget*>(key);
        return widget && widget->isVisible();
    }
    // Gives a null string until a snack bar host exists, so a wait on the text goes on polling
    // instead of dereferencing null.
    [[nodiscard]] QString snack(QWidget& screen) const {
        const SnackBarHost* host = SnackBarHost::find(&screen);
        return host ? host->currentText() : QString();
    }

    // `router` and `share` must stay declared above `w`: members are initialised in declaration
    // order, and the constructor copies both into the overrides it passes to `w`.
    std::shared_ptr<Router> router = referralRouter();
    std::shared_ptr<test::FakeShareService> share = std::make_shared<test::FakeShareService>();
    test::ScriptedWindow w;
};

// Replaces the default `kScriptedMember`, because these tests need the entry screen to get past
// its already-a-member state.
struct SignedOutReferralTest : ReferralScreensTest {
    SignedOutReferralTest()
        : ReferralScreensTest(QString()) {}
};

TEST_F(SignedOutReferralTest, AVisitNamesTheInviterAndAFailureOffersTryAgain) {
    // The queued 503 answers the first POST and the standing 200 answers the one sent by the
    // retry, so a single test walks through failed and then invited.
    w.site.onceThen("POST", kVisit, ScriptedResponse::json(503, R"({"error":"unavailable"})"));
    w.site.on("POST", kVisit, ScriptedResponse::json(200, R"({"ticket":"t-1","name":"Ava Stone"})"));
    ReferralEntryScreen& screen =
        showFilling([&](QWidget* parent) { return new ReferralEntryScreen(*w.container, kCode, parent); });
    ASSERT_TRUE(waitFor([&] { return shown(u"referralEntryFailed"_s); }));
    click(u"referralEntryRetry"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"referralEntryInvited"_s); }));
    EXPECT_EQ(find<QLabel>(u"referralEntryTitle"_s).text(), u"Ava Stone invited you to DADAV."_s);
    // Read before Join is clicked: the ticket has to be stored by the time the invitation shows,
    // not as part of leaving for "/login".
    EXPECT_EQ(w.container->read(preferencesProvider)->getString(kPendingReferralTicketKey), u"t-1"_s);
    EXPECT_TRUE(test::renderGalleryShot(screen, u"referral_entry"_s));
    click(u"referralEntryJoin"_s);
    EXPECT_TRUE(waitFor([&] { return router->location() == u"/login"_s; }));
}

// `kCode` has 24 characters and `left(23)` drops one, so the code is wrong by length alone while
// its characters stay valid. The empty request list shows that the screen rejects it locally.
TEST_F(SignedOutReferralTest, AMalformedCodeShowsTheFailedStateWithoutACall) {
    showFilling(
        [&](QWidget* parent) { return new ReferralEntryScreen(*w.container, kCode.left(23), parent); });
    ASSERT_TRUE(waitFor([&] { return shown(u"referralEntryFailed"_s); }));
    EXPECT_TRUE(w.site.requests().isEmpty());
}

// `requests()` covers every path, so this also fails if the screen calls something other than the
// visit address. Reaching the member state first makes sure the decision has been taken before the
// list is checked.
TEST_F(ReferralScreensTest, OpenedWhileSignedInRecordsNothingAndOffersTheRewards) {
    showFilling([&](QWidget* parent) { return new ReferralEntryScreen(*w.container, kCode, parent); });
    ASSERT_TRUE(waitFor([&] { return shown(u"referralEntryMember"_s); }));
    EXPECT_TRUE(w.site.requests().isEmpty());
    click(u"referralEntryRewards"_s);
    EXPECT_TRUE(waitFor([&] { return router->location() == u"/referrals"_s; }));
}

TEST_F(ReferralScreensTest, TheRewardsListCountsCopiesAndShares) {
    // The four counts differ (3, 1, 6, 2), so a label that mixed up two fields would not match the
    // expected texts.
    w.site.on("GET", kSummary,
              ScriptedResponse::json(200, R"({"url":"https://dadav.example/r/0123456789abcdef01234567",
        "active":3,"pending":1,"entriesEarned":6,"entriesAvailable":2,"recognition":{"label":"Early Connector"}})"));
    ReferralsScreen& screen =
        showFilling([&](QWidget* parent) { return new ReferralsScreen(*w.container, parent); });
    ASSERT_TRUE(waitFor([&] { return shown(u"referralsCounts"_s); }));
    EXPECT_EQ(find<QLabel>(u"referralsCounts"_s).text(), u"3 active · 1 pending"_s);
    EXPECT_EQ(find<QLabel>(u"referralsEntries"_s).text(),
              u"6 bonus entries earned · 2 waiting for a giveaway"_s);
    EXPECT_EQ(find<QPushButton>(u"referralsRecognition"_s).text(), u"Early Connector"_s);
    EXPECT_TRUE(test::renderGalleryShot(screen, u"referral_rewards"_s));

    click(u"referralsCopy"_s);
    // Read straight after the click without a wait, so the copy has to happen within the click
    // itself; only the snack bar may come later.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"https://dadav.example/r/0123456789abcdef01234567"_s);
    EXPECT_TRUE(waitFor([&] { return snack(screen) == u"Referral link copied"_s; }));

    click(u"referralsShare"_s);
    // An ASSERT rather than an EXPECT, since `front()` on an empty list is undefined and the test
    // must stop here if nothing was shared.
    ASSERT_TRUE(waitFor([&] { return !share->shared.empty(); }));
    EXPECT_EQ(share->shared.front().text,
              u"Join me on DADAV: https://dadav.example/r/0123456789abcdef01234567"_s);
}

// Three answers in order: a 500, a 200 without "url", then a complete summary with zero counts.
// The first two must both end at the retry button, and the third shows that zeros are a valid
// result and not a failure.
TEST_F(ReferralScreensTest, WithoutRecognitionNoChipAndAFailureOffersRetry) {
    w.site.onceThen("GET", kSummary, ScriptedResponse::json(500, R"({"error":"down"})"));
    w.site.onceThen("GET", kSummary, ScriptedResponse::json(200, R"({"active":1})"));
    w.site.on("GET", kSummary, ScriptedResponse::json(200, R"({"url":"https://dadav.example/r/x","active":0,
        "pending":0,"entriesEarned":0,"entriesAvailable":0})"));
    showFilling([&](QWidget* parent) { return new ReferralsScreen(*w.container, parent); });
    ASSERT_TRUE(waitFor([&] { return shown(u"referralsRetry"_s); }));
    EXPECT_EQ(find<QPushButton>(u"referralsRetry"_s).text(), u"Could not load rewards. Try again"_s);
    click(u"referralsRetry"_s);
    ASSERT_TRUE(waitFor([&] {
        // The request count is needed because the button from the first failure can still be
        // visible just after the click; visibility alone could pass before the second answer was
        // handled.
        return w.site.requestsTo(kSummary).size() == 2 && shown(u"referralsRetry"_s);
    })) << "a summary without its link reads as a failed load";
    click(u"referralsRetry"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"referralsCounts"_s); }));
    // Looks for the widget itself rather than using `shown()`, so a chip that was built but hidden
    // would fail too.
    EXPECT_EQ(root().findChild<QWidget*>(u"referralsRecognition"_s), nullptr);
}

} // namespace
} // namespace dadav
