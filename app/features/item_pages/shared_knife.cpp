// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/shared_knife.h"

#include "core/backend/session_providers.h"
#include "core/media/member_media.h"
#include "core/state/provider_container.h"
#include "data/pretty.h"
#include "data/vocabulary_names.h"
#include "features/item_pages/knife_detail.h"
#include "features/item_pages/knife_journal.h"
#include "features/vault/vault_providers.h"
#include "util/format.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace dadav {

namespace {

// Lenient reads: the page shows what it can of a row from outside.
std::optional<QString> sharedText(const Json& row, const char* key) {
    const auto it = row.find(key);
    // A missing key, a JSON null and a value of another type all read as absent, so get is not
    // reached with a type it would throw on.
    if (it == row.end() || !it->is_string())
        return std::nullopt;
    return toQString(it->get<std::string>());
}

// Takes whole numbers as well as fractions, since is_number covers both. A number sent as text,
// such as "95", reads as absent.
std::optional<double> sharedNumber(const Json& row, const char* key) {
    const auto it = row.find(key);
    if (it == row.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

std::optional<std::int64_t> sharedRating(const Json& row, const char* key) {
    const auto value = sharedNumber(row, key);
    if (!value)
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(*value));
}

} // namespace

// The repository is watched, not just read, so a change of repository loads the row for the token
// again.
const FutureProviderFamily<std::optional<Json>, QString> sharedKnifeProvider(
    [](Ref& ref, const QString& token) -> QCoro::Task<std::optional<Json>> {
        const auto repository = ref.watch(vaultRepositoryProvider);
        co_return co_await repository->sharedKnife(token);
    },
    {.name = "sharedKnifeProvider", .autoDispose = true});

// A provider that throws a std::exception counts as signed out, so the caller gets a plain yes or
// no from it.
bool sharedViewerSignedIn(ProviderContainer& container) {
    try {
        return container.read(isSignedInProvider);
    } catch (const std::exception&) {
        return false;
    }
}

// Turns the row into display values in one pass. The lenient readers above drop what they can't
// use, so a field of the wrong type costs that field and not the whole page.
SharedKnifeContent sharedKnifeContent(const Json& row, const QUrl& backendOrigin) {
    SharedKnifeContent c;
    // A row that is null, an array or a bare value still gets an owner label; the other fields
    // keep their defaults.
    if (!row.is_object()) {
        c.ownerLabel = QStringLiteral("A collector");
        return c;
    }
    const QString name = sharedText(row, "owner_name").value_or(QString()).trimmed();
    const QString handle = sharedText(row, "owner_handle").value_or(QString()).trimmed();
    // Both texts are trimmed first, so a name made of spaces falls through: "  " with the handle "
    // sam " gives "@sam".
    c.ownerLabel = !name.isEmpty() ? name : !handle.isEmpty() ? u'@' + handle : QStringLiteral("A collector");
    c.brand = sharedText(row, "brand").value_or(QString());
    c.model = sharedText(row, "model").value_or(QString());
    // An empty variant stays unset, so the optional alone tells whether there is one to show.
    if (auto variant = sharedText(row, "variant"); variant && !variant->isEmpty())
        c.variant = variant;
    c.category = sharedText(row, "category");

    std::vector<std::optional<QString>> candidates{sharedText(row, "cover_image_url")};
    // front() comes after the empty check because calling it on an empty array is undefined.
    if (const auto photos = row.find("photos");
        photos != row.end() && photos->is_array() && !photos->empty() && photos->front().is_object())
        candidates.push_back(sharedText(photos->front(), "url"));
    // Records whether a candidate held any text, even if the image check then refuses it. The loop
    // runs on after a hit, and the !c.photo test keeps the earlier photo.
    bool offered = false;
    for (const auto& candidate : candidates) {
        offered = offered || (candidate && !candidate->isEmpty());
        if (!c.photo && isShareSafeImageUrl(candidate, backendOrigin))
            c.photo = candidate;
    }
    // A refused cover with no photos gives true; an empty cover with no photos gives false, as
    // nothing was offered.
    c.photoWithheld = !c.photo && offered;
    c.currentValue = sharedNumber(row, "current_value");

    // A lone em dash counts as no value, like an empty text, and gets no row. The order of the
    // calls below is the order of the rows.
    const auto add = [&c](const char* label, const QString& value) {
        if (!value.isEmpty() && value != QStringLiteral("\u2014"))
            c.specs.push_back({QString::fromUtf8(label), value});
    };
    add("Steel", itemValueName(u"blade_steel", sharedText(row, "blade_steel").value_or(QString())));
    add("Blade shape", pretty(sharedText(row, "blade_shape")));
    add("Grind", pretty(sharedText(row, "blade_grind")));
    add("Blade length", lengthIn(sharedNumber(row, "blade_length_mm")));
    add("Thickness", stockIn(sharedNumber(row, "blade_thickness_mm")));
    add("Finish", sharedText(row, "blade_finish").value_or(QString()));
    add("Blade color", pretty(sharedText(row, "blade_color")));
    add("Handle", sharedText(row, "handle_material").value_or(QString()));
    add("Handle color", pretty(sharedText(row, "scale_color")));
    add("Lock", pretty(sharedText(row, "lock_type")));
    // Dashes are dropped here, entry by entry, because add compares the whole text: a dash joined
    // to another opener would get past it.
    QStringList openers;
    if (const auto opener = row.find("opener"); opener != row.end() && opener->is_array())
        for (const Json& entry : *opener)
            if (entry.is_string())
                if (QString text = pretty(toQString(entry.get<std::string>()));
                    !text.isEmpty() && text != QStringLiteral("\u2014"))
                    openers << text;
    add("Opener", openers.join(QStringLiteral(", ")));
    add("Bearings", pretty(sharedText(row, "bearings")));
    add("Clip", sharedText(row, "pocket_clip").value_or(QString()));
    add("Weight", weightOz(sharedNumber(row, "weight_g")));
    add("Condition", pretty(sharedText(row, "condition")));

    // The flag has to be a JSON true. When it is missing, null, 1 or "true", the ratings are not
    // even read, so the three values stay unset.
    const auto shown = row.find("ratings_public");
    c.ratingsShown = shown != row.end() && shown->is_boolean() && shown->get<bool>();
    if (c.ratingsShown) {
        c.ratingPrice = sharedRating(row, "rating_price");
        c.ratingValue = sharedRating(row, "rating_value");
        c.ratingQuality = sharedRating(row, "rating_quality");
    }
    if (const auto journal = row.find("journal_entries"); journal != row.end() && journal->is_array())
        for (const Json& entry : *journal) {
            // An entry that is no object is skipped, but an object without date and body still
            // adds a line with two empty texts.
            if (!entry.is_object())
                continue;
            const auto date = sharedText(entry, "entry_date");
            c.journal.push_back({date ? journalDisplayDate(*date) : QString(),
                                 sharedText(entry, "body").value_or(QString())});
        }
    return c;
}

} // namespace dadav
