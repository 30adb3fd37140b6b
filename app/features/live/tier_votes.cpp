// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/live/tier_votes.h"

#include "features/live/tier_json.h"

#include <nlohmann/json.hpp>

#include <QHash>

#include <algorithm>
#include <numeric>

namespace dadav {

using namespace tier_json;

namespace {

// Turns a JSON reply about room votes into one aggregate per piece, and computes winners and whole
// percentages from raw counts. tierVotingState first lays out zeroed aggregates in board order,
// fills in live tallies, derives totals and winners, and finally lets reveals replace whole
// aggregates. Counts from outside are brought into 0 to kTierVoteCap before they are used, so
// negative or huge numbers cannot upset sums or comparisons. Malformed parts of a reply are
// skipped or read as 0; only a missing or non-boolean `enabled` refuses the reply. The functions
// keep no state between calls.
int boundedCount(qint64 n) {
    return static_cast<int>(std::clamp<qint64>(n, 0, kTierVoteCap));
}

// Unsigned is tested first because nlohmann also reports unsigned numbers as integers, and one
// above INT64_MAX would not fit the signed read; it is held at INT64_MAX instead. Numbers parsed
// as floating point give none, even 1.0.
std::optional<qint64> wholeOf(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<qint64>(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

// Not a whole number: 0.
int boundedJson(const Json& value) {
    const std::optional<qint64> n = wholeOf(value);
    return n ? boundedCount(*n) : 0;
}

// Caps the rows of live counts and is the fixed length of revealed counts.
constexpr int kRevealRows = 12;

} // namespace

bool TierVotingState::hasReveals() const {
    return std::any_of(aggregates.begin(), aggregates.end(), [](const auto& a) { return a.second.revealed; });
}

// The pointer leads into `aggregates` and holds only while that vector is unchanged. Null for an
// id that is not on the board.
const TierVoteAggregate* TierVotingState::aggregate(const QString& itemId) const {
    for (const auto& [id, aggregate] : aggregates) {
        if (id == itemId)
            return &aggregate;
    }
    return nullptr;
}

std::optional<TierVotingState> tierVotingState(const Json& reply, const QStringList& itemIds, int rowCount) {
    if (!reply.is_object() || !memberOf(reply, "enabled").is_boolean())
        return std::nullopt;
    // 14 rows become 12 and a negative count becomes 0, which leaves the live counts empty.
    const int rows = std::clamp(rowCount, 0, kRevealRows);
    TierVotingState state;
    state.enabled = memberOf(reply, "enabled").get<bool>();
    // Maps a piece id to its index in `aggregates`. An index stays right when the vector grows,
    // where a pointer would not. Repeated ids are skipped, so each id has one aggregate.
    QHash<QString, std::size_t> slot;
    for (const QString& id : itemIds) {
        if (slot.contains(id))
            continue;
        slot.insert(id, state.aggregates.size());
        state.aggregates.emplace_back(id,
                                      TierVoteAggregate{std::vector<int>(static_cast<std::size_t>(rows), 0)});
    }
    const Json& tallies = memberOf(reply, "tallies");
    if (tallies.is_array()) {
        for (const Json& entry : tallies) {
            const std::optional<QString> id = textOf(memberOf(entry, "itemId"));
            const auto at = id ? slot.constFind(*id) : slot.constEnd();
            const std::optional<qint64> tier = wholeOf(memberOf(entry, "tier"));
            // Guards the index below: the piece must be known and the row within the clamped
            // count.
            if (at == slot.constEnd() || !tier || *tier < 0 || *tier >= rows)
                continue;
            // Assigned, not added: of two tallies for the same piece and row, the later one
            // counts.
            state.aggregates[*at].second.counts[static_cast<std::size_t>(*tier)] =
                boundedJson(memberOf(entry, "votes"));
        }
    }
    // Done once all tallies are in, since a later entry may replace an earlier one. The total is
    // not capped itself, but 12 rows of 100000 make 1200000, which fits an int.
    for (auto& [id, aggregate] : state.aggregates) {
        aggregate.total = std::accumulate(aggregate.counts.begin(), aggregate.counts.end(), 0);
        aggregate.winners = plurality(std::vector<qint64>(aggregate.counts.begin(), aggregate.counts.end()));
    }
    // Must follow the live pass, which would otherwise write over the frozen numbers. A revealed
    // total and its winners come from the reply and are not recomputed from the counts.
    const Json& reveals = memberOf(reply, "reveals");
    if (reveals.is_array()) {
        for (const Json& entry : reveals) {
            const std::optional<QString> id = textOf(memberOf(entry, "itemId"));
            const auto at = id ? slot.constFind(*id) : slot.constEnd();
            if (!entry.is_object() || at == slot.constEnd())
                continue;
            TierVoteAggregate revealed;
            revealed.revealed = true;
            const Json& counts = memberOf(entry, "counts");
            // The counts are an object keyed by row number as text, "0" to "11". All 12 places are
            // filled whatever the board's row count, with 0 for an absent key.
            for (int j = 0; j < kRevealRows; ++j) {
                const Json* value = nullptr;
                if (counts.is_object()) {
                    const auto byText = counts.find(std::to_string(j));
                    if (byText != counts.end())
                        value = &*byText;
                }
                revealed.counts.push_back(value ? boundedJson(*value) : 0);
            }
            revealed.total = boundedJson(memberOf(entry, "total"));
            const Json& winners = memberOf(entry, "winnerTiers");
            if (winners.is_array()) {
                for (const Json& w : winners) {
                    const std::optional<qint64> row = wholeOf(w);
                    // Keeps the reply's order and drops repeats and rows outside 0 to 11, so 2, 1,
                    // 2, 15 gives 2, 1.
                    if (row && *row >= 0 && *row < kRevealRows &&
                        std::find(revealed.winners.begin(), revealed.winners.end(), *row) ==
                            revealed.winners.end())
                        revealed.winners.push_back(static_cast<int>(*row));
                }
            }
            state.aggregates[*at].second = std::move(revealed);
        }
    }
    state.activeItemId = textOf(memberOf(reply, "activeItemId"));
    const Json& health = memberOf(reply, "health");
    state.acceptedWrites10s = boundedJson(memberOf(health, "acceptedWrites10s"));
    state.newVoters10s = boundedJson(memberOf(health, "newVoters10s"));
    return state;
}

// Compares bounded counts, so values above the cap tie with each other. A top of 0 returns early,
// as otherwise every row would win with no votes.
std::vector<int> plurality(const std::vector<qint64>& counts) {
    int top = 0;
    for (const qint64 c : counts)
        top = std::max(top, boundedCount(c));
    std::vector<int> winners;
    if (top == 0)
        return winners;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (boundedCount(counts[i]) == top)
            winners.push_back(static_cast<int>(i));
    }
    return winners;
}

// Rounds each share down, then hands the missing points to the largest remainders. For 2 and 1
// votes the shares 66.67 and 33.33 become 66 and 33, and the missing point makes the first 67.
std::vector<int> percentagesTo100(const std::vector<qint64>& counts) {
    std::vector<int> bounded;
    bounded.reserve(counts.size());
    for (const qint64 c : counts)
        bounded.push_back(boundedCount(c));
    // The 64-bit start value makes the whole sum 64-bit, as the number of rows is not limited
    // here.
    const qint64 total = std::accumulate(bounded.begin(), bounded.end(), qint64{0});
    std::vector<int> result(counts.size(), 0);
    // Leaves all zeros and avoids dividing by zero below.
    if (total == 0)
        return result;
    std::vector<double> remainder(counts.size());
    int missing = 100;
    for (std::size_t i = 0; i < bounded.size(); ++i) {
        const double exact = static_cast<double>(bounded[i]) * 100.0 / static_cast<double>(total);
        result[i] = static_cast<int>(exact);
        remainder[i] = exact - result[i];
        missing -= result[i];
    }
    std::vector<std::size_t> ranking(counts.size());
    std::iota(ranking.begin(), ranking.end(), std::size_t{0});
    // Stable, so equal remainders favour the earlier row and the result does not vary between
    // runs.
    std::stable_sort(ranking.begin(), ranking.end(),
                     [&](std::size_t a, std::size_t b) { return remainder[a] > remainder[b]; });
    for (int k = 0; k < missing && k < static_cast<int>(ranking.size()); ++k)
        result[ranking[static_cast<std::size_t>(k)]] += 1;
    return result;
}

} // namespace dadav
