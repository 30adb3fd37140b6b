// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace dadav {

inline constexpr int kTierVoteCap = 100000;
inline const QString kTierVoteStale = QStringLiteral("That piece changed before the reveal. Try again.");

// A reveal refused because the piece changed meanwhile.
class TierVoteException final : public std::runtime_error {
public:
    TierVoteException()
        : std::runtime_error(kTierVoteStale.toStdString()) {}
};

// The votes of one piece: counts by row, their total, the winning rows, and whether the numbers are
// the operator's frozen reveal.
struct TierVoteAggregate {
    std::vector<int> counts; // by row number
    int total = 0;
    bool revealed = false;
    std::vector<int> winners;
    friend bool operator==(const TierVoteAggregate&, const TierVoteAggregate&) = default;
};

// One snapshot of room voting on a board; one aggregate per piece of the board, in board order.
struct TierVotingState {
    bool enabled = false;
    std::optional<QString> activeItemId;
    std::vector<std::pair<QString, TierVoteAggregate>> aggregates;
    int acceptedWrites10s = 0;
    int newVoters10s = 0;

    [[nodiscard]] bool hasReveals() const;
    [[nodiscard]] const TierVoteAggregate* aggregate(const QString& itemId) const;
};

// The state of a `get_tier_vote_tallies` reply read against the board's piece ids and row count;
// none when the reply is not an object with a truth value `enabled`. Never fails.
[[nodiscard]] std::optional<TierVotingState> tierVotingState(const Json& reply, const QStringList& itemIds,
                                                             int rowCount);
// The rows with the most votes, ascending; empty when nobody voted.
[[nodiscard]] std::vector<int> plurality(const std::vector<qint64>& counts);
// Whole percentages that add up to exactly 100 (largest remainder), all 0 without votes.
[[nodiscard]] std::vector<int> percentagesTo100(const std::vector<qint64>& counts);

} // namespace dadav
