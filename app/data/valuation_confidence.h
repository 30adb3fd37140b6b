// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace dadav {

enum class ConfidenceLevel { High, Medium, Low };
enum class PriceSource { Exact, Comparable, Ai };

struct ConfidenceResult {
    double score = 0.0; // 0..1, whole percent
    ConfidenceLevel level = ConfidenceLevel::Low;
    QString levelLabel;
    QString reasons;

    // "75%".
    [[nodiscard]] QString percent() const;
};

// How far a valuation can be trusted, from its sold comparables, the kind of match and, when the
// item was identified from a picture or text, how sure that identification was.
[[nodiscard]] ConfidenceResult scoreConfidence(std::optional<int> sampleCount, PriceSource source,
                                               std::optional<double> parseConfidence = std::nullopt);

} // namespace dadav
