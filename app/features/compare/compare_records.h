// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/time/timestamp.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace dadav {

// One row of `vault_comparisons`, kept as it came; every field is read through its getter.
class Comparison final {
public:
    // `row` must be an object with a text "id"; anything else throws JsonFormatError.
    explicit Comparison(Json row);

    [[nodiscard]] QString id() const;
    // "pending" when the column is missing or null.
    [[nodiscard]] QString status() const;
    [[nodiscard]] QString initiatorId() const;
    [[nodiscard]] QString partnerId() const;
    // Read leniently; none when missing or unreadable.
    [[nodiscard]] std::optional<Timestamp> expiresAt() const;

    [[nodiscard]] bool expired(Timestamp now) const;
    [[nodiscard]] bool isPending() const { return status() == QStringLiteral("pending"); }
    [[nodiscard]] bool isActive(Timestamp now) const;
    [[nodiscard]] bool viewerIsInitiator(const QString& memberId) const { return initiatorId() == memberId; }

    [[nodiscard]] const Json& row() const { return m_row; }

private:
    Json m_row;
};

// The AI verdict of one comparison: a `comparison_assessments` row or the web API's "assessment".
// A present value of the wrong kind throws from its getter instead of reading as the default.
class ComparisonAssessment final {
public:
    // `value` must be an object; anything else throws JsonFormatError.
    explicit ComparisonAssessment(Json value);

    // None is a tie.
    [[nodiscard]] std::optional<QString> winnerId() const;
    // "tied" when missing or null.
    [[nodiscard]] QString margin() const;
    [[nodiscard]] QString verdict() const;
    [[nodiscard]] Json initiatorScores() const;
    [[nodiscard]] Json partnerScores() const;
    [[nodiscard]] double initiatorOverall() const;
    [[nodiscard]] double partnerOverall() const;
    [[nodiscard]] std::optional<QString> recForInitiator() const;
    [[nodiscard]] std::optional<QString> recForPartner() const;

private:
    Json m_value;
};

// One row of `shared_knives_v`: an item of either member as the comparison may show it.
class SharedKnife final {
public:
    // `row` must be an object with a text "user_id"; anything else throws JsonFormatError.
    explicit SharedKnife(Json row);

    [[nodiscard]] QString userId() const;
    [[nodiscard]] std::optional<double> currentValue() const;
    [[nodiscard]] const Json& row() const { return m_row; }

private:
    Json m_row;
};

// One of the visibility flags a member sets for comparisons.
struct ComparisonPrefField {
    QString key;
    QString label;
    bool defaultOn = false;
};

// The fourteen flags in display order.
[[nodiscard]] const std::vector<ComparisonPrefField>& comparisonPrefFields();

using ComparisonPrefs = std::map<QString, bool>;

// Every flag at its default: eight on, six off.
[[nodiscard]] ComparisonPrefs defaultComparisonPrefs();
// The stored row (an object, or null when the member has none) over the defaults: a column that is
// not a boolean keeps its flag's default.
[[nodiscard]] ComparisonPrefs comparisonPrefsFrom(const Json& row);
// How many flags of `values` are on, a missing key counting as its default.
[[nodiscard]] int visibleComparisonFields(const ComparisonPrefs& values);

// The two columns of the active comparison: how many items each side has and what they are worth.
struct ComparisonSide {
    int pieces = 0;
    double value = 0;
};
struct ComparisonSides {
    ComparisonSide viewer;
    ComparisonSide partner;
};
// Rows of anybody but the two members are ignored; a missing value counts as 0.
[[nodiscard]] ComparisonSides comparisonSides(const std::vector<SharedKnife>& items, const QString& viewerId,
                                              const QString& partnerId);

} // namespace dadav
