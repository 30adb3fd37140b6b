// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/valuation_confidence.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace dadav {

namespace {

double sampleFactor(int n) {
    if (n <= 0)
        return 0.45;
    if (n <= 2)
        return 0.62;
    if (n <= 4)
        return 0.80;
    if (n <= 7)
        return 0.88;
    if (n <= 11)
        return 0.95;
    return 1.0;
}

double sourceFactor(PriceSource source) {
    switch (source) {
    case PriceSource::Exact:
        return 1.0;
    case PriceSource::Comparable:
        return 0.82;
    case PriceSource::Ai:
        return 0.62;
    }
    return 0.62;
}

QString sourceReason(PriceSource source) {
    switch (source) {
    case PriceSource::Exact:
        return QStringLiteral("exact match");
    case PriceSource::Comparable:
        return QStringLiteral("similar models");
    case PriceSource::Ai:
        return QStringLiteral("AI estimate");
    }
    return QStringLiteral("AI estimate");
}

} // namespace

QString ConfidenceResult::percent() const {
    return QString::number(std::llround(score * 100.0)) + u'%';
}

ConfidenceResult scoreConfidence(std::optional<int> sampleCount, PriceSource source,
                                 std::optional<double> parseConfidence) {
    const int n = std::max(0, sampleCount.value_or(0));
    const double p =
        parseConfidence && std::isfinite(*parseConfidence) ? std::clamp(*parseConfidence, 0.0, 1.0) : 1.0;
    double raw = 0.85 * p * sampleFactor(n) * sourceFactor(source);
    raw = std::isnan(raw) ? 0.05 : std::clamp(raw, 0.05, 0.99);

    ConfidenceResult result;
    // The level follows the unrounded score: 0.748 is still medium though it is stored as 0.75.
    if (raw >= 0.75) {
        result.level = ConfidenceLevel::High;
        result.levelLabel = QStringLiteral("High");
    } else if (raw >= 0.5) {
        result.level = ConfidenceLevel::Medium;
        result.levelLabel = QStringLiteral("Medium");
    } else {
        result.level = ConfidenceLevel::Low;
        result.levelLabel = QStringLiteral("Low");
    }
    QStringList reasons;
    if (n == 0)
        reasons.append(QStringLiteral("no sold comps"));
    else
        reasons.append(QString::number(n) + QStringLiteral(" sold comp") +
                       (n == 1 ? QString() : QStringLiteral("s")));
    reasons.append(sourceReason(source));
    if (p < 0.7)
        reasons.append(QStringLiteral("uncertain ID"));
    result.reasons = reasons.join(QStringLiteral(" \u00B7 "));
    result.score = std::round(raw * 100.0) / 100.0;
    return result;
}

} // namespace dadav
