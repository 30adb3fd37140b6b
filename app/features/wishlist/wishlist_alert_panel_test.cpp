// SPDX-License-Identifier: GPL-3.0-or-later
// The price-alert panel without a window: the target's text and range, the switch going back on a
// failure, and a newer copy of the item leaving the member's typing alone.
#include "core/api/api_providers.h"
#include "core/platform/haptics.h"
#include "features/wishlist/wishlist_alert_panel.h"
#include "features/wishlist/wishlist_repository.h"
#include "features/wishlist/wishlist_test_fixture.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/scripted_http_server.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Drives the panel against a scripted HTTP server and checks both what it sends and what it shows
// afterwards. The fixture builds a real repository over that server, and open() makes a panel from
// a JSON row whose refresh callback counts calls. The tests run a save or toggle through runTask,
// then read the recorded requests, the error, the switch and the counter. Targets and the switch
// go to the same path, so the request body tells them apart.
const QString kPanelAlerts = QStringLiteral("/api/wishlist/items/i1/alerts");

WishlistItem panelItem(const char* row) {
    return WishlistItem::fromJson(parseJson(std::string_view(row)));
}

TEST(WishlistAlertPanelText, TargetsShowWholeOrWithTwoDecimals) {
    EXPECT_EQ(wishlistTargetText(std::nullopt), QString());
    EXPECT_EQ(wishlistTargetText(150.0), QStringLiteral("150"));
    EXPECT_EQ(wishlistTargetText(99.5), QStringLiteral("99.50"));
    // A target of zero is a real price and shows "0", unlike no target, which shows nothing.
    EXPECT_EQ(wishlistTargetText(0.0), QStringLiteral("0"));
}

class WishlistAlertPanelTest : public ::testing::Test {
protected:
    std::unique_ptr<WishlistAlertPanel> open(const char* row) {
        return std::make_unique<WishlistAlertPanel>(panelItem(row), repository, haptics,
                                                    [this] { ++refreshes; });
    }

    // Declaration order matters here: f is built from the backend's client and clock and the
    // site's URL, and haptics from the same clock, so backend and site come first.
    test::ScriptedBackend backend{{.member = QStringLiteral("11111111-1111-4111-8111-111111111111")}};
    test::ScriptedHttpServer site;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(backend.clock);
    test::WishlistFixture f{backend.client, backend.clock,
                            apiClientSignedInOn(site.url().toString(), backend.client)};
    // The empty deleter makes this a non-owning handle: f.repo keeps ownership, and the panel
    // still gets the shared_ptr it asks for.
    std::shared_ptr<WishlistRepository> repository{f.repo.get(), [](WishlistRepository*) {}};
    int refreshes = 0;
};

TEST_F(WishlistAlertPanelTest, TargetsFrom0To1000000AreSentAndOthersRefused) {
    site.on("PATCH", kPanelAlerts, ScriptedResponse::json(200, R"({"ok":true})"));
    auto panel = open(R"({"id":"i1","list_id":"l1","target_price":99.5})");
    EXPECT_EQ(panel->targetText, QStringLiteral("99.50"));
    struct Case {
        const char* text;
        bool sent;
        Json target;
    };
    // Both ends of the range are accepted, " 0 " after trimming, and 1000000.01 lies just past the
    // top. Empty text is a valid save that sends null, not a refusal.
    const Case cases[] = {
        {"1000000", true, 1000000.0},   {" 0 ", true, 0.0},     {"", true, nullptr},
        {"1000000.01", false, nullptr}, {"-1", false, nullptr}, {"cheap", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto before = site.requestsTo(kPanelAlerts).size();
        panel->targetText = QString::fromLatin1(c.text);
        runTask(panel->saveTarget());
        // An assertion that stops the test, because back() below needs at least one recorded
        // request.
        ASSERT_EQ(site.requestsTo(kPanelAlerts).size(), before + (c.sent ? 1 : 0));
        if (c.sent) {
            EXPECT_EQ(site.requestsTo(kPanelAlerts).back().jsonBody(), (Json{{"target_price", c.target}}));
            EXPECT_EQ(panel->error(), std::nullopt);
        } else {
            EXPECT_EQ(panel->error(), kAlertTargetInvalid);
        }
    }
    // Three of the six cases are sent and each refreshes once; the refused ones add nothing.
    EXPECT_EQ(refreshes, 3);
}

TEST_F(WishlistAlertPanelTest, AFailedSwitchGoesBackAndANewerCopyKeepsTheTyping) {
    // The first PATCH gets the 500 and the later one the 200, so the same toggle is seen failing
    // and then succeeding.
    site.onceThen("PATCH", kPanelAlerts, ScriptedResponse::json(500, R"({"error":"down"})"));
    site.on("PATCH", kPanelAlerts, ScriptedResponse::json(200, R"({"ok":true})"));
    auto panel = open(R"({"id":"i1","list_id":"l1","target_price":150,"alerts_enabled":false})");
    runTask(panel->toggle(true));
    EXPECT_FALSE(panel->enabled());
    EXPECT_EQ(panel->error(), kAlertNotSaved);
    EXPECT_FALSE(panel->saving());
    EXPECT_EQ(refreshes, 0);
    runTask(panel->toggle(true));
    EXPECT_TRUE(panel->enabled());
    EXPECT_EQ(site.requestsTo(kPanelAlerts).back().jsonBody(), (Json{{"alerts_enabled", true}}));

    panel->targetText = QStringLiteral("12");
    // The target is still 150, the value the panel was opened with, so "12" stays although the
    // market price and the alert flag differ.
    panel->update(panelItem(R"({"id":"i1","list_id":"l1","target_price":150,"alerts_enabled":true,
                                "last_market_price":140})"));
    EXPECT_EQ(panel->targetText, QStringLiteral("12")) << "the same target leaves the typing alone";
    // Now both stored values differ from the previous copy, 150 to 99.5 and true to false, so the
    // typed "12" gives way.
    panel->update(panelItem(R"({"id":"i1","list_id":"l1","target_price":99.5,"alerts_enabled":false})"));
    EXPECT_EQ(panel->targetText, QStringLiteral("99.50"));
    EXPECT_FALSE(panel->enabled());
}

} // namespace
} // namespace dadav
