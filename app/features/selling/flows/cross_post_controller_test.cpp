// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/flows/cross_post_controller.h"

#include "core/state/provider_container.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Drives the controller against a scripted HTTP backend and a clock that moves only when told to.
// The fixture builds items and controllers and collects the toast texts; the tests then use the
// public setters and compare the state, the PATCH bodies and the reported values. Saves run
// through the real repository provider, so the request path and JSON are covered too. Controllers
// hold references to the fixture's container and clock, so they must not outlive the test.
const QString kKnives = u"/rest/v1/knives"_s;

class CrossPostControllerTest : public ::testing::Test {
protected:
    // Has no cover image, so ownPhoto() is false and the item cannot be newly listed. It also has
    // no price, listing or sale date; tests add what they need.
    Knife item() {
        Knife knife;
        knife.id = u"k1"_s;
        knife.userId = window.backend.member();
        knife.brand = u"Spyderco"_s;
        knife.model = u"Para 3"_s;
        knife.updatedAt = u"2026-01-01T00:00:00Z"_s;
        return knife;
    }
    // The cover image sits on the scripted server's own address, the origin that ownPhoto()
    // compares against.
    Knife listable() {
        Knife knife = item();
        knife.coverImageUrl =
            window.backend.server.url().toString() + u"/storage/v1/object/public/knife-photos/a.jpg"_s;
        return knife;
    }
    // The default fixes the profile as public, which keeps meProvider out of the test. A test that
    // passes its own options replaces the whole default and has to set profileIsPublic again.
    std::unique_ptr<CrossPostController> sheet(Knife knife, CrossPostController::Options options = {
                                                                .profileIsPublic = true}) {
        auto controller = std::make_unique<CrossPostController>(*window.container, std::move(knife),
                                                                std::move(options), clock);
        QObject::connect(controller.get(), &CrossPostController::toast,
                         [this](const QString& text, bool) { toasts.append(text); });
        return controller;
    }
    // Answers with a one-row array: the stored row overlaid with the columns sent. The row is
    // copied for each request, so one save does not carry over into the answer to the next.
    void answerSaves() {
        window.backend.server.on("PATCH", kKnives, [this](const test::RecordedRequest& request) {
            Json row = knifeRow;
            const Json body = request.jsonBody();
            for (const auto& [key, value] : body.items())
                row[key] = value;
            return ScriptedResponse::json(200, QByteArray::fromStdString("[" + dumpJsonText(row) + "]"));
        });
    }

    test::ScriptedWindow window;
    // This instant is what a new listing gets as its listed time, written with milliseconds as
    // 05:06:07.000Z.
    test::ManualClock clock{Timestamp::parse(std::string_view("2026-03-04T05:06:07Z"))};
    QStringList toasts;
    Json knifeRow = Json{{"id", "k1"},
                         {"user_id", test::kScriptedMember.toStdString()},
                         {"brand", "Spyderco"},
                         {"model", "Para 3"},
                         {"updated_at", "2026-01-01T00:00:00Z"}};
};

TEST_F(CrossPostControllerTest, FirstValues) {
    struct Case {
        const char* name;
        std::optional<double> askPrice;
        std::optional<QString> askCurrency;
        std::optional<double> currentValue;
        QString price;
        QString currency;
    };
    // One row for each step of the fallback: the ask price beats the current value of 300, a
    // missing ask currency becomes the purchase currency, and without an ask price the currency is
    // USD.
    const std::vector<Case> cases{
        {"ask price", 120.0, u"EUR"_s, 300.0, u"120.0"_s, u"EUR"_s},
        {"ask price, no currency", 99.5, std::nullopt, std::nullopt, u"99.5"_s, u"GBP"_s},
        {"current value only", std::nullopt, std::nullopt, 300.0, u"300.0"_s, u"USD"_s},
        {"neither", std::nullopt, std::nullopt, std::nullopt, u""_s, u"USD"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Knife knife = item();
        knife.askPrice = c.askPrice;
        knife.askCurrency = c.askCurrency;
        knife.currentValue = c.currentValue;
        // Set for all rows, so the two USD rows also prove that the purchase currency is ignored
        // when there is no ask price.
        knife.purchaseCurrency = u"GBP"_s;
        auto controller = sheet(knife);
        EXPECT_EQ(controller->priceText(), c.price);
        EXPECT_EQ(controller->currency(), c.currency);
        EXPECT_EQ(controller->venue(), u"case"_s);
        EXPECT_EQ(controller->askKind(), u"sell"_s);
        EXPECT_EQ(controller->shipping(), u"Shipped CONUS"_s);
        EXPECT_EQ(controller->payment(), u"PayPal G&S"_s);
        EXPECT_FALSE(controller->available());
        controller->chooseVenue(u"bladeforums"_s);
        // The title asks for a message only when the price field is empty, which shows that the
        // field's text reaches buildListing().
        EXPECT_EQ(controller->texts().title.endsWith(u"PM me"_s), c.price.isEmpty());
    }
    // The editor's own values win over the item's.
    Knife listed = item();
    listed.askPrice = 50;
    // The item's ask price of 50 must not show through. Once an initial listing is given, the item
    // supplies only currentValue and purchaseCurrency as fallbacks.
    auto fromEditor =
        sheet(listed, {.initialListing = CaseListingValues{.askCurrency = u"CHF"_s,
                                                           .askKind = u"trade"_s,
                                                           .askPrice = 75,
                                                           .forSaleAt = u"2026-02-01T00:00:00Z"_s},
                       .profileIsPublic = true});
    EXPECT_EQ(fromEditor->priceText(), u"75.0"_s);
    EXPECT_EQ(fromEditor->askKind(), u"trade"_s);
    EXPECT_TRUE(fromEditor->available());
    EXPECT_EQ(fromEditor->listedAt(), u"2026-02-01T00:00:00Z"_s);
}

TEST_F(CrossPostControllerTest, SwitchAndButtonRules) {
    struct Case {
        const char* name;
        bool photo;
        bool isPublic;
        bool sold;
        bool listed;
        bool switchEnabled;
        std::optional<QString> button; // with the switch as it opens
        bool buttonEnabled;
    };
    // The two listed rows fail canList(), one as private and one as sold, yet keep a working
    // switch and button. The last row has a photo and a public profile, so the sale alone blocks
    // it.
    const std::vector<Case> cases{
        {"no photo, private", false, false, false, false, false, std::nullopt, false},
        {"listable", true, true, false, false, true, std::nullopt, false},
        {"listed, now private", true, false, false, true, true, u"Save listing"_s, true},
        {"sold and listed", true, true, true, true, true, u"Save listing"_s, true},
        {"sold, not listed", true, true, true, false, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Knife knife = c.photo ? listable() : item();
        if (c.sold)
            knife.soldAt = u"2026-01-02"_s;
        if (c.listed)
            knife.forSaleAt = u"2026-01-03T00:00:00Z"_s;
        auto controller = sheet(knife, {.profileIsPublic = c.isPublic});
        EXPECT_EQ(controller->ownPhoto(), c.photo);
        EXPECT_EQ(controller->switchEnabled(), c.switchEnabled);
        const auto button = controller->caseButton();
        EXPECT_EQ(button ? std::optional(button->label) : std::nullopt, c.button);
        if (button) {
            EXPECT_EQ(button->enabled, c.buttonEnabled);
        }
        // On a disabled switch this call must change nothing, so availability stays false for the
        // rows that can neither list nor are listed.
        controller->setAvailable(true);
        EXPECT_EQ(controller->available(), c.switchEnabled || c.listed);
    }
    // The local name hides the fixture's helper even in its own initializer, hence the this-> here
    // and below.
    auto listable = sheet(this->listable());
    listable->setAvailable(true);
    EXPECT_EQ(listable->caseButton()->label, u"List this piece"_s);
    EXPECT_TRUE(listable->caseButton()->enabled);
    Knife listedKnife = this->listable();
    listedKnife.forSaleAt = u"2026-01-03T00:00:00Z"_s;
    auto listed = sheet(listedKnife);
    // Only the switch moves. The listed time stays until a save, and that difference is what
    // produces the unlist label.
    listed->setAvailable(false);
    EXPECT_EQ(listed->caseButton()->label, u"Unlist this piece"_s);
}

TEST_F(CrossPostControllerTest, ListingAndUnlistingWriteTheFiveColumns) {
    answerSaves();
    std::vector<CaseListingValues> reported;
    auto controller =
        sheet(listable(), {.profileIsPublic = true,
                           .onListingChanged = [&](const CaseListingValues& v) { reported.push_back(v); }});
    controller->setAvailable(true);
    // Not a number, so the save goes through with a null price instead of being refused.
    controller->setPriceText(u"1.2.3"_s);
    controller->setAskKind(u"both"_s);
    controller->setAskNote(u"  Boxed  "_s);
    runTask(controller->save());
    Json sent = window.backend.server.requestsTo(kKnives).back().jsonBody();
    // The whole body is compared, so an extra or missing column fails as well. USD is the starting
    // currency of an item without an ask price.
    EXPECT_EQ(sent, Json({{"for_sale_at", "2026-03-04T05:06:07.000Z"},
                          {"ask_price", nullptr},
                          {"ask_currency", "USD"},
                          {"ask_kind", "both"},
                          {"ask_note", "Boxed"}}));
    EXPECT_EQ(controller->listedAt(), u"2026-03-04T05:06:07.000Z"_s);
    ASSERT_EQ(reported.size(), 1U);
    EXPECT_EQ(reported[0].askKind, u"both"_s);
    EXPECT_EQ(toasts, QStringList{u"Listing saved."_s});
    EXPECT_EQ(controller->caseButton()->label, u"Save listing"_s);

    controller->setAvailable(false);
    runTask(controller->save());
    sent = window.backend.server.requestsTo(kKnives).back().jsonBody();
    // at() throws on a missing key, so the column has to be sent as an explicit null; leaving it
    // out would not pass.
    EXPECT_TRUE(sent.at("for_sale_at").is_null());
    EXPECT_EQ(sent.at("ask_kind"), "both");
    EXPECT_FALSE(controller->listedAt());
    // With the switch off and no listed time left there is nothing to save, and the button
    // disappears.
    EXPECT_FALSE(controller->caseButton());
}

TEST_F(CrossPostControllerTest, AFailedSaveAndALateOne) {
    // The refusal carries a code and a message, from which failureText() makes the sentence
    // expected below.
    window.backend.server.on(
        "PATCH", kKnives,
        ScriptedResponse::json(400, R"({"code":"40001","message":"loan_conflict: on loan"})"));
    int reported = 0;
    auto controller =
        sheet(listable(), {.profileIsPublic = true, .onListingChanged = [&](const auto&) { ++reported; }});
    controller->setAvailable(true);
    runTask(controller->save());
    ASSERT_EQ(toasts.size(), 1);
    // An open loan refuses listing columns: the vault's loan sentence.
    EXPECT_EQ(toasts[0],
              u"Couldn't save: Close or cancel this item\u2019s loan in DADAV Loans before selling, listing, "
              "transferring or changing its quantity."_s)
        << toasts[0].toStdString();
    // The listed time is still empty although the switch is on: a failed write leaves the saved
    // state as it was and lets the button work again.
    EXPECT_FALSE(controller->listedAt());
    EXPECT_FALSE(controller->saving());
    EXPECT_EQ(reported, 0);

    // A save that ends after the sheet closed calls nobody.
    ScriptedResponse slow = ScriptedResponse::json(200, "[]");
    // Long enough for the controller to be destroyed while its request is still open.
    slow.delay = std::chrono::milliseconds(200);
    window.backend.server.on("PATCH", kKnives, slow);
    auto done = std::make_shared<bool>(false);
    // The switch stayed on after the failure, so this second save needs no setup. The pointer and
    // the flag are parameters and so live in the coroutine's frame.
    [](CrossPostController* c, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
        co_await c->save();
        *flag = true;
    }(controller.get(), done);
    // The save runs at once up to its first wait, so the label has changed before any event is
    // processed.
    EXPECT_EQ(controller->caseButton()->label, u"Saving\u2026"_s);
    controller.reset();
    // Two requests, because the failed save above already sent one.
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return window.backend.server.requestsTo(kKnives).size() == 2; }, std::chrono::seconds(5)));
    // The condition is never true, so this processes events for the full 400 ms, past the 200 ms
    // delay of the answer.
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(reported, 0);
    // The one toast is the earlier failure's.
    EXPECT_EQ(toasts.size(), 1);
}

TEST_F(CrossPostControllerTest, AnUnknownCurrencyIsOfferedFirstAndKept) {
    Knife knife = item();
    knife.askPrice = 10;
    knife.purchaseCurrency = u"XAU"_s;
    auto controller = sheet(knife);
    EXPECT_EQ(controller->currency(), u"XAU"_s);
    const QStringList choices = controller->currencyChoices();
    // The 31 fixed codes plus the item's own. An item that starts in USD adds nothing, as the last
    // check shows.
    ASSERT_EQ(choices.size(), 32);
    EXPECT_EQ(choices.front(), u"XAU"_s);
    EXPECT_EQ(choices[1], u"USD"_s);
    EXPECT_EQ(choices.back(), u"ISK"_s);
    EXPECT_EQ(sheet(item())->currencyChoices().size(), 31);
}

TEST_F(CrossPostControllerTest, CopyMarksMoveToTheLaterBlock) {
    auto controller = sheet(item());
    // A venue with a title block, so title and body are separate texts to copy.
    controller->chooseVenue(u"whatnot"_s);
    QStringList copied;
    const auto into = [&](const QString& text) { copied.append(text); };
    controller->copy(u"title"_s, into);
    EXPECT_EQ(controller->copiedBlock(), u"title"_s);
    clock.advance(std::chrono::milliseconds(1000));
    controller->copy(u"body"_s, into);
    // Now 1600 ms after the title copy: its 1500 ms wait is over, but the mark belongs to the body
    // and has to stay.
    clock.advance(std::chrono::milliseconds(600));
    test::drainEvents();
    EXPECT_EQ(controller->copiedBlock(), u"body"_s);
    // 600 and 900 make 1500 ms since the body copy, so its own wait ends and clears the mark.
    clock.advance(std::chrono::milliseconds(900));
    test::drainEvents();
    EXPECT_TRUE(controller->copiedBlock().isEmpty());
    EXPECT_EQ(copied, (QStringList{controller->texts().title, controller->texts().body}));
}

// 120 takes the path through exponent form, while 1234567 matches at seven digits without one and
// only gains ".0". 0.1 must not show the digits of its inexact binary value.
TEST(ListingPriceTextTest, ShortestTextWithAFraction) {
    EXPECT_EQ(listingPriceText(120), u"120.0"_s);
    EXPECT_EQ(listingPriceText(120.5), u"120.5"_s);
    EXPECT_EQ(listingPriceText(0.1), u"0.1"_s);
    EXPECT_EQ(listingPriceText(1234567), u"1234567.0"_s);
}

} // namespace
} // namespace dadav
