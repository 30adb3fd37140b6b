// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QHashFunctions>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace dadav {

inline constexpr int kTierMaxRows = 12;
inline constexpr int kTierMaxItems = 300;
inline constexpr int kTierLabelLength = 24;
inline constexpr int kTierItemIdLength = 100;
inline constexpr int kTierItemNameLength = 60;
inline constexpr int kTierLogoLength = 1000;
inline constexpr int kTierTitleLength = 80;

// The colours a row without a usable colour gets, and a new row, by position modulo six.
[[nodiscard]] const std::vector<QString>& tierRowPalette();

// One row of a board: its label and colour ("#" and 3 or 6 hexadecimal digits).
struct TierDef {
    QString label;
    QString color;

    [[nodiscard]] Json toJson() const;
    friend bool operator==(const TierDef&, const TierDef&) = default;
};

// One piece of a board; no row (`tier` none) is the tray.
struct TierItem {
    QString id;
    QString knifeId;
    QString imageUrl;
    QString name;
    std::optional<int> tier;
    int order = 0;

    [[nodiscard]] TierItem placed(std::optional<int> newTier, int newOrder) const;
    [[nodiscard]] TierItem copyWith(std::optional<QString> newImageUrl,
                                    std::optional<QString> newName = {}) const;
    // The keys id, knifeId, imageUrl, name, tier (a number or null) and order, in that order.
    [[nodiscard]] Json toJson() const;
    friend bool operator==(const TierItem&, const TierItem&) = default;
};

[[nodiscard]] size_t qHash(const TierItem& item, size_t seed = 0);

// The board's look; each field may be unset.
struct TierListConfig {
    std::optional<QString> logoUrl;
    std::optional<bool> showNames;
    std::optional<QString> boardStyle;

    // Unset counts as classic.
    [[nodiscard]] bool classic() const { return boardStyle != QStringLiteral("broadcast"); }
    // An omitted logo keeps the old one, a given none removes it; none for the other two keeps them.
    [[nodiscard]] TierListConfig copyWith(std::optional<std::optional<QString>> newLogoUrl,
                                          std::optional<bool> newShowNames = {},
                                          std::optional<QString> newBoardStyle = {}) const;
    // Only the set keys, in the order logoUrl, showNames, boardStyle.
    [[nodiscard]] Json toJson() const;
    friend bool operator==(const TierListConfig&, const TierListConfig&) = default;
};

// What TierListRow::copyWith replaces; the board's id and tokens never change.
struct TierListRowChange {
    std::optional<QString> title;
    std::optional<std::vector<TierDef>> tiers;
    std::optional<std::vector<TierItem>> items;
    std::optional<TierListConfig> config;
    std::optional<QString> updatedAt;
};

// One board, one row of "live_tier_lists". `updatedAt` is its version.
struct TierListRow {
    QString id;
    QString title;
    std::vector<TierDef> tiers;
    std::vector<TierItem> items;
    TierListConfig config;
    QString shareToken;
    QString viewToken;
    QString updatedAt;

    [[nodiscard]] TierListRow copyWith(TierListRowChange change) const;
    friend bool operator==(const TierListRow&, const TierListRow&) = default;
};

struct TierPreset {
    QString name;
    std::vector<TierDef> tiers;
};

// "classic" and "power", in that order.
[[nodiscard]] const std::map<QString, TierPreset>& tierPresets();
// The preset of that key, or none.
[[nodiscard]] const TierPreset* tierPreset(const QString& key);

// At most `n` code points of `text` (a surrogate pair counts once); nothing is trimmed.
[[nodiscard]] QString clip(const QString& text, int n);

// The sanitizers never fail: what is invalid is dropped or replaced.
[[nodiscard]] std::vector<TierDef> sanitizeTiers(const Json& value);
[[nodiscard]] std::vector<TierItem> sanitizeItems(const Json& value, int rowCount);
[[nodiscard]] TierListConfig sanitizeTierListConfig(const Json& value);
// Throws JsonFormatError when `id` or `share_token` is not text.
[[nodiscard]] TierListRow normalizeTierList(const Json& row);

// Whether `candidate` is a valid board version later than `current` (an invalid current counts as
// the oldest). The fraction keeps all nine digits, so nanosecond versions compare exactly.
[[nodiscard]] bool isNewerTierVersion(const QString& current, const QString& candidate);
// Whether `version` is a valid board version at all.
[[nodiscard]] bool isValidTierVersion(const QString& version);

// Eight lower-case hexadecimal digits from the system's secure random source.
[[nodiscard]] QString newTierItemId();

[[nodiscard]] Json tiersToJson(const std::vector<TierDef>& tiers);
[[nodiscard]] Json itemsToJson(const std::vector<TierItem>& items);

} // namespace dadav
