// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/editor_wishlist_draft.h"

#include "features/item_pages/contribution_upload.h"
#include "util/format.h"

namespace dadav {

namespace {

// Turns the editor's form into one JSON object under the item's column keys. The small helpers map
// a missing value to JSON null, and editorWishlistDraft wraps the knife's own fields in a further
// check, so another category sends null there even when the form still holds a value. Lengths and
// weight are typed as text and converted to millimetres and grams on the way.
Json draftText(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

// A text of spaces only becomes null, so a blanked field never travels as an empty string.
Json draftTrimmed(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? Json(nullptr) : Json(trimmed.toStdString());
}

Json draftNumber(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

Json editorWishlistDraft(const KnifeEditorState& state, const QUrl& backendBase) {
    const bool knife = state.isKnife();
    // The argument is worked out before the call, so the conversions run for other categories too
    // and their result is then dropped for null. The key itself stays in the draft.
    const auto knifeOnly = [knife](Json value) { return knife ? std::move(value) : Json(nullptr); };
    const auto field = [&state](const char* key) {
        return draftTrimmed(state.text(QString::fromLatin1(key)));
    };
    Json draft = Json::object();
    draft["category"] = state.category.toStdString();
    draft["brand"] = field("brand");
    draft["model"] = field("model");
    draft["variant"] = field("variant");
    draft["blade_steel"] =
        knifeOnly(state.steel ? Json(state.steel->trimmed().toStdString()) : Json(nullptr));
    draft["blade_shape"] = knifeOnly(draftText(state.bladeShape));
    // Knife only, like the other choice fields.
    draft["blade_grind"] = knifeOnly(draftText(state.grind));
    // Typed inches become millimetres: "3" gives 76.2. The thickness below has its own parser,
    // where "0.15" gives 3.81.
    draft["blade_length_mm"] =
        knifeOnly(draftNumber(lengthInputToMm(state.text(QStringLiteral("blade_len")))));
    draft["blade_thickness_mm"] =
        knifeOnly(draftNumber(stockInputToMm(state.text(QStringLiteral("thickness")))));
    draft["blade_finish"] = knifeOnly(field("finish"));
    draft["blade_color"] = knifeOnly(field("blade_color"));
    // Handle material and scale color are sent for other categories too, hence no knifeOnly here.
    draft["handle_material"] = field("handle");
    draft["scale_color"] = field("scale_color");
    draft["pocket_clip"] = knifeOnly(field("pocket_clip"));
    draft["clip_material"] = knifeOnly(field("clip_material"));
    draft["lock_type"] = knifeOnly(draftText(state.lock));
    draft["opener"] = knifeOnly(toTextArray(state.opener));
    draft["bearings"] = knifeOnly(draftText(state.bearings));
    draft["weight_g"] = draftNumber(weightInputToG(state.text(QStringLiteral("weight"))));
    draft["source_url"] = draftText(state.sourceUrl);
    draft["retail_price"] = draftNumber(state.retailPrice);
    draft["cover_image_url"] = draftText(state.coverUrl);
    // Needs both the member's consent and a cover that counts as a contribution upload on this
    // backend; consent left on beside a pasted address gives false.
    draft["cover_image_shareable"] = state.coverConsent && isContributionUpload(state.coverUrl, backendBase);
    draft["notes"] = field("notes");
    draft["specs"] = cleanedEditorSpecs(state);
    return draft;
}

} // namespace dadav
