// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/market/market_records.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace dadav {

// The colours that tell a state on the market screens, as 0xAARRGGBB (the core has no QColor).
namespace market_colour {
inline constexpr std::uint32_t kCyan = 0xFF00E5FF;
inline constexpr std::uint32_t kGreen = 0xFF49E5A6;
inline constexpr std::uint32_t kAmber = 0xFFFFAB00;
inline constexpr std::uint32_t kRed = 0xFFFF5252;
inline constexpr std::uint32_t kViolet = 0xFF8B7BFF;
inline constexpr std::uint32_t kGrey = 0xFF8A909C;
inline constexpr std::uint32_t kLightGrey = 0xFFC9CED8;
} // namespace market_colour

inline const QString kSteady = QStringLiteral("Steady");
inline const QString kModerate = QStringLiteral("Moderate");
inline const QString kVolatile = QStringLiteral("Volatile");
inline const QString kUnrated = QStringLiteral("Unrated");

// A market amount: "$" and whole dollars (halves away from zero), no separators; "—" when missing.
[[nodiscard]] QString marketMoney(std::optional<double> amount);
// The amount rounded to whole dollars, halves away from zero, as digits only.
[[nodiscard]] QString wholeDollars(double amount);

// "Steady" below a coefficient of variation of 0.18, "Volatile" from 0.35, "Moderate" between;
// "Unrated" without a positive median or without a standard deviation.
[[nodiscard]] QString steadinessLabel(std::optional<double> median, std::optional<double> stddev);
// Steady 0, Moderate 1, Volatile 2, anything else 3: the steadiness sort's ranks.
[[nodiscard]] int steadinessRank(const QString& label);
// Green, amber, red, and grey for "Unrated" or any other text.
[[nodiscard]] std::uint32_t steadinessColour(const QString& label);
// The standard deviation over a positive median; none otherwise.
[[nodiscard]] std::optional<double> coeffVar(std::optional<double> median, std::optional<double> stddev);

// The one-sentence verdict between two models, `a` first. Exact comparisons, no tolerance.
[[nodiscard]] QString compareVerdict(const ModelValue& a, const ModelValue& b);

// The brand list as the controls leave it: rows whose brand holds the trimmed, lower-cased query
// and whose steadiness is in `filter` (an empty set keeps every class, "Unrated" included), sorted
// by `sort`, reversed when not ascending, except that rows without a median stay last by median.
[[nodiscard]] std::vector<BrandValue> applyBrandControls(const std::vector<BrandValue>& rows, bool ascending,
                                                         const QString& query, BrandSort sort,
                                                         const QSet<QString>& filter);
// The same for models: the query matches brand and model together; no filter.
[[nodiscard]] std::vector<ModelValue> applyModelControls(const std::vector<ModelValue>& rows, bool ascending,
                                                         const QString& query, ModelSort sort);

// The finder's retention badge: a label and its colour, none without a retention.
struct RetentionBadge {
    std::uint32_t colour = 0;
    QString label;
    friend bool operator==(const RetentionBadge&, const RetentionBadge&) = default;
};
[[nodiscard]] std::optional<RetentionBadge> retentionChip(std::optional<double> retention);

// A drop's kind colour: amber for "restock", green for "price_drop", cyan for anything else.
[[nodiscard]] std::uint32_t dropKindColour(const QString& kind);

// Where the model value's range bar draws, for a bar `width` wide; none when the lowest or highest
// price is missing or the highest is not above the lowest.
struct RangeBarGeometry {
    double bandX = 0;
    double bandWidth = 0;
    // The median marker's left edge (10 wide), held in [0, width - 10]; none without a median.
    std::optional<double> markerX;
    QString lowText;  // "$" and the lowest price
    QString midText;  // "IQR $" Q1 (or the lowest) "–$" Q3 (or the highest)
    QString highText; // "$" and the highest price
    friend bool operator==(const RangeBarGeometry&, const RangeBarGeometry&) = default;
};
[[nodiscard]] std::optional<RangeBarGeometry>
rangeBarGeometry(std::optional<double> low, std::optional<double> high, std::optional<double> q1,
                 std::optional<double> q3, std::optional<double> median, double width);

// "$" p25 " – $" p75 when both quartiles are there, else "—".
[[nodiscard]] QString typicalRangeText(std::optional<double> p25, std::optional<double> p75);

// The snack bar after a watch was added: "Watching — 6 credits · 3×/day for 14 days.", with the
// chosen checks per day when the reply has none.
[[nodiscard]] QString watchAddedText(const Json& reply, int chosenChecksPerDay);

} // namespace dadav
