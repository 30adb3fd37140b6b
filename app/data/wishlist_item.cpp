// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/wishlist_item.h"

#include "data/record_reads.h"

#include <QStringList>

#include <cmath>

namespace dadav {

namespace {

using json::numberOrNull;
using json::textOrNull;

QString brandOrFallback(const std::optional<QString>& brand) {
    const QString trimmed = brand.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Unknown") : trimmed;
}

QString modelOrFallback(const std::optional<QString>& model) {
    const QString trimmed = model.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Unnamed") : trimmed;
}

// 120 -> "120", 99.5 -> "99.50".
QString money(double amount) {
    return QString::number(amount, 'f', std::floor(amount) == amount ? 0 : 2);
}

} // namespace

WishlistItem WishlistItem::fromJson(const Json& row) {
    WishlistItem w;
    w.id = textOrNull(row, "id");
    w.listId = textOrNull(row, "list_id");
    w.category = textOrNull(row, "category").value_or(QStringLiteral("knife"));
    w.brand = textOrNull(row, "brand");
    w.model = textOrNull(row, "model");
    w.variant = textOrNull(row, "variant");
    w.bladeSteel = textOrNull(row, "blade_steel");
    w.bladeShape = textOrNull(row, "blade_shape");
    w.bladeLengthMm = numberOrNull(row, "blade_length_mm");
    w.bladeThicknessMm = numberOrNull(row, "blade_thickness_mm");
    w.bladeGrind = textOrNull(row, "blade_grind");
    w.bladeFinish = textOrNull(row, "blade_finish");
    w.bladeColor = textOrNull(row, "blade_color");
    w.handleMaterial = textOrNull(row, "handle_material");
    w.scaleColor = textOrNull(row, "scale_color");
    w.damascusPattern = textOrNull(row, "damascus_pattern");
    w.pocketClip = textOrNull(row, "pocket_clip");
    w.lockType = textOrNull(row, "lock_type");
    if (const Json* opener = json::member(row, "opener"))
        w.opener = coerceTextArray(*opener);
    w.bearings = textOrNull(row, "bearings");
    w.weightG = numberOrNull(row, "weight_g");
    w.sourceUrl = textOrNull(row, "source_url");
    w.retailPrice = numberOrNull(row, "retail_price");
    w.targetPrice = numberOrNull(row, "target_price");
    w.alertsEnabled = json::flag(row, "alerts_enabled");
    w.lastMarketPrice = numberOrNull(row, "last_market_price");
    w.lastPriceCheckedAt = textOrNull(row, "last_price_checked_at");
    w.coverImageUrl = textOrNull(row, "cover_image_url");
    w.notes = textOrNull(row, "notes");
    w.specs = records::objectOrEmpty(row, "specs");
    // The list order is the repository's business, but a malformed position still fails the row.
    (void)numberOrNull(row, "position");
    return w;
}

Json WishlistItem::toWrite() const {
    using json::fromText;
    using records::fromNumber;
    Json out = Json::object();
    out["category"] = category.toStdString();
    out["brand"] = brandOrFallback(brand).toStdString();
    out["model"] = modelOrFallback(model).toStdString();
    out["variant"] = fromText(variant);
    out["blade_steel"] = fromText(bladeSteel);
    out["blade_shape"] = fromText(bladeShape);
    out["blade_length_mm"] = fromNumber(bladeLengthMm);
    out["blade_thickness_mm"] = fromNumber(bladeThicknessMm);
    out["blade_grind"] = fromText(bladeGrind);
    out["blade_finish"] = fromText(bladeFinish);
    out["blade_color"] = fromText(bladeColor);
    out["handle_material"] = fromText(handleMaterial);
    out["scale_color"] = fromText(scaleColor);
    out["damascus_pattern"] = fromText(damascusPattern);
    out["pocket_clip"] = fromText(pocketClip);
    out["lock_type"] = fromText(lockType);
    out["opener"] = toTextArray(opener);
    out["bearings"] = fromText(bearings);
    out["weight_g"] = fromNumber(weightG);
    out["source_url"] = fromText(sourceUrl);
    out["retail_price"] = fromNumber(retailPrice);
    out["target_price"] = fromNumber(targetPrice);
    out["cover_image_url"] = fromText(coverImageUrl);
    out["notes"] = fromText(notes);
    out["specs"] = specs;
    return out;
}

Knife WishlistItem::toKnife() const {
    QStringList prices;
    if (targetPrice)
        prices.append(QStringLiteral("target $") + money(*targetPrice));
    if (retailPrice)
        prices.append(QStringLiteral("retail $") + money(*retailPrice));
    if (const QString link = sourceUrl.value_or(QString()).trimmed(); !link.isEmpty())
        prices.append(QStringLiteral("source: ") + link);

    QStringList paragraphs;
    if (const QString note = notes.value_or(QString()).trimmed(); !note.isEmpty())
        paragraphs.append(note);
    if (!prices.isEmpty())
        paragraphs.append(QStringLiteral("From wishlist \u2014 ") + prices.join(QStringLiteral(" \u00B7 ")));

    Knife k;
    k.category = category;
    k.brand = brandOrFallback(brand);
    k.model = modelOrFallback(model);
    k.bladeSteel = bladeSteel.value_or(QString());
    k.variant = variant;
    k.bladeShape = bladeShape;
    k.bladeLengthMm = bladeLengthMm;
    k.bladeThicknessMm = bladeThicknessMm;
    k.bladeGrind = bladeGrind;
    k.handleMaterial = handleMaterial;
    k.weightG = weightG;
    k.bladeFinish = bladeFinish;
    k.bladeColor = bladeColor;
    k.scaleColor = scaleColor;
    k.damascusPattern = damascusPattern;
    k.pocketClip = pocketClip;
    k.lockType = lockType;
    k.opener = opener;
    k.bearings = bearings;
    if (!paragraphs.isEmpty())
        k.notes = paragraphs.join(QStringLiteral("\n\n"));
    k.coverImageUrl = coverImageUrl;
    k.specs = specs;
    return k;
}

QString WishlistItem::title() const {
    QStringList parts;
    for (const auto& part : {brand, model})
        if (part && !part->isEmpty())
            parts.append(*part);
    return parts.join(u' ');
}

} // namespace dadav
