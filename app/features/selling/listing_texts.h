// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Paste-ready listing texts for outside marketplaces and the case note, and the item patch that
// puts an item on The Case or takes it off. Pure: no input or output of their own.

#include "core/json/json.h"
#include "data/knife.h"

#include <QString>

#include <optional>

namespace dadav {

// What the seller typed in the cross-post sheet. Texts are trimmed by the templates.
struct ListingOptions {
    std::optional<double> price; // none: the field was empty or not a number
    QString currency = QStringLiteral("USD");
    bool trades = false;
    QString shipping;
    QString payment;
    QString notes;
};

struct GeneratedListing {
    QString title;
    QString body;
    friend bool operator==(const GeneratedListing&, const GeneratedListing&) = default;
};

// The five values of a listing on The Case; a none for-sale time means not listed.
struct CaseListingValues {
    std::optional<QString> askCurrency;
    std::optional<QString> askKind; // "sell", "trade" or "both"
    std::optional<QString> askNote;
    std::optional<double> askPrice;
    std::optional<QString> forSaleAt; // ISO-8601 UTC
    friend bool operator==(const CaseListingValues&, const CaseListingValues&) = default;

    // The item's own listing columns.
    [[nodiscard]] static CaseListingValues of(const Knife& knife);
};

// The longest case paragraph and public listing note.
inline constexpr int kCaseTextLimit = 280;

// The first `limit` UTF-16 units of `text`, one fewer when the cut would split a surrogate pair.
[[nodiscard]] QString cutAtCodePoint(const QString& text, int limit);

// The title and body for one venue: "bladeforums", "reddit_knife_swap", "whatnot", "facebook",
// "case"; any other key takes the plain template. Never fails.
[[nodiscard]] GeneratedListing buildListing(const Knife& knife, const QString& platform,
                                            const ListingOptions& options);

// Exactly "for_sale_at", "ask_price", "ask_currency", "ask_kind" and "ask_note"; a none writes
// JSON null, which clears the column.
[[nodiscard]] Json caseListingPatch(const CaseListingValues& values);

} // namespace dadav
