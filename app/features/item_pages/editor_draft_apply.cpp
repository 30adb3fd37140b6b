// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/editor_draft_apply.h"

#include "data/edc_category.h"
#include "data/item_spec_field.h"
#include "data/knife.h"
#include "data/record_reads.h"
#include "util/format.h"

namespace dadav {

namespace {

// Fills the editor form from a draft, leaving fields that already hold something alone unless
// overwrite is on, and counts the fields it changed. The category is settled first, because it
// decides which spec fields are looked for; then one DraftApply takes each value in turn and adds
// to a shared count. Missing and empty values are passed over, so a draft never empties a field.
// The count leaves out the category and the cover consent, which are set directly on the form.
class DraftApply {
public:
    DraftApply(KnifeEditorState& state, const Json& draft, bool overwrite)
        : m_state(state)
        , m_draft(draft)
        , m_overwrite(overwrite) {}

    [[nodiscard]] int count() const { return m_count; }

    // Into the text field `field`, the value kept as received.
    void text(const QString& field, const std::optional<QString>& value) {
        if (!value || value->isEmpty())
            return;
        QString& current = m_state.texts[field];
        const QString trimmed = current.trimmed();
        // Spaces around the text don't make a difference: a field holding " Para 3 " against a
        // draft's "Para 3" is neither rewritten nor counted.
        if ((!m_overwrite && !trimmed.isEmpty()) || trimmed == value->trimmed())
            return;
        current = *value;
        ++m_count;
    }

    void choice(std::optional<QString>& current, const std::optional<QString>& value) {
        if (!value || value->isEmpty())
            return;
        // An empty string held by the form counts as not chosen. Unlike in text(), the values are
        // compared exactly, spaces included.
        if ((!m_overwrite && current && !current->isEmpty()) || current == value)
            return;
        current = value;
        ++m_count;
    }

    // The cover and source addresses: filled when empty, replaced only with overwrite on.
    bool address(std::optional<QString>& current, const std::optional<QString>& value) {
        if (!value || value->isEmpty())
            return false;
        if ((!m_overwrite && current && !current->isEmpty()) || current == value)
            return false;
        current = value;
        ++m_count;
        // Tells the caller that the address really changed, which is what decides whether the
        // cover consent is withdrawn.
        return true;
    }

    void retailPrice(std::optional<double> value) {
        // A held price of 0 is still a price, so without overwrite it is kept.
        if (!value || (!m_overwrite && m_state.retailPrice) || m_state.retailPrice == value)
            return;
        m_state.retailPrice = value;
        ++m_count;
    }

    void specs(const Json& specs) {
        // Goes through the fields of the form's category, not the draft's keys, so specs that
        // belong to another category are ignored.
        for (const ItemSpecField& field : specFieldsFor(m_state.category)) {
            const std::string key = field.key.toString().toStdString();
            const auto it = specs.find(key);
            if (it == specs.end() || it->is_null())
                continue;
            if (field.kind != ItemSpecFieldType::Toggle) {
                // Fields other than toggles live among the form's texts under "spec_" and their
                // key, and so follow the rules of text().
                text(QStringLiteral("spec_") + field.key.toString(), records::jsonTextForm(*it));
                continue;
            }
            // A toggle takes a real boolean only; a 1 or "yes" in the draft is skipped.
            if (!it->is_boolean())
                continue;
            const auto held = m_state.specValues.find(key);
            // A held false is an answer too, so without overwrite a draft's true does not replace
            // it.
            const bool holds = held != m_state.specValues.end() && !held->is_null();
            if ((!m_overwrite && holds) || (holds && *held == *it))
                continue;
            m_state.specValues[key] = *it;
            ++m_count;
        }
    }

    [[nodiscard]] std::optional<QString> textOf(const char* key) const {
        return editorDraftText(m_draft, key);
    }

    // A number under `key`; anything else counts as none.
    [[nodiscard]] std::optional<double> numberOf(const char* key) const {
        const auto it = m_draft.find(key);
        if (it == m_draft.end() || !it->is_number())
            return std::nullopt;
        return it->get<double>();
    }

private:
    // The form and the draft are held by reference, so this object must not outlive the call that
    // made it.
    KnifeEditorState& m_state;
    const Json& m_draft;
    bool m_overwrite;
    int m_count = 0;
};

} // namespace

int applyKnifeEditorDraft(KnifeEditorState& state, const Json& draft, bool overwrite) {
    if (!draft.is_object())
        return 0;
    DraftApply apply(state, draft, overwrite);
    // Without overwrite only "knife" gives way; another category stays as it is. This has to come
    // before the specs, which are chosen by category.
    if (const auto category = draft.find("category"); category != draft.end() && !category->is_null())
        if (overwrite || state.category == u"knife")
            state.category = normalizeEdcCategory(*category);

    // The form's field name on the left, the draft's key on the right; they differ for some, such
    // as "handle" and "handle_material".
    const std::pair<const char*, const char*> textFields[] = {
        {"brand", "brand"},
        {"model", "model"},
        {"variant", "variant"},
        {"handle", "handle_material"},
        {"scale_color", "scale_color"},
        {"pocket_clip", "pocket_clip"},
        {"clip_material", "clip_material"},
        {"finish", "blade_finish"},
        {"blade_color", "blade_color"},
        {"notes", "notes"},
    };
    for (const auto& [field, key] : textFields)
        apply.text(QString::fromLatin1(field), apply.textOf(key));

    // A different photo never inherits the permission given for the old one.
    if (apply.address(state.coverUrl, apply.textOf("cover_image_url")))
        state.coverConsent = false;
    (void)apply.address(state.sourceUrl, apply.textOf("source_url"));
    apply.retailPrice(apply.numberOf("retail_price"));

    // Converted before choice() sees it, so the form's steel is compared with the converted value
    // and not with the draft's wording.
    if (const std::optional<QString> steel = apply.textOf("blade_steel"); steel && !steel->isEmpty())
        apply.choice(state.steel, editorSteelKeyOrText(steel));
    apply.choice(state.bladeShape, apply.textOf("blade_shape"));
    apply.choice(state.grind, apply.textOf("blade_grind"));
    apply.choice(state.lock, apply.textOf("lock_type"));
    if (const auto opener = draft.find("opener"); opener != draft.end())
        apply.choice(state.opener, coerceTextArray(*opener));
    apply.choice(state.bearings, apply.textOf("bearings"));

    // The draft's measures are numbers while the form holds input text, so each is converted first
    // and text() then compares it with what the field shows.
    apply.text(QStringLiteral("blade_len"), lengthMmToInput(apply.numberOf("blade_length_mm")));
    apply.text(QStringLiteral("thickness"), stockMmToInput(apply.numberOf("blade_thickness_mm")));
    apply.text(QStringLiteral("handle_len"), lengthMmToInput(apply.numberOf("handle_length_mm")));
    apply.text(QStringLiteral("weight"), weightGToInput(apply.numberOf("weight_g")));

    if (const auto specs = draft.find("specs"); specs != draft.end() && specs->is_object())
        apply.specs(*specs);
    return apply.count();
}

// Gives an empty text when nothing was filled, so a caller can tell that there is nothing to
// announce.
QString filledFieldsMessage(int count) {
    if (count <= 0)
        return {};
    return QStringLiteral("Filled %1 fields \u2014 review and save.").arg(count);
}

} // namespace dadav
