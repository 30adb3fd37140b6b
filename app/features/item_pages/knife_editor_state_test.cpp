// SPDX-License-Identifier: GPL-3.0-or-later
// The item editor's pure steps: filling from items and drafts, the write map per category, the
// specs to save, the new-item record, the contribution rule and the combo options.
#include "features/item_pages/contribution_upload.h"
#include "features/item_pages/knife_editor_state.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Most tests build a plain KnifeEditorState, by hand or through a hydrate call, run one pure step
// on it and compare the resulting fields or Json keys. The time and the backend address are the
// two constants here and go in as arguments, so no clock or network takes part. loaded() gives the
// smallest stored item and filledKnife() a state already filled from a richer one. Both return
// fresh values, so a test may change its own without touching another's.
const QString kEditorNow = u"2026-03-01T10:00:00.000Z"_s;
const QUrl kHttpsBase(u"https://proj.example.co"_s);

// An item with just its ids, names and update time; a test adds the columns it checks, and the
// rest keep the defaults of Knife.
Knife loaded() {
    Knife k;
    k.id = u"k1"_s;
    k.userId = u"u1"_s;
    k.brand = u"Acme"_s;
    k.model = u"Para"_s;
    k.updatedAt = u"2026-03-01T09:00:00.123456+00:00"_s;
    return k;
}

// Stored metric columns must come out in inches and ounces: 88.9 / 25.4 = 3.5, 3.81 / 25.4 = 0.15,
// and 100 g / 28.3495 = 3.527, shown as 3.53.
TEST(KnifeEditorHydrate, ItemColumnsBecomeFormTextsInDisplayUnits) {
    Knife k = loaded();
    k.bladeSteel = u"CPM S30V"_s;
    k.bladeLengthMm = 88.9;
    k.bladeThicknessMm = 3.81;
    k.weightG = 100;
    k.purchasePrice = 120;
    k.currentValue = 250;
    k.coverImageShareable = true; // without a cover address: no consent
    k.soldAt = u"2026-02-01"_s;
    k.category = u"flashlight"_s;
    k.specs = Json::parse(R"({"max_lumens": 1200, "usb_c": true, "unknown": "x"})");
    KnifeEditorState s;
    hydrateKnifeEditor(s, k);
    // The stored display name is resolved to the steel's key.
    EXPECT_EQ(s.steel, u"s30v"_s);
    EXPECT_EQ(s.text(u"blade_len"_s), u"3.5"_s);
    EXPECT_EQ(s.text(u"thickness"_s), u"0.15"_s);
    EXPECT_EQ(s.text(u"weight"_s), u"3.53"_s);
    EXPECT_EQ(s.text(u"price"_s), u"120.0"_s);
    // An amount the item lacks reads as empty text, not as "0.0".
    EXPECT_EQ(s.text(u"shipping"_s), QString());
    EXPECT_EQ(s.text(u"current_value"_s), u"250.0"_s);
    // The number is kept beside its text, because the write map later compares the typed value
    // with it.
    EXPECT_EQ(s.loadedValue, 250.0);
    EXPECT_FALSE(s.coverConsent);
    // The switch follows from the sale date being present.
    EXPECT_TRUE(s.sold);
    EXPECT_EQ(s.category, u"flashlight"_s);
    // A whole spec number shows without the ".0" that money amounts carry.
    EXPECT_EQ(s.text(u"spec_max_lumens"_s), u"1200"_s);
    // Filling copies the specs whole, "unknown" included; dropping unknown keys is left to
    // cleanedEditorSpecs.
    EXPECT_EQ(s.specValues, k.specs);
    ASSERT_TRUE(s.base);
    EXPECT_EQ(s.base->updatedAt, k.updatedAt);

    // A second fill leaves the member's edits alone.
    s.texts[u"brand"_s] = u"Typed"_s;
    hydrateKnifeEditor(s, loaded());
    EXPECT_EQ(s.text(u"brand"_s), u"Typed"_s);
}

TEST(KnifeEditorHydrate, SteelTextsResolveToKeysOrStayAsStored) {
    struct Case {
        QString stored;
        std::optional<QString> steel;
    };
    // A known name becomes its key, an unknown one survives as custom text, and an empty column
    // becomes no steel at all rather than an empty text.
    const Case cases[] = {
        {u"CPM S30V"_s, u"s30v"_s}, {u"Mystery 9"_s, u"Mystery 9"_s}, {QString(), std::nullopt}};
    for (const Case& c : cases) {
        Knife k = loaded();
        k.bladeSteel = c.stored;
        KnifeEditorState s;
        hydrateKnifeEditor(s, k);
        EXPECT_EQ(s.steel, c.steel) << c.stored.toStdString();
    }
}

// A draft supplies a limited set of keys, and a value of the wrong type counts as absent instead
// of failing the fill.
TEST(KnifeEditorHydrate, DraftsFillOnlyTheirOwnKeys) {
    KnifeEditorState s;
    hydrateKnifeEditorDraft(s, Json::parse(R"({
        "category": "torch", "brand": "Acme", "blade_steel": "magna cut", "opener": [" thumb_stud ", "", "wave"],
        "weight_g": 90, "serial_number": "S1", "purchase_price": 12.5, "retail_price": 99,
        "sub_vault_id": 7, "cover_image_shareable": true, "specs": {"a": 1}})"));
    // "torch" is not taken over, so the state stays at its default category.
    EXPECT_EQ(s.category, u"knife"_s);
    EXPECT_EQ(s.text(u"brand"_s), u"Acme"_s);
    EXPECT_EQ(s.steel, u"magnacut"_s);
    // The list is joined into one text: its entries are trimmed and the empty one is dropped.
    EXPECT_EQ(s.opener, u"thumb_stud, wave"_s);
    // The draft holds a weight and a serial number, yet neither reaches the form.
    EXPECT_EQ(s.text(u"weight"_s), QString());
    EXPECT_EQ(s.text(u"serial"_s), QString());
    EXPECT_EQ(s.text(u"price"_s), u"12.5"_s);
    EXPECT_EQ(s.retailPrice, 99.0);
    EXPECT_FALSE(s.subVaultId);   // not text: not read
    EXPECT_FALSE(s.coverConsent); // no cover address
    // A draft is no stored item, so there is nothing to serve as base.
    EXPECT_FALSE(s.base);
    EXPECT_EQ(s.specValues, Json::parse(R"({"a": 1})"));

    // A fresh state is needed here, since one that is already filled ignores a second fill.
    KnifeEditorState withCover;
    hydrateKnifeEditorDraft(
        withCover, Json::parse(R"({"cover_image_url": "https://x/y.jpg", "cover_image_shareable": true})"));
    EXPECT_TRUE(withCover.coverConsent);
}

// A knife whose weight and thickness do not survive the trip through display units exactly, so the
// write map tests can see the rounding.
KnifeEditorState filledKnife() {
    KnifeEditorState s;
    Knife k = loaded();
    k.weightG = 85;
    k.bladeThicknessMm = 3.5;
    k.currentValue = 250;
    k.opener = u"thumb_stud, flipper_tab"_s;
    k.bladeShape = u"drop_point"_s;
    k.pocketClip = u"Deep carry"_s;
    // The condition is set although the box is off, so the write map has something to suppress.
    k.hasBox = false;
    k.boxCondition = u"worn"_s;
    k.specs = Json::parse(R"({"nobody_knows": 1, "water_resistance_m": 100, "max_lumens": 500})");
    hydrateKnifeEditor(s, k);
    s.texts[u"blade_len"_s] = u"3.5"_s;
    return s;
}

TEST(KnifeEditorWriteMap, RoundsThroughDisplayUnitsAndLeavesAnUnchangedValueAlone) {
    const Json m = knifeEditorWriteMap(filledKnife(), kEditorNow, kHttpsBase);
    // 85 g shows as 3 oz (85 / 28.3495 = 2.998), and 3 oz converts back to 85.05 g.
    EXPECT_EQ(m["weight_g"], 85.05);
    // 3.5 mm shows as 0.138 in, and 0.138 * 25.4 = 3.5052 is written as 3.505.
    EXPECT_EQ(m["blade_thickness_mm"], 3.505);
    EXPECT_EQ(m["blade_length_mm"], 88.9);
    // The form's joined text is split back into the list that the column holds.
    EXPECT_EQ(m["opener"], Json::parse(R"(["thumb_stud","flipper_tab"])"));
    EXPECT_TRUE(m["box_condition"].is_null()); // the box is off
    // The text "250.0" still equals the loaded 250, so neither the value nor its source is sent.
    EXPECT_FALSE(m.contains("current_value"));
    EXPECT_FALSE(m.contains("value_source"));
}

TEST(KnifeEditorWriteMap, ValueKeysOnlyWhenTheTypedValueDiffers) {
    struct Case {
        QString typed;
        std::optional<double> loaded;
        Json written; // null Json: no value keys
        bool keys;
    };
    // The comparison is between numbers, not texts: "250" equals a loaded 250.0. Clearing a loaded
    // value is a change and writes null, while "abc" reads as no value and so matches an item that
    // had none.
    const Case cases[] = {
        {u"250"_s, 250.0, nullptr, false},
        {u"250.0"_s, 250.0, nullptr, false},
        {u"300"_s, 250.0, 300.0, true},
        {QString(), 250.0, nullptr, true},
        {QString(), std::nullopt, nullptr, false},
        {u"abc"_s, std::nullopt, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        KnifeEditorState s;
        s.texts[u"current_value"_s] = c.typed;
        s.loadedValue = c.loaded;
        const Json m = knifeEditorWriteMap(s, kEditorNow, kHttpsBase);
        EXPECT_EQ(m.contains("current_value"), c.keys);
        // Reading an absent key from a const Json is not allowed in nlohmann, so the cases without
        // value keys stop here.
        if (!c.keys)
            continue;
        EXPECT_EQ(m["current_value"], c.written);
        EXPECT_EQ(m["value_source"], "user");
        // Both stamps carry the time that was passed in.
        EXPECT_EQ(m["value_edited_at"], kEditorNow.toStdString());
        EXPECT_EQ(m["value_updated_at"], kEditorNow.toStdString());
    }
}

// After a switch to another category the knife columns must be present as null, not missing,
// because a missing key would leave the old value in place.
TEST(KnifeEditorWriteMap, OtherCategoriesDropKnifeColumnsButKeepClipsAndWeight) {
    KnifeEditorState s = filledKnife();
    s.category = u"watch"_s;
    s.steel = u"s30v"_s;
    s.texts[u"finish"_s] = u"Satin"_s;
    const Json m = knifeEditorWriteMap(s, kEditorNow, kHttpsBase);
    EXPECT_EQ(m["blade_steel"], ""); // a text column that is never null
    for (const char* key :
         {"blade_shape", "blade_grind", "blade_length_mm", "blade_thickness_mm", "handle_length_mm",
          "blade_finish", "blade_color", "lock_type", "opener", "bearings"})
        EXPECT_TRUE(m[key].is_null()) << key;
    EXPECT_EQ(m["pocket_clip"], "Deep carry");
    EXPECT_EQ(m["weight_g"], 85.05);
    EXPECT_EQ(m["category"], "watch");
}

// Consent alone is not enough, nor is a suitable address alone; the flag is true just when both
// hold.
TEST(KnifeEditorWriteMap, CoverPermissionNeedsAnUploadThatMayBeContributed) {
    KnifeEditorState s;
    s.coverConsent = true;
    s.coverUrl = u"https://elsewhere.example/a.jpg"_s;
    EXPECT_EQ(knifeEditorWriteMap(s, kEditorNow, kHttpsBase)["cover_image_shareable"], false);
    s.coverUrl =
        u"https://proj.example.co/storage/v1/object/public/knife-covers/11111111-1111-4111-8111-111111111111/a.jpg"_s;
    EXPECT_EQ(knifeEditorWriteMap(s, kEditorNow, kHttpsBase)["cover_image_shareable"], true);
    s.coverConsent = false;
    EXPECT_EQ(knifeEditorWriteMap(s, kEditorNow, kHttpsBase)["cover_image_shareable"], false);
}

TEST(KnifeEditorSpecs, CleanedSpecsKeepKnownValuesAndTheCategorysFields) {
    KnifeEditorState s;
    s.category = u"flashlight"_s;
    // The fill writes the spec texts, so the typed changes below have to come after it.
    hydrateKnifeEditorSpecs(s,
                            Json::parse(R"({"nobody_knows": 1, "water_resistance_m": 100, "emitter": "SST40",
                                              "max_lumens": 500, "tint_cct": "5000K", "battery": null})"));
    s.texts[u"spec_max_lumens"_s] = u"12"_s;
    s.texts[u"spec_tint_cct"_s] = QString(); // emptied: the key goes
    s.texts[u"spec_emitter"_s] = u" XHP50 "_s;
    const Json out = cleanedEditorSpecs(s);
    EXPECT_FALSE(out.contains("nobody_knows"));
    EXPECT_EQ(out["water_resistance_m"], 100); // another category's value stays
    EXPECT_EQ(out["max_lumens"], 12);
    // nlohmann treats 12 and 12.0 as equal, so the integer type needs a check of its own.
    EXPECT_TRUE(out["max_lumens"].is_number_integer());
    EXPECT_FALSE(out.contains("tint_cct"));
    EXPECT_EQ(out["emitter"], "XHP50");
    // A null counts as no value and is not carried over.
    EXPECT_FALSE(out.contains("battery"));
    EXPECT_EQ(out["usb_c_charging"], false); // a toggle never switched

    struct NumberCase {
        QString typed;
        Json written; // null: the held 500 stays
    };
    // A negative number or one with a unit is refused and the held value stays, unlike an emptied
    // text, which removes the key. Zero is a real value and is written.
    const NumberCase numbers[] = {{u"12.5"_s, 12.5}, {u"-3"_s, 500}, {u"12 lm"_s, 500}, {u"0"_s, 0}};
    for (const NumberCase& c : numbers) {
        s.specValues["max_lumens"] = 500;
        s.texts[u"spec_max_lumens"_s] = c.typed;
        EXPECT_EQ(cleanedEditorSpecs(s)["max_lumens"], c.written) << c.typed.toStdString();
    }
}

// Follows a new piece from form to record: the write map is built first, then the blank base from
// state and map, then the map is applied to that base.
TEST(KnifeCopyWithMap, TheMapOverTheBlankBaseWithItsSaleKept) {
    KnifeEditorState s;
    s.texts[u"brand"_s] = u" Acme "_s;
    s.texts[u"model"_s] = u"Para"_s;
    s.steel = u"m390"_s;
    s.sold = true;
    s.soldAt = u"2026-02-01"_s;
    s.texts[u"sold_price"_s] = u"80"_s;
    s.opener = u"wave"_s;
    hydrateKnifeEditorSpecs(s, Json::parse(R"({"x": 1})"));
    const Json map = knifeEditorWriteMap(s, kEditorNow, kHttpsBase);
    const Knife k = blankEditorBase(s, map).copyWithMap(map);
    EXPECT_TRUE(k.id.isEmpty());
    EXPECT_EQ(k.brand, u"Acme"_s);
    EXPECT_EQ(k.bladeSteel, u"m390"_s);
    // The opener travels through the map as a list and must read back as text.
    EXPECT_EQ(k.opener, u"wave"_s);
    EXPECT_EQ(k.soldAt, u"2026-02-01"_s);
    EXPECT_EQ(k.soldPrice, 80.0);
    // The state sets none of the next values, so they show what a new record starts with.
    EXPECT_EQ(k.quantity, 1);
    EXPECT_EQ(k.purchaseCurrency, u"USD"_s);
    EXPECT_FALSE(k.hasBox);
    EXPECT_TRUE(k.labels.empty());

    // On a base that has content, keys absent from the map leave the base's values alone.
    Knife base;
    base.brand = u"Base"_s;
    base.specs = Json::parse(R"({"kept": true})");
    const Knife fromBase = base.copyWithMap(Json::parse(R"({"model": "M", "rating_price": 4.7})"));
    EXPECT_EQ(fromBase.brand, u"Base"_s);
    EXPECT_EQ(fromBase.model, u"M"_s);
    // 4.7 is cut to 4, not rounded to 5.
    EXPECT_EQ(fromBase.ratingPrice, 4);
    EXPECT_EQ(fromBase.specs, base.specs);
    EXPECT_FALSE(fromBase.coverImageShareable);
}

TEST(ContributionUpload, OnlyMemberUploadsOfThisBackendCount) {
    const QString pub = u"https://proj.example.co/storage/v1/object/public/knife-covers/"_s;
    const QString priv = u"https://proj.example.co/storage/v1/object/public/private-media/"_s;
    const QString member = u"11111111-1111-4111-8111-111111111111/"_s;
    struct Case {
        std::optional<QString> address;
        bool expected;
    };
    // The path after the bucket needs a member folder in UUID form, in either letter case, then
    // clean segments: no query, empty or dot segment, space or trailing slash. A "mirrored"
    // segment disqualifies at the start or the end. The host must match whole, so a longer host
    // that begins with this one fails.
    const Case cases[] = {
        {pub + member + u"cover.jpg"_s, true},
        {pub + u"ABCDEF01-1111-4111-8111-ABCDEFABCDEF/a/b-c_d.png"_s, true},
        {pub + member + u"cover.jpg?x=1"_s, false},
        {pub + member + u"a//b.jpg"_s, false},
        {pub + member + u"a/"_s, false},
        {pub + member + u"./a.jpg"_s, false},
        {pub + member + u"../a.jpg"_s, false},
        {pub + member + u"mirrored/a.jpg"_s, false},
        {pub + u"not-a-member/a.jpg"_s, false},
        {pub + member + u"a b.jpg"_s, false},
        {u"https://proj.example.co/storage/v1/object/public/other/"_s + member + u"a.jpg"_s, false},
        {u"https://evil.example/storage/v1/object/public/knife-covers/"_s + member + u"a.jpg"_s, false},
        {u"https://proj.example.co.evil.example/storage/v1/object/public/knife-covers/"_s + member +
             u"a.jpg"_s,
         false},
        {priv + member + u"a.jpg"_s, true},
        {priv + member + u"mirrored/a.jpg"_s, false},
        {priv + member + u"a/mirrored"_s, false},
        {QString(), false},
        {std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isContributionUpload(c.address, kHttpsBase), c.expected)
            << c.address.value_or(u"none"_s).toStdString();

    const QString upload = pub + member + u"cover.jpg"_s;
    // A trailing slash on the backend address makes no difference.
    for (const QString& base : {u"https://proj.example.co/"_s, u"https://proj.example.co"_s})
        EXPECT_TRUE(isContributionUpload(upload, QUrl(base))) << base.toStdString();
    // With a path, query, fragment, user name, other scheme or empty text in the backend address,
    // even a proper upload does not count.
    for (const QString& base : {u"https://proj.example.co/rest"_s, u"https://proj.example.co/?a=1"_s,
                                u"https://proj.example.co/#f"_s, u"https://me@proj.example.co"_s,
                                u"http://proj.example.co"_s, QString()})
        EXPECT_FALSE(isContributionUpload(upload, QUrl(base))) << base.toStdString();
}

TEST(KnifeEditorChoices, SlugsAndSortedOptions) {
    EXPECT_EQ(slugifyEditorValue(u"Front Flipper!"_s), u"front_flipper"_s);
    // Text without a letter or digit leaves nothing, so the slug is empty.
    EXPECT_EQ(slugifyEditorValue(u" -- - "_s), QString());
    EXPECT_EQ(slugifyEditorValue(u"__A__b"_s), u"a_b"_s);
    // The size counts the new key in, and the order checks below show it is sorted among the
    // others, not appended.
    const QStringList locks = enumComboOptions(editor_choices::locks(), u"custom_lock"_s);
    EXPECT_EQ(locks.size(), 35);
    EXPECT_LT(locks.indexOf(u"crossbar"_s), locks.indexOf(u"custom_lock"_s));
    EXPECT_LT(locks.indexOf(u"custom_lock"_s), locks.indexOf(u"deadbolt"_s));
    EXPECT_EQ(enumComboOptions(editor_choices::conditions(), std::nullopt),
              (QStringList{u"beater"_s, u"damaged"_s, u"excellent"_s, u"like_new"_s, u"mint"_s, u"project"_s,
                           u"user"_s, u"very_good"_s}));
    // The typed text is trimmed before it joins the list. "aaa" comes before "Built-in Li-ion"
    // because case is ignored; by character code it would come last.
    EXPECT_EQ(specComboOptions({u"AA"_s, u"18650"_s, u"Built-in Li-ion"_s, u"aaa"_s}, u" 14500 "_s),
              (QStringList{u"14500"_s, u"18650"_s, u"AA"_s, u"aaa"_s, u"Built-in Li-ion"_s}));
}

} // namespace
} // namespace dadav
