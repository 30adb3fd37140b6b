// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/ebay_item_maps.h"

#include "data/knife.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace dadav {

namespace {

// Maps a Knife to the values an eBay listing needs, using two fixed tables and one weight formula,
// with no state that changes between calls. Most category texts are looked up directly, while a
// knife is first split into folder or fixed blade by which of its texts are filled; a present but
// empty text counts as missing. The category id that results is what ebayTypeWanted expects, not
// the item's own category text.
bool filled(const std::optional<QString>& value) {
    return value && !value->isEmpty();
}

constexpr double kShipGramsPerOunce = 28.3495;
constexpr double kPackagingOz = 2.0;

} // namespace

std::optional<QString> ebayCategoryForKnife(const Knife& item) {
    static const QHash<QString, QString> kCategories{
        {QStringLiteral("multitool"), QStringLiteral("46459")},
        {QStringLiteral("flashlight"), QStringLiteral("16037")},
        {QStringLiteral("pen"), QStringLiteral("967")},
        {QStringLiteral("watch"), QStringLiteral("31387")},
        {QStringLiteral("zippo"), QStringLiteral("952")},
        {QStringLiteral("coin"), QStringLiteral("3455")},
    };
    // Decided before the lookup because a knife has two possible ids, so the table holds no entry
    // for it.
    if (item.category == u"knife") {
        const bool folder = filled(item.lockType) || filled(item.opener) || filled(item.bearings);
        return folder ? QStringLiteral("48818") : QStringLiteral("73522");
    }
    const auto it = kCategories.constFind(item.category);
    return it == kCategories.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QString ebayConditionForKnife(const Knife& item) {
    static const QHash<QString, QString> kConditions{
        {QStringLiteral("mint"), QStringLiteral("NEW_OTHER")},
        {QStringLiteral("like_new"), QStringLiteral("USED_EXCELLENT")},
        {QStringLiteral("excellent"), QStringLiteral("USED_EXCELLENT")},
        {QStringLiteral("very_good"), QStringLiteral("USED_VERY_GOOD")},
        {QStringLiteral("user"), QStringLiteral("USED_VERY_GOOD")},
        {QStringLiteral("beater"), QStringLiteral("USED_ACCEPTABLE")},
        {QStringLiteral("damaged"), QStringLiteral("FOR_PARTS_OR_NOT_WORKING")},
        {QStringLiteral("project"), QStringLiteral("FOR_PARTS_OR_NOT_WORKING")},
    };
    if (!item.condition)
        return QStringLiteral("USED_GOOD");
    // Keys match exactly, case included: "mint" gives "NEW_OTHER", but "Mint" falls back to
    // "USED_GOOD".
    return kConditions.value(*item.condition, QStringLiteral("USED_GOOD"));
}

bool ebayTypeWanted(const std::optional<QString>& categoryId) {
    return categoryId && (*categoryId == u"46459" || *categoryId == u"31387");
}

std::optional<std::int64_t> ebayShipWeightOz(const Knife& item) {
    if (!item.weightG)
        return std::nullopt;
    // Packaging is added before rounding, so the sum is rounded up only once: 100 g is about 3.53
    // oz, plus 2 is 5.53, which ships as 6.
    const double ounces = std::ceil(*item.weightG / kShipGramsPerOunce + kPackagingOz);
    // The minimum matters only for negative weights, since 0 g already gives 2: -100 g rounds up
    // to -1 and is raised to 1.
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(ounces));
}

} // namespace dadav
