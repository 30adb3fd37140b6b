// SPDX-License-Identifier: GPL-3.0-or-later
// The wishlist hand-off draft: a knife carries every field under its column key (the grind among
// them), a pen none of the knife-only keys; emptied texts are none; the cover permission only
// travels with a contribution upload.
#include "features/item_pages/editor_wishlist_draft.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Checks the wishlist draft by building one form, varying its category, and reading the resulting
// JSON by key. wdFilled sets the same fields for a knife and a pen, so the nulls in the pen's
// draft come from the category and not from an empty form. The backend address is shared by both
// tests because the cover permission depends on it.
const QUrl kBackend(u"https://backend.example"_s);

KnifeEditorState wdFilled(const QString& category) {
    KnifeEditorState s;
    s.category = category;
    // The brand and notes are padded to show trimming, and the variant is only spaces to show that
    // it turns into null.
    s.texts = {{u"brand"_s, u" Spyderco "_s}, {u"model"_s, u"Para 3"_s},      {u"variant"_s, u"   "_s},
               {u"blade_len"_s, u"3"_s},      {u"thickness"_s, u"0.15"_s},    {u"finish"_s, u"Satin"_s},
               {u"handle"_s, u"G10"_s},       {u"scale_color"_s, u"Black"_s}, {u"weight"_s, u"3.4"_s},
               {u"pocket_clip"_s, u"Wire"_s}, {u"notes"_s, u" daily "_s}};
    s.steel = u" m390 "_s;
    s.bladeShape = u"leaf"_s;
    s.grind = u"full_flat"_s;
    s.lock = u"compression"_s;
    s.opener = u"thumb_hole, flipper"_s;
    s.bearings = u"phosphor_bronze"_s;
    s.retailPrice = 199.0;
    // Lies under kBackend's address, which the permission check needs along with the consent set
    // below.
    s.coverUrl =
        u"https://backend.example/storage/v1/object/public/knife-covers/11111111-1111-4111-8111-111111111111/k1/abcd1234.jpg"_s;
    s.coverConsent = true;
    return s;
}

TEST(EditorWishlistDraft, AKnifeCarriesEveryFieldUnderItsColumnKey) {
    const Json draft = editorWishlistDraft(wdFilled(u"knife"_s), kBackend);
    EXPECT_EQ(draft["category"], "knife");
    EXPECT_EQ(draft["brand"], "Spyderco");
    EXPECT_TRUE(draft["variant"].is_null()) << "an emptied text is none";
    EXPECT_EQ(draft["blade_steel"], "m390");
    EXPECT_EQ(draft["blade_grind"], "full_flat");
    // 3 in times 25.4 is 76.2 mm, and 0.15 in is 3.81 mm; 3.4 oz comes to 96.39 g, rounded to two
    // decimals.
    EXPECT_EQ(draft["blade_length_mm"], 76.2);
    EXPECT_EQ(draft["blade_thickness_mm"], 3.81);
    EXPECT_EQ(draft["weight_g"], 96.39);
    // The form's one comma-separated text becomes an array with an entry per opener.
    EXPECT_EQ(draft["opener"], (Json{"thumb_hole", "flipper"}));
    EXPECT_EQ(draft["lock_type"], "compression");
    EXPECT_EQ(draft["notes"], "daily");
    EXPECT_EQ(draft["cover_image_shareable"], true);
    EXPECT_TRUE(draft.contains("specs"));
}

TEST(EditorWishlistDraft, APenSendsNoneForEveryKnifeOnlyKey) {
    KnifeEditorState pen = wdFilled(u"pen"_s);
    // The consent stays on from wdFilled, so the false expected below is owed to the address
    // alone.
    pen.coverUrl = u"https://elsewhere.example/pen.jpg"_s;
    const Json draft = editorWishlistDraft(pen, kBackend);
    // Indexing a const Json needs the key to exist, so this also relies on the keys being sent
    // with null and not left out.
    for (const char* key :
         {"blade_steel", "blade_shape", "blade_grind", "blade_length_mm", "blade_thickness_mm",
          "blade_finish", "blade_color", "pocket_clip", "clip_material", "lock_type", "opener", "bearings"})
        EXPECT_TRUE(draft[key].is_null()) << key;
    EXPECT_EQ(draft["handle_material"], "G10");
    EXPECT_EQ(draft["scale_color"], "Black");
    EXPECT_EQ(draft["weight_g"], 96.39);
    EXPECT_EQ(draft["notes"], "daily");
    EXPECT_EQ(draft["cover_image_shareable"], false) << "a pasted address is never offered";
}

} // namespace
} // namespace dadav
