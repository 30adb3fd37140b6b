// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace dadav {

// The answer of a photo identification or a product-link import.
struct IdentifyResult {
    bool identified = false;
    std::optional<QString> reason;
    std::optional<double> confidence;
    // An item draft: `Knife` JSON keys to values.
    std::optional<Json> draft;
    // "catalog_upc", the web API's verification source, or "none".
    QString verificationSource = QStringLiteral("none");
    std::optional<double> similarity;
    bool refunded = false;
};

// One hit of a catalogue search.
struct CatalogResult {
    QString brand; // empty when absent
    QString model; // empty when absent
    std::optional<QString> variant;
    std::optional<QString> imageUrl;
    Json draft = Json::object(); // the item draft; empty when absent

    // "brand", "model", "variant" and "image_url" in their text forms (a number as its decimal
    // text); a "draft" that is not an object fails with a type error.
    [[nodiscard]] static CatalogResult fromJson(const Json& object);
};

} // namespace dadav
