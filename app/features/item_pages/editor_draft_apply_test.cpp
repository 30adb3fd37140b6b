// SPDX-License-Identifier: GPL-3.0-or-later
// A draft poured into an open form: "Keep mine" against "Overwrite" on a table of form and draft
// values, the count and its snack bar, the category's own specs, and drafts of the wrong shape.
#include "features/item_pages/editor_draft_apply.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Checks how a draft is poured into an editor form, by running applyKnifeEditorDraft on small JSON
// drafts and reading back both the form and the returned count. typedForm gives a partly filled
// form, and kDraft a draft that disagrees with it in some fields, matches it in others and fills
// several empty ones. The first test runs that pair in both modes, on a fresh form each time. The
// later tests start from a blank or nearly blank form and often apply a second draft to the same
// state, so there the order of the calls matters.
KnifeEditorState typedForm() {
    KnifeEditorState s;
    s.texts[u"brand"_s] = u"Typed brand"_s;
    s.texts[u"variant"_s] = u"  Sprint run "_s;
    s.texts[u"blade_len"_s] = u"3"_s;
    s.retailPrice = 100;
    s.lock = u"liner_lock"_s;
    s.coverUrl = u"https://img.example/mine.jpg"_s;
    s.coverConsent = true;
    return s;
}

// Measures are metric here, while the form holds inches and ounces as text: 76.2 mm has to match
// the typed 3, and 93.6 g has to arrive as 3.3. The blank blade_shape shows that an empty text is
// no value.
const Json kDraft = Json::parse(R"({
    "brand": "Spyderco", "model": "Para 3", "variant": "Sprint run", "blade_length_mm": 76.2,
    "weight_g": 93.6, "retail_price": 120, "blade_steel": "CPM S30V", "lock_type": "compression_lock",
    "opener": ["thumb_hole", "flipper"], "cover_image_url": "https://img.example/p3.jpg",
    "source_url": "https://shop.example/p3", "blade_shape": ""})");

TEST(ApplyEditorDraft, KeepMineFillsOnlyEmptyFieldsAndOverwriteReplaces) {
    struct Expect {
        QString brand, model, variant, bladeLen, weight;
        double retail;
        QString lock, cover;
        bool consent;
        int count;
    };
    struct Case {
        bool overwrite;
        Expect want;
    };
    // Overwrite counts 9: the 5 fields that were empty, plus brand, retail price, lock and cover
    // address, which differ. The cover permission falls with the new address and adds nothing to
    // the count.
    const Case cases[] = {
        // model, weight, steel, opener and the source address were empty: filled in both modes.
        {false,
         {u"Typed brand"_s, u"Para 3"_s, u"  Sprint run "_s, u"3"_s, u"3.3"_s, 100, u"liner_lock"_s,
          u"https://img.example/mine.jpg"_s, true, 5}},
        // The variant's trimmed text and the blade length already equal the draft's: not counted.
        {true,
         {u"Spyderco"_s, u"Para 3"_s, u"  Sprint run "_s, u"3"_s, u"3.3"_s, 120, u"compression_lock"_s,
          u"https://img.example/p3.jpg"_s, false, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overwrite ? "overwrite" : "keep mine");
        // A form shared by both cases would carry the first run's filled fields into the second
        // and lower its count.
        KnifeEditorState s = typedForm();
        const int count = applyKnifeEditorDraft(s, kDraft, c.overwrite);
        EXPECT_EQ(s.text(u"brand"_s), c.want.brand);
        EXPECT_EQ(s.text(u"model"_s), c.want.model);
        // The padding survives overwrite too, since a text that is equal once trimmed is not
        // written back.
        EXPECT_EQ(s.text(u"variant"_s), c.want.variant);
        EXPECT_EQ(s.text(u"weight"_s), c.want.weight);
        EXPECT_EQ(s.text(u"blade_len"_s), c.want.bladeLen) << "76.2 mm is the 3 in already typed";
        EXPECT_EQ(s.retailPrice, c.want.retail);
        EXPECT_EQ(s.lock, c.want.lock);
        EXPECT_EQ(s.coverUrl, c.want.cover);
        EXPECT_EQ(s.coverConsent, c.want.consent) << "a new cover never keeps the old permission";
        EXPECT_EQ(s.steel, u"s30v"_s) << "the steel is stored by its key";
        EXPECT_EQ(s.opener, u"thumb_hole, flipper"_s);
        EXPECT_EQ(s.sourceUrl, u"https://shop.example/p3"_s);
        EXPECT_FALSE(s.bladeShape) << "an empty draft text is skipped";
        EXPECT_EQ(s.category, u"knife"_s);
        EXPECT_EQ(count, c.want.count);
    }
}

TEST(ApplyEditorDraft, TheCountMakesTheSnackBarAndNothingChangedShowsNone) {
    KnifeEditorState s;
    // Brand, model and blade length make 3; 82.55 mm divided by 25.4 is 3.25 in.
    EXPECT_EQ(applyKnifeEditorDraft(
                  s, Json::parse(R"({"brand":"Benchmade","model":"Bugout","blade_length_mm":82.55})"), false),
              3);
    EXPECT_EQ(s.text(u"blade_len"_s), u"3.25"_s);
    EXPECT_EQ(filledFieldsMessage(3), u"Filled 3 fields \u2014 review and save."_s);
    // Runs on the form just filled. The padded brand equals the held one once trimmed, so even
    // overwrite changes nothing and answers 0.
    EXPECT_EQ(applyKnifeEditorDraft(s, Json::parse(R"({"brand":" Benchmade ","model":"Bugout"})"), true), 0);
    EXPECT_EQ(filledFieldsMessage(0), QString());
}

TEST(ApplyEditorDraft, ADraftCategoryMovesTheDefaultFormAndItsSpecsFollowIt) {
    const Json pen = Json::parse(R"({"category":"pen","brand":"Lamy",
        "specs":{"pen_type":"Fountain","refill":"T10","max_lumens":900,"nib_size":null}})");
    KnifeEditorState fresh;
    // Brand, pen type and refill make 3. The switch of category is not counted, and the null nib
    // size is no value.
    EXPECT_EQ(applyKnifeEditorDraft(fresh, pen, false), 3);
    EXPECT_EQ(fresh.category, u"pen"_s) << "the default knife gives way even with Keep mine";
    EXPECT_EQ(fresh.text(u"spec_pen_type"_s), u"Fountain"_s);
    EXPECT_EQ(fresh.text(u"spec_refill"_s), u"T10"_s);
    EXPECT_EQ(fresh.text(u"spec_max_lumens"_s), QString()) << "a flashlight's field is not the pen's";

    KnifeEditorState watch;
    // A category other than the default stays under "Keep mine"; only the overwrite that follows
    // moves this form to pen.
    watch.category = u"watch"_s;
    (void)applyKnifeEditorDraft(watch, pen, false);
    EXPECT_EQ(watch.category, u"watch"_s);
    (void)applyKnifeEditorDraft(watch, pen, true);
    EXPECT_EQ(watch.category, u"pen"_s);

    KnifeEditorState unknown;
    // An unrecognised draft category lands on knife under overwrite; it is neither stored as sent
    // nor does it leave coin in place.
    unknown.category = u"coin"_s;
    (void)applyKnifeEditorDraft(unknown, Json::parse(R"({"category":"spaceship"})"), true);
    EXPECT_EQ(unknown.category, u"knife"_s);
}

TEST(ApplyEditorDraft, TogglesTakeOnlyBooleansAndKeepMineKeepsAHeldValue) {
    KnifeEditorState s;
    s.category = u"multitool"_s;
    // A held false is a value and not an empty field, so "Keep mine" must not turn it into true.
    s.specValues = Json::parse(R"({"scissors":false})");
    const Json draft = Json::parse(R"({"specs":{"scissors":true,"locking_tools":true,
        "one_hand_opening":"yes","tool_count":18}})");
    // The 2 are locking_tools and tool_count. The text "yes" is refused for a toggle, while the
    // number 18 is kept as text among the form's texts.
    EXPECT_EQ(applyKnifeEditorDraft(s, draft, false), 2);
    EXPECT_EQ(s.specValues, Json::parse(R"({"scissors":false,"locking_tools":true})"));
    EXPECT_EQ(s.text(u"spec_tool_count"_s), u"18"_s);
    EXPECT_EQ(applyKnifeEditorDraft(s, draft, true), 1) << "only the scissors still differ";
    EXPECT_EQ(s.specValues[std::string("scissors")], true);
}

TEST(ApplyEditorDraft, WrongShapesCountAsNoneAndNeverThrow) {
    KnifeEditorState s;
    const Json odd = Json::parse(R"({"retail_price":"120","blade_length_mm":"88.9","weight_g":[1],
        "handle_length_mm":{"mm":100},"blade_thickness_mm":true,"specs":["a"],"brand":null,"model":940})");
    // Only model counts. A number in quotes, an array, an object and a bool are no numbers, the
    // specs are not an object, and the brand is null.
    EXPECT_EQ(applyKnifeEditorDraft(s, odd, true), 1);
    EXPECT_FALSE(s.retailPrice);
    EXPECT_EQ(s.text(u"blade_len"_s), QString());
    EXPECT_EQ(s.text(u"model"_s), u"940"_s) << "a text field takes a number's text form";
    // A draft that is not an object has no fields to give, whatever its type, and must answer 0
    // without throwing.
    for (const char* shape : {"null", "[]", "\"brand\"", "7"})
        EXPECT_EQ(applyKnifeEditorDraft(s, Json::parse(shape), true), 0) << shape;
}

} // namespace
} // namespace dadav
