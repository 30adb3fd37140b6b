// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/flows/ebay_panel_controllers.h"

#include "core/async/detached.h"
#include "core/backend/backend_client.h"
#include "core/platform/app_environment_providers.h"
#include "core/platform/haptics.h"
#include "core/prefs/preferences.h"
#include "core/state/provider_container.h"
#include "features/selling/selling_providers.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;
using Field = EbaySetupPanelController::Field;

// Drives both panel controllers against a scripted web API and checks what they show, send and
// refetch. Each fixture test gets its own window container, where w.site answers the app's
// requests and w.backend those of the sign-in service. runTask() completes a controller's
// coroutine before the expectations are read. The two free functions for the summary and the
// country list are tested without a container.
const QString kListPath = u"/api/ebay/list"_s;

// One policy of each kind and one location is enough for the setup to count as complete, which
// turns the button's label to the address update. Pass another number to vary only the locations.
EbayConnectionState filledState(int locations = 1) {
    EbayConnectionState state = EbayConnectionState::unconnected();
    state.connected = true;
    state.fulfillment = {{u"f1"_s, u"Ship"_s}};
    state.payment = {{u"p1"_s, u"Pay"_s}};
    state.returns = {{u"r1"_s, u"Ret"_s}};
    for (int i = 0; i < locations; ++i)
        state.locations.push_back({u"loc"_s + QString::number(i), u"Home"_s});
    return state;
}

EbayConnectionState withShipFrom(EbayShipFrom from) {
    EbayConnectionState state = filledState();
    state.shipFrom = std::move(from);
    return state;
}

struct EbayPanelTest : ::testing::Test {
    test::ScriptedWindow w;
    std::shared_ptr<Haptics> haptics = w.container->read(hapticsProvider);

    // The street has blanks around it on purpose, so that a test can tell the trimmed request from
    // the untouched form. The country is not chosen and stays US.
    void fill(EbaySetupPanelController& panel) {
        panel.edit(Field::Street, u" 1 Main St "_s);
        panel.edit(Field::City, u"Boise"_s);
        panel.edit(Field::Region, u"ID"_s);
        panel.edit(Field::Postcode, u"83702"_s);
    }
};

TEST(EbaySetupSummary, CountsEachListWithTheSingularOnlyForOneLocation) {
    EXPECT_EQ(ebaySetupSummary(filledState(1)),
              u"On eBay now: 1 shipping \u00b7 1 payment \u00b7 1 returns \u00b7 1 location."_s);
    EXPECT_EQ(ebaySetupSummary(filledState(0)),
              u"On eBay now: 1 shipping \u00b7 1 payment \u00b7 1 returns \u00b7 0 locations."_s);
    EXPECT_EQ(ebaySetupSummary(filledState(2)),
              u"On eBay now: 1 shipping \u00b7 1 payment \u00b7 1 returns \u00b7 2 locations."_s);
}

TEST(EbayCountryChoices, AnUnknownCodeStandsFirstNamedByItself) {
    const auto usual = ebayCountryChoices(u"US"_s);
    ASSERT_EQ(usual.size(), 14u);
    EXPECT_EQ(usual.front(), (EbayCountry{u"US"_s, u"United States"_s}));
    EXPECT_EQ(usual.back(), (EbayCountry{u"PL"_s, u"Poland"_s}));
    // JP is not in the fixed list, so it comes first and pushes US to index 1.
    const auto extra = ebayCountryChoices(u"JP"_s);
    ASSERT_EQ(extra.size(), 15u);
    EXPECT_EQ(extra[0], (EbayCountry{u"JP"_s, u"JP"_s}));
    EXPECT_EQ(extra[1], (EbayCountry{u"US"_s, u"United States"_s}));
}

TEST_F(EbayPanelTest, TheFormIsFilledOnceFromTheStoredAddressUnlessTheMemberTypedFirst) {
    auto preferences = w.container->read(preferencesProvider);
    // Written first so that its removal by start() can be seen; its city "Old" must not reach the
    // form.
    preferences->setString(kLegacyEbayShipFromKey, u"{\"city\":\"Old\"}"_s);
    EbaySetupPanelController panel(
        *w.container, withShipFrom({u"1 Main St"_s, u"Boise"_s, u"ID"_s, u"83702"_s, u"JP"_s}), u"k1"_s);
    panel.start();
    EXPECT_FALSE(preferences->contains(kLegacyEbayShipFromKey));
    EXPECT_EQ(panel.field(Field::City), u"Boise"_s);
    EXPECT_EQ(panel.country(), u"JP"_s);
    EXPECT_EQ(panel.countries().front().code, u"JP"_s);
    // Filling from the stored address does not count as typing.
    EXPECT_FALSE(panel.edited());
    // A later state does not refill.
    panel.setState(withShipFrom({u"2 Side St"_s, u"Reno"_s, u"NV"_s, u"89501"_s, u"US"_s}));
    // The state now holds Reno, but start() has already run, so Boise must stay.
    panel.start();
    EXPECT_EQ(panel.field(Field::City), u"Boise"_s);

    EbaySetupPanelController typed(*w.container,
                                   withShipFrom({u"1 Main St"_s, u"Boise"_s, u"ID"_s, u"83702"_s}), u"k1"_s);
    // One typed field is enough to stop the whole filling: the street stays empty although an
    // address is stored.
    typed.edit(Field::City, u"Meridian"_s);
    typed.start();
    EXPECT_EQ(typed.field(Field::City), u"Meridian"_s);
    EXPECT_TRUE(typed.field(Field::Street).isEmpty());

    // The stored address has an empty country, which must leave the default in place.
    EbaySetupPanelController emptyCountry(*w.container,
                                          withShipFrom({u"a"_s, u"b"_s, u"c"_s, u"d"_s, QString()}), u"k1"_s);
    emptyCountry.start();
    EXPECT_EQ(emptyCountry.country(), u"US"_s);
}

TEST_F(EbayPanelTest, TheButtonNeedsAnItemAFullFormAndNoRunningRequest) {
    EbaySetupPanelController panel(*w.container, EbayConnectionState::unconnected(), std::nullopt);
    panel.start();
    EXPECT_EQ(panel.actionLabel(), ebay_panel_text::kSetUp);
    fill(panel);
    EXPECT_TRUE(panel.complete());
    EXPECT_FALSE(panel.canRun()); // no item in the collection
    // With the item missing, run() returns at its guard, so the site must not have seen any
    // request.
    runTask(panel.run());
    EXPECT_TRUE(w.site.requests().isEmpty());
    panel.setItemId(u"k1"_s);
    EXPECT_TRUE(panel.canRun());
    // Two blanks trim to nothing, so the form is no longer complete although the text is not
    // empty.
    panel.edit(Field::Postcode, u"  "_s);
    EXPECT_FALSE(panel.canRun());
    panel.setState(filledState());
    EXPECT_EQ(panel.actionLabel(), ebay_panel_text::kUpdateAddress);
    panel.chooseCountry(u"CA"_s);
    EXPECT_EQ(haptics->feedbacks().back(), HapticFeedback::SelectionClick);
}

TEST_F(EbayPanelTest, SetupSendsTheTrimmedFormAndSaysWhatCameOfIt) {
    // One row for each outcome. The second reply has no "failed" list and counts as success. The
    // third has both lists, and only the failures are shown. The fourth has a failure and the
    // opt-in flag, and the flag wins. The last is an error status whose message is shown as it
    // came.
    const struct {
        int status;
        const char* reply;
        std::optional<QString> note;
        std::optional<QString> error;
    } cases[] = {
        {200, R"({"created":["shipping policy","location"],"failed":[]})",
         u"Created on eBay: shipping policy, location."_s, std::nullopt},
        {200, R"({"created":[]})", ebay_panel_text::kAlreadySetUp, std::nullopt},
        {200, R"({"created":["x"],"failed":["payment policy","returns policy"]})", std::nullopt,
         u"payment policy \u00b7 returns policy"_s},
        {200, R"({"failed":["x"],"needsBusinessPolicyOptIn":true})", std::nullopt,
         ebay_panel_text::kOptInFirst},
        {502, R"({"error":"ebay_failed","message":"eBay is down."})", std::nullopt, u"eBay is down."_s},
    };
    for (const auto& c : cases) {
        w.site.onceThen("POST", kListPath, ScriptedResponse::json(c.status, c.reply));
        // A new panel for each row, so no note or error is carried over from the one before.
        EbaySetupPanelController panel(*w.container, EbayConnectionState::unconnected(), u"k1"_s);
        panel.start();
        fill(panel);
        runTask(panel.run());
        EXPECT_EQ(panel.note(), c.note) << c.reply;
        EXPECT_EQ(panel.error(), c.error) << c.reply;
        EXPECT_FALSE(panel.busy());
        EXPECT_EQ(panel.field(Field::Street), u" 1 Main St "_s); // the form keeps its contents
    }
    // The last request belongs to the 502 row; all rows send the same form. The street arrives
    // trimmed here, while the panel still holds it with its blanks.
    const Json body = w.site.last().jsonBody();
    EXPECT_EQ(body["addressLine1"], "1 Main St");
    EXPECT_EQ(body["countryCode"], "US");
    EXPECT_EQ(body["knifeId"], "k1");
}

TEST_F(EbayPanelTest, ASetupAnsweredAfterTheMemberChangedShowsNothing) {
    ScriptedResponse late = ScriptedResponse::json(200, R"({"created":["location"]})");
    late.delay = 300ms; // the sign-out below lands while the setup is under way
    w.site.on("POST", kListPath, late);
    w.backend.server.on("POST", u"/auth/v1/logout"_s, ScriptedResponse::json(204, ""));
    EbaySetupPanelController panel(*w.container, EbayConnectionState::unconnected(), u"k1"_s);
    // The panel works without start(), since it counts as shown from construction.
    fill(panel);
    auto running = panel.run();
    // Detached so that the sign-out proceeds while the setup waits for its late reply. When that
    // reply comes, the member read again differs from the one who asked, and the created location
    // is not announced.
    runDetached(w.backend.client->auth().signOut(), u"sign out"_s);
    runTask(std::move(running));
    EXPECT_FALSE(panel.note().has_value());
    EXPECT_FALSE(panel.error().has_value());
    // The result is dropped, yet busy must be cleared, or the button would stay blocked for the
    // next member.
    EXPECT_FALSE(panel.busy());
}

TEST_F(EbayPanelTest, DisconnectAnswersTheWebApisMessageOrRefetchesTheState) {
    EbayConnectionPanelController panel(*w.container);
    w.site.onceThen("POST", u"/api/ebay/disconnect"_s,
                    ScriptedResponse::json(500, R"({"error":"x","message":"Could not forget the token."})"));
    // A web API failure comes back as the returned text and not as an exception.
    EXPECT_EQ(runTask(panel.disconnect()), u"Could not forget the token."_s);
    w.site.onceThen("POST", u"/api/ebay/disconnect"_s, ScriptedResponse::json(200, "{}"));
    EXPECT_EQ(runTask(panel.disconnect()), std::nullopt);
    // Only a successful disconnect ends with the heavy impact; the failed one before it played the
    // error haptic.
    EXPECT_EQ(haptics->feedbacks().back(), HapticFeedback::HeavyImpact);
    EXPECT_EQ(panel.signInEnded(u"declined"_s),
              u"You declined the permission request \u2014 nothing was connected."_s);
}

} // namespace
} // namespace dadav
