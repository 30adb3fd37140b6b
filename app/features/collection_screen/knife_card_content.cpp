// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/knife_card_content.h"

#include "data/steels.h"
#include "util/contest_week.h"
#include "util/format.h"

namespace dadav {

namespace {

// Turns a Knife record into the plain values a card paints, without keeping state between calls.
// Steel and handle material go through a vocabulary of optional functions, and two small helpers
// supply the fallback when a function is empty or finds nothing. The app's own vocabulary forwards
// to the data tables; callers can pass another one instead.
constexpr std::uint32_t kAmberAt40 = 0x66FFAB00; // 40% of 255 is 102

// When the display function is set, its answer is final, even when it is none. Only without it is
// the typed text used, trimmed: " S45VN " gives "S45VN" and a blank gives none.
std::optional<QString> steelShown(const KnifeCardVocabulary& vocabulary, const QString& steel) {
    if (vocabulary.steelDisplay)
        return vocabulary.steelDisplay(steel);
    const QString trimmed = steel.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

// Cyan covers two cases: an empty function, which must not be called, and a function that does not
// know the text.
std::uint32_t tintOr(const std::function<std::optional<std::uint32_t>(const std::optional<QString>&)>& tint,
                     const std::optional<QString>& text) {
    if (!tint)
        return kCardCyan;
    return tint(text).value_or(kCardCyan);
}

} // namespace

// The static object is built on the first call and lives until the program ends, so the returned
// reference can be kept and used as a default argument.
const KnifeCardVocabulary& knifeCardVocabulary() {
    // The data layer's steel and handle-material tables.
    static const KnifeCardVocabulary vocabulary{
        .steelDisplay = [](const std::optional<QString>& text) { return steelDisplay(text); },
        .steelTint = [](const std::optional<QString>& text) -> std::optional<std::uint32_t> {
            if (const Steel* steel = resolveSteel(text))
                return steel->tintColor();
            return std::nullopt;
        },
        .materialTint = [](const std::optional<QString>& text) -> std::optional<std::uint32_t> {
            if (const Material* material = resolveMaterial(text))
                return material->tintColor();
            return std::nullopt;
        },
    };
    return vocabulary;
}

KnifeCardContent knifeCardContent(const Knife& item, bool pending, const KnifeCardVocabulary& vocabulary) {
    KnifeCardContent card;
    card.brand = item.brand.toUpper();
    card.model = item.model;
    card.coverUrl = item.coverImageUrl;
    // A missing or blank material takes cyan at once, so the material function is only asked about
    // real text.
    const bool noMaterial = !item.handleMaterial || item.handleMaterial->trimmed().isEmpty();
    card.accent = noMaterial ? kCardCyan : tintOr(vocabulary.materialTint, item.handleMaterial);
    card.favorite = item.isFavorite;
    card.border = item.isFavorite ? kAmberAt40 : kCardNeutralBorder;
    card.pending = pending;
    card.steel = steelShown(vocabulary, item.bladeSteel);
    card.steelColor = tintOr(vocabulary.steelTint, item.bladeSteel);
    if (item.bestInShowWeek)
        card.bestInShowTooltip = contestWeekLabel(*item.bestInShowWeek, true);
    // The current value is kept in US dollars; only a purchase price is in the purchase currency.
    card.amount = item.currentValue ? money(item.currentValue, QStringLiteral("USD"))
                                    : money(item.purchasePrice, item.purchaseCurrency);
    // Quantities of 1, 0 or less leave the badge unset.
    if (item.quantity > 1)
        card.quantityBadge = u'\u00D7' + QString::number(item.quantity);
    return card;
}

} // namespace dadav
