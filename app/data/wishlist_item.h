// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "data/knife.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace dadav {

// One wanted item of a member's wishlist (a row of "wishlist_items"): the descriptive columns of a
// collection item plus the member's target price and what the price alerts last found.
struct WishlistItem {
    std::optional<QString> id;
    std::optional<QString> listId;
    QString category = QStringLiteral("knife");
    std::optional<QString> brand;
    std::optional<QString> model;
    std::optional<QString> variant;
    std::optional<QString> bladeSteel;
    std::optional<QString> bladeShape;
    std::optional<double> bladeLengthMm;
    std::optional<double> bladeThicknessMm;
    std::optional<QString> bladeGrind;
    std::optional<QString> bladeFinish;
    std::optional<QString> bladeColor;
    std::optional<QString> handleMaterial;
    std::optional<QString> scaleColor;
    std::optional<QString> damascusPattern;
    std::optional<QString> pocketClip;
    std::optional<QString> lockType;
    std::optional<QString> opener; // names joined by ", "
    std::optional<QString> bearings;
    std::optional<double> weightG;
    std::optional<QString> sourceUrl;
    std::optional<double> retailPrice;
    std::optional<double> targetPrice;
    bool alertsEnabled = false;
    std::optional<double> lastMarketPrice;
    std::optional<QString> lastPriceCheckedAt; // as received
    std::optional<QString> coverImageUrl;
    std::optional<QString> notes;
    Json specs = Json::object();

    // Strict like every record: a wrong type anywhere throws JsonFormatError.
    [[nodiscard]] static WishlistItem fromJson(const Json& row);

    // The 25-key write map; the repository adds "list_id" and "user_id" on insert.
    [[nodiscard]] Json toWrite() const;

    // A new, unsaved collection item prefilled from this one; prices and the source link travel in
    // its notes.
    [[nodiscard]] Knife toKnife() const;

    // Brand and model, each left out when missing or empty; empty when both are.
    [[nodiscard]] QString title() const;

    // Providers compare results so that an unchanged read does not rebuild its watchers.
    friend bool operator==(const WishlistItem&, const WishlistItem&) = default;
};

} // namespace dadav
