// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/ebay_item_maps.h"
#include "features/selling/ebay_records.h"

#include "data/knife.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// Checks how reply texts become eBay records and how a Knife maps to a category, condition and
// shipping weight, all without a network call. Many of the tests are tables that put an input
// beside its expected result and stream the input into the assertion, so that a failing row can be
// identified. This constant is the baseline reply with one usable choice in each of the four
// lists; the setup test parses it once and then spoils one condition at a time on copies.
const char* const kFilled =
    R"({"fulfillment":[{"id":"f1","name":"Ship"}],"payment":[{"id":"p1","name":"Pay"}],
    "returns":[{"id":"r1","name":"Ret"}],"locations":[{"id":"home","name":"Home"}]})";

// Five payment entries go in and two come out: "cash" is no object, one entry has no id and
// another has a null id. The remaining two show numbers read as text, and "Unnamed" standing in
// for the missing name.
TEST(EbayConnectionState, ReadsChoicesKeepingOnlyObjectsWithAnId) {
    // The number in "failed" is no error, because only the list is checked for its type and its
    // elements may be of any kind.
    const auto state = EbayConnectionState::fromJson(Json::parse(
        R"({"payment":["cash",{"name":"No id"},{"id":7},{"id":null,"name":"x"},{"id":"p2","name":3}],
            "fulfillment":null,"failed":["a",1]})"));
    EXPECT_TRUE(state.configured);
    EXPECT_TRUE(state.connected);
    // An assertion that stops the test, since the next lines index the first two elements.
    ASSERT_EQ(state.payment.size(), 2u);
    EXPECT_EQ(state.payment[0], (EbayChoice{u"7"_s, u"Unnamed"_s}));
    EXPECT_EQ(state.payment[1], (EbayChoice{u"p2"_s, u"3"_s}));
    EXPECT_TRUE(state.fulfillment.empty());
    EXPECT_TRUE(state.locations.empty());
    EXPECT_FALSE(state.shipFrom.has_value());
    EXPECT_FALSE(state.needsBusinessPolicyOptIn);
}

// Separates no address from an empty one: an absent key, a null or a plain text gives no value,
// while {} gives an address that holds only defaults.
TEST(EbayConnectionState, ShipFromIsReadOnlyFromAnObjectTrimmedWithUsAsTheCountry) {
    const struct {
        const char* reply;
        std::optional<EbayShipFrom> shipFrom;
    } cases[] = {
        {"{}", std::nullopt},
        {R"({"shipFrom":null})", std::nullopt},
        {R"({"shipFrom":"1 Main St"})", std::nullopt},
        {R"({"shipFrom":{}})", EbayShipFrom{}},
        {R"({"shipFrom":{"addressLine1":" 1 Main St ","city":"Boise","stateOrProvince":"ID",
             "postalCode":83702,"countryCode":" CA "}})",
         EbayShipFrom{u"1 Main St"_s, u"Boise"_s, u"ID"_s, u"83702"_s, u"CA"_s}},
        {R"({"shipFrom":{"countryCode":null}})", EbayShipFrom{}},
    };
    // Rows expecting EbayShipFrom{} compare the parser's "US" fallback with the struct's own
    // default, so changing one without the other fails here.
    for (const auto& c : cases)
        EXPECT_EQ(EbayConnectionState::fromJson(Json::parse(c.reply)).shipFrom, c.shipFrom) << c.reply;
}

// The "failed" row matters because that list is not stored in the state; a parser that stopped
// reading it would still pass the other rows.
TEST(EbayConnectionState, AListKeyOfAnotherKindOrAReplyThatIsNoObjectIsATypeFailure) {
    for (const char* reply :
         {R"({"payment":{}})", R"({"locations":"home"})", R"({"failed":3})", "[]", "\"x\""})
        EXPECT_THROW((void)EbayConnectionState::fromJson(Json::parse(reply)), JsonFormatError) << reply;
}

TEST(EbayConnectionState, SetupIsCompleteOnlyConnectedOptedInAndWithEveryListFilled) {
    const auto filled = EbayConnectionState::fromJson(Json::parse(kFilled));
    EXPECT_TRUE(filled.setupComplete());
    // Each variant starts from a fresh copy of the complete state, so a changed result can come
    // only from the one field altered.
    auto optIn = filled;
    optIn.needsBusinessPolicyOptIn = true;
    EXPECT_FALSE(optIn.setupComplete());
    auto unconfigured = filled;
    unconfigured.configured = false; // not consulted
    EXPECT_TRUE(unconfigured.setupComplete());
    auto disconnected = filled;
    disconnected.connected = false;
    EXPECT_FALSE(disconnected.setupComplete());
    // Pointers to members let one loop body clear each of the four lists in turn, which shows that
    // every one of them is required.
    for (auto list : {&EbayConnectionState::fulfillment, &EbayConnectionState::payment,
                      &EbayConnectionState::returns, &EbayConnectionState::locations}) {
        auto missing = filled;
        (missing.*list).clear();
        EXPECT_FALSE(missing.setupComplete());
    }
    EXPECT_FALSE(EbayConnectionState::switchedOff().configured);
    EXPECT_FALSE(EbayConnectionState::switchedOff().connected);
    EXPECT_TRUE(EbayConnectionState::unconnected().configured);
    EXPECT_FALSE(EbayConnectionState::unconnected().connected);
    // Being configured is not enough: this state has no connection and four empty lists.
    EXPECT_FALSE(EbayConnectionState::unconnected().setupComplete());
}

// The table covers the publish rule, and the checks after it cover the parsed fields. Policy
// errors and warnings leave a draft publishable, while one blocker or a pending opt-in stops it
// even with an offer id.
TEST(EbayReplies, ListsAndFlagsDefaultAndCanPublishNeedsAnOfferWithoutBlockersOrOptIn) {
    const struct {
        const char* reply;
        bool canPublish;
    } drafts[] = {
        {R"({"offerId":""})", false},
        {R"({})", false},
        {R"({"offerId":"o1","policyErrors":["Bad returns"],"warnings":["Photo small"]})", true},
        {R"({"offerId":42,"blockers":null})", true},
        {R"({"offerId":"o1","blockers":["a category"]})", false},
        {R"({"offerId":"o1","needsBusinessPolicyOptIn":true})", false},
    };
    for (const auto& d : drafts)
        EXPECT_EQ(EbayDraft::fromJson(Json::parse(d.reply)).canPublish(), d.canPublish) << d.reply;

    // Reads the fields themselves, which the table above sees only through canPublish(): the offer
    // id 42 and the blocker 3 must arrive as text, and null lists as empty ones.
    const auto draft = EbayDraft::fromJson(
        Json::parse(R"({"offerId":42,"blockers":["a category",3],"policyErrors":null,"warnings":["w"]})"));
    EXPECT_EQ(draft.offerId, u"42"_s);
    EXPECT_EQ(draft.blockers, (QStringList{u"a category"_s, u"3"_s}));
    EXPECT_TRUE(draft.policyErrors.isEmpty());
    EXPECT_EQ(draft.warnings, QStringList{u"w"_s});
    // A single text is not accepted as a list of one element; it raises the type failure.
    EXPECT_THROW((void)EbayDraft::fromJson(Json::parse(R"({"blockers":"none"})")), JsonFormatError);

    const auto setup =
        EbaySetupResult::fromJson(Json::parse(R"({"created":["fulfillment policy"],"failed":null})"));
    EXPECT_EQ(setup.created, QStringList{u"fulfillment policy"_s});
    EXPECT_TRUE(setup.failed.isEmpty());
    EXPECT_FALSE(setup.needsBusinessPolicyOptIn);

    EXPECT_EQ(
        EbayPublishResult::fromJson(Json::parse(R"({"listingId":1,"url":"https://e.example/itm/1"})")).url,
        u"https://e.example/itm/1"_s);
    // A null link reads as missing and gives an empty text, not the word "null".
    EXPECT_EQ(EbayPublishResult::fromJson(Json::parse(R"({"url":null})")).url, QString());
    EXPECT_THROW((void)EbayPublishResult::fromJson(Json::parse("[]")), JsonFormatError);
}

// Omitted arguments stay without a value, while passing QString() gives a value that is empty. The
// category table needs both forms, because both must count as not filled.
Knife item(QString category, std::optional<QString> lock = {}, std::optional<QString> opener = {},
           std::optional<QString> bearings = {}) {
    Knife k;
    k.category = std::move(category);
    k.lockType = std::move(lock);
    k.opener = std::move(opener);
    k.bearings = std::move(bearings);
    return k;
}

// The first three knife rows fill one of bearings, lock and opener each, proving that any single
// one makes a folder. The multitool row has a lock as well and keeps its own id, so the split
// applies to knives only.
TEST(EbayItemMaps, CategoryByKeyWithTheKnifeRefinement) {
    const struct {
        Knife item;
        std::optional<QString> category;
        bool typeWanted;
    } cases[] = {
        {item(u"knife"_s, QString(), QString(), u"Ceramic"_s), u"48818"_s, false},
        {item(u"knife"_s, u"Liner"_s), u"48818"_s, false},
        {item(u"knife"_s, QString(), u"Thumb stud"_s), u"48818"_s, false},
        {item(u"knife"_s, QString(), QString(), QString()), u"73522"_s, false},
        {item(u"knife"_s), u"73522"_s, false},
        {item(u"multitool"_s, u"Liner"_s), u"46459"_s, true},
        {item(u"flashlight"_s), u"16037"_s, false},
        {item(u"pen"_s), u"967"_s, false},
        {item(u"watch"_s), u"31387"_s, true},
        {item(u"zippo"_s), u"952"_s, false},
        {item(u"coin"_s), u"3455"_s, false},
        {item(u"wallet"_s), std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ebayCategoryForKnife(c.item), c.category) << c.item.category.toStdString();
        // Feeds the mapped id straight into the type check, including the wallet row, where no
        // category must mean that no type is wanted.
        EXPECT_EQ(ebayTypeWanted(ebayCategoryForKnife(c.item)), c.typeWanted)
            << c.item.category.toStdString();
    }
}

// "good" and "Mint" are both absent from the table and reach "USED_GOOD" through the fallback, the
// second one because of its capital letter.
TEST(EbayItemMaps, ConditionMatchedExactlyElseUsedGood) {
    const struct {
        std::optional<QString> condition;
        QString ebay;
    } cases[] = {
        {u"mint"_s, u"NEW_OTHER"_s},
        {u"like_new"_s, u"USED_EXCELLENT"_s},
        {u"excellent"_s, u"USED_EXCELLENT"_s},
        {u"very_good"_s, u"USED_VERY_GOOD"_s},
        {u"user"_s, u"USED_VERY_GOOD"_s},
        {u"beater"_s, u"USED_ACCEPTABLE"_s},
        {u"damaged"_s, u"FOR_PARTS_OR_NOT_WORKING"_s},
        {u"project"_s, u"FOR_PARTS_OR_NOT_WORKING"_s},
        {u"good"_s, u"USED_GOOD"_s},
        {u"Mint"_s, u"USED_GOOD"_s},
        {std::nullopt, u"USED_GOOD"_s},
    };
    for (const auto& c : cases) {
        Knife k;
        k.condition = c.condition;
        EXPECT_EQ(ebayConditionForKnife(k), c.ebay) << c.condition.value_or(u"none"_s).toStdString();
    }
}

// 28.3495 g is exactly 1 oz and gives 3 with packaging, while 28.4 g is just above and gives 4.
// The -100 g row reaches the lower limit of 1, and a missing weight must stay missing and not
// become 2.
TEST(EbayItemMaps, ShipWeightAddsPackagingAndRoundsUp) {
    const struct {
        std::optional<double> grams;
        std::optional<std::int64_t> ounces;
    } cases[] = {
        {100.0, 6}, {0.0, 2}, {28.3495, 3}, {28.4, 4}, {-100.0, 1}, {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Knife k;
        k.weightG = c.grams;
        // The -1 only labels the row without a weight in a failure message; it is never passed to
        // the function.
        EXPECT_EQ(ebayShipWeightOz(k), c.ounces) << c.grams.value_or(-1);
    }
}

} // namespace
} // namespace dadav
