// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "data/knife_label.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace dadav {

// The collection item: one row of the backend table `knives`, whatever its category. Features make
// changed copies; the vault repository does every read and write. Date columns hold the backend's
// text unparsed: `updated_at` is sent back as the optimistic-concurrency token exactly as received.
// Lengths in millimetres, weights in grams, values in US dollars unless a currency column says so.
struct Knife {
    QString id; // empty: not yet saved
    QString userId;
    std::optional<QString> subVaultId;
    QString category = QStringLiteral("knife");
    QString brand;
    QString model;
    QString bladeSteel;
    std::optional<QString> variant;
    std::optional<QString> serialNumber;
    std::optional<std::int64_t> yearOfMake;
    std::optional<QString> bladeShape;
    std::optional<double> bladeLengthMm;
    std::optional<double> bladeThicknessMm;
    std::optional<QString> bladeGrind;
    std::optional<QString> handleMaterial;
    std::optional<double> handleLengthMm;
    std::optional<double> weightG;
    std::optional<QString> bladeFinish;
    std::optional<QString> bladeColor;
    std::optional<QString> scaleColor;
    std::optional<QString> damascusPattern;
    std::optional<QString> pocketClip;
    std::optional<QString> clipMaterial;
    std::optional<QString> backspacerMaterial;
    std::optional<QString> pivotCollarMaterial;
    std::optional<QString> inlayMaterial;
    std::optional<QString> lockType;
    std::optional<QString> opener; // names joined by ", "; stored as a text array
    std::optional<QString> bearings;
    std::optional<QString> condition;
    bool hasBox = false;
    std::optional<QString> boxCondition;
    std::int64_t quantity = 1;
    std::optional<double> purchasePrice;
    std::optional<double> shippingCost;
    std::optional<double> taxPaid;
    std::optional<double> msrp;
    QString purchaseCurrency = QStringLiteral("USD");
    std::optional<QString> acquiredDate; // "YYYY-MM-DD"
    std::optional<QString> acquiredFrom;
    std::optional<std::int64_t> inventoryNo;
    std::optional<QString> labelCode;
    std::optional<QString> referenceNumber;
    std::optional<QString> receiptUrl;
    std::optional<QString> sourceUrl;
    std::optional<QString> soldAt; // set means sold
    std::optional<double> soldPrice;
    std::optional<QString> soldCurrency;
    std::optional<QString> soldTo;
    std::optional<QString> soldVia;
    std::optional<double> soldFees;
    std::optional<double> soldShipping;
    std::optional<QString> soldNotes;
    std::optional<QString> forSaleAt;
    std::optional<double> askPrice;
    std::optional<QString> askCurrency;
    std::optional<QString> askKind;
    std::optional<QString> askNote;
    std::optional<QString> provenanceItemId;
    std::optional<QString> bestInShowWeek;
    std::optional<QString> valueSource;
    std::optional<double> currentValue;
    std::optional<double> currentValueLow;
    std::optional<double> currentValueHigh;
    std::optional<std::int64_t> valueSampleSize;
    std::optional<QString> valueUpdatedAt;
    std::optional<double> retailPrice;
    std::optional<QString> notes;
    std::optional<std::int64_t> ratingPrice;
    std::optional<std::int64_t> ratingValue;
    std::optional<std::int64_t> ratingQuality;
    bool ratingsPublic = false;
    QStringList tags;
    std::vector<KnifeLabel> labels; // sorted by name, read from the `knife_labels` join
    bool isFavorite = false;
    bool isArchived = false;
    bool excludeFromLeaderboard = false;
    std::optional<bool> showcaseHidden;
    std::optional<QString> publicNote;
    std::optional<QString> coverImageUrl;
    bool coverImageShareable = false;
    std::optional<QString> enrichedAt;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    Json specs = Json::object(); // category spec values by spec key, as stored

    // Strict: a row that breaks a type rule throws JsonFormatError and nothing is built.
    [[nodiscard]] static Knife fromJson(const Json& row);

    // The row patch of inserts and updates: every writable column, in the backend's order, none
    // written as null. Never `id` or `user_id` (the insert path adds them), nor the columns the
    // server sets or the collection table patches one cell at a time; `value_source` only when set,
    // so that a write never clears the valuation's source.
    [[nodiscard]] Json toWrite() const;

    // A new item from this base and a write map: the map's columns where it names them (none or
    // false when absent), the base's id, owner, category, brand, model, steel and specs where it
    // does not, one piece in US dollars, no tags or labels, not archived. A sale the map carries is
    // kept, so that a new piece entered as sold is inserted with its sale. Throws JsonFormatError
    // on a value of the wrong type.
    [[nodiscard]] Knife copyWithMap(const Json& map) const;

    // `brand` + " " + `model`, always both.
    [[nodiscard]] QString title() const;

    // Lets a provider that re-read an unchanged item keep its state and spare its watchers a rebuild.
    friend bool operator==(const Knife&, const Knife&) = default;
};

// One gallery photo of an item, filled by the vault repository.
struct KnifePhoto {
    QString id;
    // The image address kept in the row's storage_path (the bucket's public address).
    QString storagePath;

    // "id" and "storage_path" must be text; "is_hero" (boolean or null) and "sort_order" (number or
    // null) only order the list but must have those types. Throws JsonFormatError.
    [[nodiscard]] static KnifePhoto fromJson(const Json& row);

    friend bool operator==(const KnifePhoto&, const KnifePhoto&) = default;
};

// A stored text array (or a plain text) as one text joined by ", "; none when nothing is left.
[[nodiscard]] std::optional<QString> coerceTextArray(const Json& value);
// The reverse for the write map: split at ",", trimmed, empty pieces dropped; null when none remain.
[[nodiscard]] Json toTextArray(const std::optional<QString>& text);

} // namespace dadav
