// SPDX-License-Identifier: GPL-3.0-or-later
// The eBay panel, sign-in sheet and listing sheet offscreen over a scripted backend and web API, by
// their keys, with the gallery shots.
#include "features/selling/ui/ebay_connection_panel.h"
#include "features/selling/ui/ebay_listing_sheet.h"
#include "features/selling/ui/ebay_sign_in_sheet.h"

#include "core/state/provider_container.h"
#include "features/selling/flows/ebay_listing_controller.h"
#include "features/selling/flows/ebay_panel_controllers.h"
#include "features/selling/flows/ebay_sign_in_flow.h"
#include "features/selling/selling_providers.h"
#include "plugins/web_engine_view.h"
#include "testing/fake_web_view_factory.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Each test scripts a reply before the step that asks for it, shows a panel or sheet, waits for a
// keyed widget to become visible, then checks its text and state or the requests sent. The fixture
// holds the scripted window and the fake web view factory and sets the backend replies the tests
// share. Sheets run as coroutines that the test keeps but does not await, so it can click in them
// while they are open. The JSON here is the policies reply of a connected account, and several
// expected texts below are read from it.
const QByteArray kConnected = R"({"fulfillment":[{"id":"f1","name":"DADAV standard shipping"}],
  "payment":[{"id":"p1","name":"DADAV payment"}],"returns":[{"id":"r1","name":"DADAV 30-day returns"}],
  "locations":[{"id":"home","name":"DADAV ship-from"}],
  "shipFrom":{"addressLine1":"1 Main St","city":"Boise","stateOrProvince":"ID","postalCode":"83702","countryCode":"US"}})";

// The listing test leans on these values: the 150 USD price is shown converted, and the 100 g,
// about 3.5 oz, lead to the preview's 6 oz with packaging.
Knife listedItem() {
    Knife k;
    k.id = u"22222222-2222-4222-8222-222222222222"_s;
    k.brand = u"Spyderco"_s;
    k.model = u"Para 3"_s;
    k.lockType = u"Compression"_s;
    k.condition = u"excellent"_s;
    k.askPrice = 150;
    k.askCurrency = u"USD"_s;
    k.weightG = 100;
    return k;
}

class EbayWidgetTest : public test::WidgetTest {
protected:
    // Overriding the provider here means that showEbayOAuthSheet, which reads it from the
    // container, gets the fake view instead of a real web engine.
    EbayWidgetTest()
        : w(test::kScriptedMember,
            {overrideWith(webViewFactoryProvider,
                          [this](Ref&) -> std::shared_ptr<WebViewFactory> { return views; })}) {
        // With no knives the connected panel has no item for its setup step, which is why that
        // test expects a disabled button and the no-item note.
        w.backend.server.on("GET", u"/rest/v1/knives"_s, ScriptedResponse::json(200, "[]"));
        w.backend.server.on("GET", u"/rest/v1/profiles"_s,
                            ScriptedResponse::json(200, R"({"default_currency":"EUR"})"));
        // Together with the profile's EUR default this rate sets the expected listing price: 150
        // USD times 0.9 is 135.
        w.backend.server.on("GET", u"/rest/v1/fx_rates"_s,
                            ScriptedResponse::json(200, R"([{"currency":"EUR","per_usd":0.9}])"));
    }
    // A page at the gallery's size holding `widget`.
    QWidget& page(QWidget* widget) {
        auto holder = std::make_unique<QWidget>();
        holder->resize(test::kGalleryWidth, test::kGalleryHeight);
        auto* column = new QVBoxLayout(holder.get());
        column->setContentsMargins(48, 32, 48, 32);
        // Reparented to the holder, so a widget made without a parent is destroyed with the page.
        widget->setParent(holder.get());
        column->addWidget(widget);
        column->addStretch();
        return show(std::move(holder));
    }

    // The one live widget named `key` under the root, or none.
    template <typename W = QWidget>
    W* lookup(const QString& key) const {
        // Hidden matches are passed over, and two visible ones give null just as none does. A wait
        // for a key therefore also fails when the widget is shown twice.
        W* found = nullptr;
        for (W* widget : root().findChildren<W*>(key)) {
            if (widget->isVisible()) {
                if (found)
                    return nullptr;
                found = widget;
            }
        }
        return found;
    }

    // Declared before w, so the factory exists before the window that is given the override and
    // outlives it on destruction.
    std::shared_ptr<test::FakeWebViewFactory> views = std::make_shared<test::FakeWebViewFactory>();
    test::ScriptedWindow w;
};

// The policies reply alone moves the panel through its states: 503 not_configured, 409
// not_connected, then 200 with the account's data. The three panels share one container, so the
// connection provider has to be invalidated between them or the next panel could show the earlier
// answer.
TEST_F(EbayWidgetTest, ThePanelInItsThreeStates) {
    w.site.onceThen("GET", u"/api/ebay/policies"_s,
                    ScriptedResponse::json(503, R"({"error":"not_configured","message":"Off."})"));
    QWidget& off = page(new EbayConnectionPanel(*w.container));
    ASSERT_TRUE(waitFor([&] { return lookup<QLabel>(u"ebayNotYetAvailable"_s) != nullptr; }));
    EXPECT_EQ(find<QLabel>(u"ebayPanelNote"_s).text(), ebay_panel_text::kNoteSwitchedOff);
    EXPECT_TRUE(test::renderGalleryShot(off, u"ebay_panel_switched_off"_s));

    w.container->invalidate(ebayConnectionProvider); // the panel's next state, read afresh
    w.site.onceThen("GET", u"/api/ebay/policies"_s,
                    ScriptedResponse::json(409, R"({"error":"not_connected","message":"Connect."})"));
    QWidget& unconnected = page(new EbayConnectionPanel(*w.container));
    ASSERT_TRUE(waitFor([&] { return lookup<QPushButton>(u"ebayConnect"_s) != nullptr; }));
    EXPECT_EQ(find<QPushButton>(u"ebayConnect"_s).text(), ebay_panel_text::kConnect);
    EXPECT_TRUE(test::renderGalleryShot(unconnected, u"ebay_panel_unconnected"_s));

    w.container->invalidate(ebayConnectionProvider);
    w.site.on("GET", u"/api/ebay/policies"_s, ScriptedResponse::json(200, kConnected));
    QWidget& connected = page(new EbayConnectionPanel(*w.container));
    ASSERT_TRUE(waitFor([&] {
        return lookup<QWidget>(u"ebaySellingSetupPanel"_s) != nullptr &&
               lookup<QLabel>(u"ebayConnectedBadge"_s);
    }));
    EXPECT_TRUE(find<QLabel>(u"ebayReadyToList"_s).isVisible());
    // The city comes from shipFrom in the scripted reply, which shows that the saved address fills
    // the form.
    EXPECT_EQ(find<QLineEdit>(u"ebayCity"_s).text(), u"Boise"_s);
    EXPECT_EQ(find<QPushButton>(u"ebaySetupRun"_s).text(), ebay_panel_text::kUpdateAddress);
    EXPECT_FALSE(find<QPushButton>(u"ebaySetupRun"_s).isEnabled()); // an empty collection
    EXPECT_TRUE(find<QLabel>(u"ebaySetupNoItem"_s).isVisible());
    // One entry in each of the reply's four lists gives the four ones in this line.
    EXPECT_EQ(find<QLabel>(u"ebaySetupSummary"_s).text(),
              u"On eBay now: 1 shipping \u00b7 1 payment \u00b7 1 returns \u00b7 1 location."_s);
    EXPECT_TRUE(test::renderGalleryShot(connected, u"ebay_panel_connected"_s));
}

// Ends the sheet from the web side: visiting a settings address with ebay=declined must close it
// and hand back that word.
TEST_F(EbayWidgetTest, TheSignInSheetLoadsTheConnectPageWithTheBearerAndEndsWithTheStatus) {
    QWidget& host = page(new QWidget);
    // The outer optional stays empty until the sheet's coroutine is done; the inner one is the
    // sheet's answer. A sheet closed without a status is thus told apart from one still open.
    std::optional<std::optional<QString>> result;
    // Takes all it needs as parameters and captures nothing. Parameters are kept in the
    // coroutine's frame, whereas captures would die with this temporary lambda while the sheet is
    // still open.
    auto running = [](QWidget* context, ProviderContainer& c, auto* out) -> QCoro::Task<void> {
        *out = co_await showEbayOAuthSheet(context, c);
    }(&host, *w.container, &result);
    // Waits for the view as well as the sheet, because the checks below read through views->last.
    ASSERT_TRUE(waitFor([&] { return lookup<QWidget>(u"ebaySignInSheet"_s) != nullptr && views->last; }));
    ASSERT_EQ(views->last->loads.size(), 1u);
    EXPECT_EQ(views->last->loads[0].url.path(), u"/api/ebay/connect"_s);
    EXPECT_EQ(views->last->loads[0].headers.at(0).second, "Bearer access-1");
    // A half-loaded page keeps the progress bar in the picture, since the sheet hides it once
    // loading is complete.
    views->last->progress(30);
    EXPECT_TRUE(test::renderGalleryShot(host, u"ebay_sign_in_sheet"_s));
    views->last->visit(QUrl(w.site.url().toString() + u"/settings?ebay=declined"_s));
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, u"declined"_s);
    // The load and the return to the settings page must both happen in one view.
    EXPECT_EQ(views->created, 1);
}

// The draft reply carries a blocker, so the offer exists but the sheet must not offer to publish
// it.
TEST_F(EbayWidgetTest, TheListingSheetDraftsAndShowsTheBlockers) {
    w.site.on("GET", u"/api/ebay/policies"_s, ScriptedResponse::json(200, kConnected));
    w.site.on("POST", u"/api/ebay/list"_s,
              ScriptedResponse::json(200, R"({"offerId":"dev-offer-1","blockers":["a category"],
                                        "warnings":["Photo links may be public."],"policyErrors":[]})"));
    QWidget& shown = page(new QWidget);
    QCoro::Task<void> open = EbayListingSheet::show(&shown, *w.container, listedItem());
    // Waits for the converted amount and not just for the field, because the profile and the rate
    // arrive by request.
    ASSERT_TRUE(waitFor([&] {
        auto* price = lookup<QLineEdit>(u"ebayPrice"_s);
        return price && price->text() == u"135";
    }));
    EXPECT_EQ(find<QComboBox>(u"ebayTermShipping"_s).currentText(), u"DADAV standard shipping"_s);
    EXPECT_FALSE(find<QWidget>(u"ebayWeight"_s).isVisible());
    EXPECT_EQ(find<QLabel>(u"ebayPreview3"_s).text(), u"6 oz including packaging"_s);
    // The button has to be enabled first, as a click on a disabled one does nothing.
    ASSERT_TRUE(waitFor([&] {
        auto* create = lookup<QPushButton>(u"ebayCreateDraft"_s);
        return create && create->isEnabled();
    }));
    click(u"ebayCreateDraft"_s);
    ASSERT_TRUE(waitFor([&] { return lookup<QLabel>(u"ebayDraftBlocker0"_s) != nullptr; }));
    // The reply's blocker is the bare phrase "a category"; the sheet builds the sentence around
    // it.
    EXPECT_EQ(find<QLabel>(u"ebayDraftBlocker0"_s).text(),
              u"\u2014 eBay needs a category before this can be published."_s);
    EXPECT_EQ(lookup<QPushButton>(u"ebayPublish"_s), nullptr);
    // The combo box shows the policy's name, but the request must carry its id.
    EXPECT_EQ(w.site.last().jsonBody()["fulfillmentPolicyId"], "f1");
    // Taller than the sheet with its outcome: the body scrolls under the header, which stays.
    auto& scroll = find<QScrollArea>(u"ebayListingScroll"_s);
    QScrollBar& bar = *scroll.verticalScrollBar();
    // Proves that there is something to scroll; otherwise the check that the Close button stays
    // visible would pass without testing anything.
    EXPECT_GT(bar.maximum(), 0);
    bar.setValue(bar.maximum());
    EXPECT_TRUE(find<QPushButton>(u"ebayListingClose"_s).isVisible());
    EXPECT_TRUE(test::renderGalleryShot(shown, u"ebay_listing_sheet_draft"_s));
}

// Two rounds on one draft: the first cancels the dialog and the publish count stays 0, the second
// confirms and it becomes 1.
TEST_F(EbayWidgetTest, PublishingWaitsForTheConfirmationAndADeclineSendsNothing) {
    w.site.on("GET", u"/api/ebay/policies"_s, ScriptedResponse::json(200, kConnected));
    // Unlike the draft test's reply this one has no blockers, and the publish button appears.
    w.site.onceThen("POST", u"/api/ebay/list"_s, ScriptedResponse::json(200, R"({"offerId":"o2"})"));
    QWidget& shown = page(new QWidget);
    QCoro::Task<void> open = EbayListingSheet::show(&shown, *w.container, listedItem());
    ASSERT_TRUE(waitFor([&] {
        auto* create = lookup<QPushButton>(u"ebayCreateDraft"_s);
        return create && create->isEnabled();
    }));
    click(u"ebayCreateDraft"_s);
    ASSERT_TRUE(waitFor([&] { return lookup<QPushButton>(u"ebayPublish"_s) != nullptr; }));
    // Drafting and publishing post to the same path, so requests are told apart by the action in
    // their body.
    const auto publishes = [&] {
        int n = 0;
        for (const auto& r : w.site.requestsTo(u"/api/ebay/list"_s))
            n += r.jsonBody()["action"] == "publish" ? 1 : 0;
        return n;
    };

    click(u"ebayPublish"_s);
    ASSERT_TRUE(waitFor([&] { return lookup<QPushButton>(u"dialogCancel"_s) != nullptr; }));
    click(u"dialogCancel"_s);
    ASSERT_TRUE(waitFor([&] { return lookup<QPushButton>(u"dialogCancel"_s) == nullptr; }));
    // Lets pending events run once the dialog has gone, so that a request sent late would still be
    // counted below.
    test::drainEvents();
    EXPECT_EQ(publishes(), 0);
    // Declining must leave the draft ready for another try.
    EXPECT_NE(lookup<QPushButton>(u"ebayPublish"_s), nullptr);

    w.site.onceThen("POST", u"/api/ebay/list"_s,
                    ScriptedResponse::json(200, R"({"listingId":"l","url":"https://e.example/l"})"));
    click(u"ebayPublish"_s);
    ASSERT_TRUE(waitFor([&] { return lookup<QPushButton>(u"dialogConfirm"_s) != nullptr; }));
    click(u"dialogConfirm"_s);
    ASSERT_TRUE(waitFor([&] { return lookup<QLabel>(u"ebayLive"_s) != nullptr; }));
    EXPECT_EQ(publishes(), 1);
    // The publish request has to name the offer that the draft reply created.
    EXPECT_EQ(w.site.last().jsonBody()["offerId"], "o2");
    EXPECT_NE(lookup<QPushButton>(u"ebayViewListing"_s), nullptr);
    // Once the listing is live the button must be gone, so the same offer cannot be published
    // again from here.
    EXPECT_EQ(lookup<QPushButton>(u"ebayPublish"_s), nullptr);
}

} // namespace
} // namespace dadav
