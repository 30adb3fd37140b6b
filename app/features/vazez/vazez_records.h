// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace dadav {

// One price band of an answer. A band without a median counts as one without data everywhere.
struct PriceBand {
    std::optional<double> median;
    std::optional<double> low;
    std::optional<double> high;
    int n = 0;

    [[nodiscard]] bool isRange() const { return low && high && *low != *high; }
    [[nodiscard]] bool hasData() const { return median.has_value(); }

    // None for a value that is not an object; inside, any value of another type counts as absent.
    [[nodiscard]] static std::optional<PriceBand> fromJson(const Json& value);
    friend bool operator==(const PriceBand&, const PriceBand&) = default;
};

// True when `band` is present and has a median.
[[nodiscard]] bool hasBandData(const std::optional<PriceBand>& band);

// The answer of a price request, read leniently: a value of the wrong type counts as absent.
struct VazezQuote {
    std::optional<QString> brand;
    std::optional<QString> model;
    std::optional<double> confidence;
    std::optional<PriceBand> market;
    std::optional<PriceBand> retail;
    std::optional<PriceBand> asking;
    bool estimate = false;
    std::optional<QString> estimateBasis;
    std::optional<int> watchers;
    std::optional<QString> storeUrl;
    QString source = QStringLiteral("live");
    std::optional<QString> marketSource;
    std::optional<QString> message;

    [[nodiscard]] QString title() const;
    [[nodiscard]] bool fromCache() const { return source == QStringLiteral("cache"); }
    [[nodiscard]] bool soldFromMemberEbay() const { return marketSource == QStringLiteral("member_ebay"); }

    // Never throws; an answer whose "error" is "service_unavailable" gives the unavailable quote.
    [[nodiscard]] static VazezQuote fromJson(const Json& answer);
};

// The answer of an identify request.
struct VazezIdentity {
    bool identified = false;
    std::optional<QString> brand;
    std::optional<QString> model;
    std::optional<QString> reason;
    bool isEdc = false;
    std::optional<QString> candidate;
    bool refunded = true;

    [[nodiscard]] QString title() const;
    // The candidate; else the name inside "Possible …, but the exact model could not be verified.";
    // else empty.
    [[nodiscard]] QString suggestedTitle() const;

    // Strict: a value of another type than expected throws JsonFormatError.
    [[nodiscard]] static VazezIdentity fromJson(const Json& answer);
};

// What a shared link leads to; at least one of the two is non-empty.
struct VazezResolved {
    std::optional<QString> title;
    std::optional<QString> imageUrl;

    // None unless "ok" is exactly true and one of the values is non-empty; a mistyped value throws.
    [[nodiscard]] static std::optional<VazezResolved> fromJson(const Json& answer);
};

// Brand and model with absent or blank parts dropped, joined by one space.
[[nodiscard]] QString vazezTitle(const std::optional<QString>& brand, const std::optional<QString>& model);

// "data:image/jpeg;base64," and the bytes in standard, padded Base64.
[[nodiscard]] QString vazezFrameDataUrl(const QByteArray& jpeg);

// The hint as sent: trimmed, cut to 160 UTF-16 units; none when blank.
[[nodiscard]] std::optional<QString> vazezHint(const std::optional<QString>& hint);

inline constexpr int kVazezHintLimit = 160;

} // namespace dadav
