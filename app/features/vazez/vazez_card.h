// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/valuation_confidence.h"
#include "features/vazez/vazez_records.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace dadav {

namespace vazez_card_text {
inline const QString kCached = QStringLiteral("CACHED");
inline const QString kMarketSold = QStringLiteral("MARKET \u00B7 SOLD");
inline const QString kAsking = QStringLiteral("ASKING \u00B7 ACTIVE EBAY LISTINGS");
inline const QString kRetail = QStringLiteral("RETAIL \u00B7 NEW");
inline const QString kNoData = QStringLiteral("No data");
inline const QString kMemberEbay = QStringLiteral("Sold prices from your eBay session via Vazez.");
inline const QString kExtensionHint = QStringLiteral(
    "Sold prices come from eBay through the Vazez browser extension. Install Vazez on your computer and "
    "sign in to eBay in that browser; sold listings appear in your Vazez price checks when enough are "
    "available.");
inline const QString kOpenInMarket = QStringLiteral("Open in Market");
inline const QString kListing = QStringLiteral("Listing");
inline const QString kCorrect = QStringLiteral("Correct identification");
inline const QString kCheckAnother = QStringLiteral("Check another");
inline const QString kFabTooltip = QStringLiteral("Vazez \u2014 instant price check");
inline const QString kSheetCaption = QStringLiteral("VAZEZ");
inline const QString kSheetEntry = QStringLiteral("Scan a screenshot or photo");
inline const QString kSheetSubtitle = QStringLiteral("Instant AI price check");
} // namespace vazez_card_text

// The state colours the card uses, 0xAARRGGBB.
namespace vazez_colour {
inline constexpr std::uint32_t kCyan = 0xFF00E5FF;
inline constexpr std::uint32_t kGreen = 0xFF49E5A6;
inline constexpr std::uint32_t kAmber = 0xFFFFAB00;
inline constexpr std::uint32_t kRed = 0xFFFF5252;
inline constexpr std::uint32_t kGrey = 0xFF8A909C;
} // namespace vazez_colour

// Whole US dollars, halves away from zero, with thousands separators and no decimals: "$1,235".
[[nodiscard]] QString vazezMoney(double amount);
// A band as one text: "low–high" for a range, else the median; empty without a median.
[[nodiscard]] QString vazezBandText(const std::optional<PriceBand>& band);

// One price column of the card.
struct VazezPriceColumn {
    QString label;
    std::uint32_t colour = vazez_colour::kCyan;
    // The median's money, or "—".
    QString value;
    bool hasValue = false;
    // Under the value: the range, the comparables count, nothing, or "No data".
    QString detail;
};

[[nodiscard]] VazezPriceColumn vazezPriceColumn(const QString& label, const std::optional<PriceBand>& band,
                                                std::uint32_t colour);

// What the result card shows for one quote.
struct VazezCardModel {
    QString header;
    bool cached = false;
    bool named = false;
    bool hasMarket = false;
    bool hasAsking = false;
    bool hasRetail = false;
    std::vector<VazezPriceColumn> columns;
    std::optional<ConfidenceResult> confidence;
    std::uint32_t confidenceColour = vazez_colour::kGrey;
    bool memberEbayLine = false;
    std::optional<QString> message;
    bool extensionHint = false;
    std::optional<QString> estimateNote;
    std::optional<QString> watchersLine;
    std::optional<QString> storeUrl;
    // The name the correct-identification dialog starts from.
    QString correctionName;
};

[[nodiscard]] VazezCardModel vazezCardModel(const VazezQuote& quote,
                                            const std::optional<VazezIdentity>& identity,
                                            const QString& queryText);

// The market model page of a named quote: "/market/brands/<brand>/<model>", both encoded.
[[nodiscard]] QString vazezMarketLocation(const QString& brand, const QString& model);

} // namespace dadav
