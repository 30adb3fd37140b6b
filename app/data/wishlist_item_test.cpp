// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/wishlist_item.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

WishlistItem readItem(std::string_view text) {
    return WishlistItem::fromJson(parseJson(text));
}

TEST(WishlistItem, ReadsWithDefaultsAndFailsOnWrongTypes) {
    const WishlistItem bare =
        readItem(R"({"alerts_enabled":null,"specs":[1],"blade_length_mm":90,"position":3})");
    EXPECT_EQ(bare.category, QStringLiteral("knife"));
    EXPECT_FALSE(bare.alertsEnabled);
    EXPECT_EQ(bare.specs, Json::object());
    EXPECT_EQ(bare.bladeLengthMm, 90.0);
    EXPECT_EQ(readItem(R"({"brand":"  Chris Reeve "})").brand, QStringLiteral("  Chris Reeve "));

    for (const char* text : {R"({"position":"3"})", R"({"target_price":"120"})", R"({"alerts_enabled":1})",
                             R"({"brand":42})", R"({"category":true})", R"({"last_price_checked_at":17})"})
        EXPECT_THROW((void)readItem(text), JsonFormatError) << text;
}

TEST(WishlistItem, WriteMapHasItsTwentyFiveKeysWithFallbacks) {
    WishlistItem item = readItem(R"({"id":"w1","list_id":"l1","brand":"   ","opener":"thumb hole, ,wave",
        "target_price":120,"alerts_enabled":true,"last_market_price":130.5,"specs":{"a":3.0,"b":3}})");
    const Json write = item.toWrite();
    EXPECT_EQ(dumpJsonText(write),
              R"({"category":"knife","brand":"Unknown","model":"Unnamed","variant":null,"blade_steel":null,)"
              R"("blade_shape":null,"blade_length_mm":null,"blade_thickness_mm":null,"blade_grind":null,)"
              R"("blade_finish":null,"blade_color":null,"handle_material":null,"scale_color":null,)"
              R"("damascus_pattern":null,"pocket_clip":null,"lock_type":null,"opener":["thumb hole","wave"],)"
              R"("bearings":null,"weight_g":null,"source_url":null,"retail_price":null,"target_price":120.0,)"
              R"("cover_image_url":null,"notes":null,"specs":{"a":3.0,"b":3}})");
    EXPECT_EQ(write.size(), 25u);
}

TEST(WishlistItem, ToKnifeCarriesSpecsAndPutsPricesInTheNotes) {
    const WishlistItem item =
        readItem(R"({"id":"w1","category":"pen","brand":"Lamy","model":"2000","blade_steel":null,
        "notes":" Grail pen ","target_price":120,"retail_price":149.99,"source_url":" https://shop.example/p ",
        "cover_image_url":"https://img.example/c.jpg","specs":{"nib_size":"F"}})");
    const Knife k = item.toKnife();
    EXPECT_TRUE(k.id.isEmpty() && k.userId.isEmpty());
    EXPECT_EQ(k.category, QStringLiteral("pen"));
    EXPECT_EQ(k.title(), QStringLiteral("Lamy 2000"));
    EXPECT_EQ(k.bladeSteel, QString());
    EXPECT_EQ(k.notes,
              QStringLiteral("Grail pen\n\nFrom wishlist \u2014 target $120 \u00B7 retail $149.99 \u00B7 "
                             "source: https://shop.example/p"));
    EXPECT_EQ(k.coverImageUrl, QStringLiteral("https://img.example/c.jpg"));
    EXPECT_FALSE(k.coverImageShareable);
    EXPECT_EQ(k.specs, item.specs);
    EXPECT_EQ(k.quantity, 1);
    EXPECT_EQ(k.sourceUrl, std::nullopt);
    EXPECT_EQ(k.retailPrice, std::nullopt);

    EXPECT_EQ(readItem(R"({"notes":"  "})").toKnife().notes, std::nullopt);
    EXPECT_EQ(readItem(R"({"retail_price":99.5})").toKnife().notes,
              QStringLiteral("From wishlist \u2014 retail $99.50"));
    EXPECT_EQ(readItem(R"({"brand":"Benchmade","model":""})").title(), QStringLiteral("Benchmade"));
    EXPECT_EQ(readItem(R"({})").title(), QString());
}

} // namespace
} // namespace dadav
