// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"
#include "features/leaderboard/leaderboard_records.h"

#include <QCoroTask>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class BackendClient;

// How the app presents one board; the server computes its ranks and metrics.
struct LeaderboardBoard {
    const char* key;
    const char* title;
    const char* metricLabel;
    // The board never shows its value, only a percentile tier.
    bool showsTier;
};

// The nine boards in the order of their chips.
inline constexpr std::array<LeaderboardBoard, 9> kLeaderboardBoards{{
    {"score", "Collection Score", "Score", false},
    {"hottest", "Hottest", "This month", false},
    {"fastest", "Fastest growing", "Growth", false},
    {"streak", "Streak", "Streak", false},
    {"mover", "Biggest mover", "Tier", true},
    {"wins", "Face-Offs won", "Won", false},
    {"value", "Top value", "Value", false},
    {"brands", "Most brands", "Brands", false},
    {"avgprice", "Priciest avg", "Avg $/knife", false},
}};

// The scopes a board is asked for.
namespace leaderboard {
inline const QString kGlobal = QStringLiteral("global");
inline const QString kFriends = QStringLiteral("friends");
} // namespace leaderboard

// Rows a board is asked for.
inline constexpr int kLeaderboardRows = 50;

// The board with `key`; the "score" board for a key the table lacks.
[[nodiscard]] const LeaderboardBoard& boardDef(const QString& key);

// A board's value as its rows show it, rounded to whole numbers with halves away from zero:
// "hottest" "+7"; "fastest" (a fraction) "+24%"; "streak" "3 wks"; "value" and "avgprice" "$12,346";
// any other key the plain number ("1234").
[[nodiscard]] QString formatMetric(const QString& key, double metric);

// The percentile tier of a place: "Top 1%", "Top 5%", "Top 10%", "Top 25%", else "Ranked" (also
// without a total above 0).
[[nodiscard]] QString leaderboardTierLabel(std::int64_t rank, std::optional<std::int64_t> total);

// The boards and the member's own standing, through the backend's procedures. Holds no state and
// catches nothing: a failed procedure fails the provider.
class LeaderboardRepository final {
public:
    explicit LeaderboardRepository(std::shared_ptr<BackendClient> backend);

    // Up to kLeaderboardRows rows of `boardKey` in `scope` ("global" or "friends"), best first.
    [[nodiscard]] QCoro::Task<std::vector<LeaderboardEntry>> board(QString boardKey, QString scope);
    // The member's place on the board over everyone; none while they have no place.
    [[nodiscard]] QCoro::Task<std::optional<LeaderboardStanding>> standing(QString boardKey);

private:
    std::shared_ptr<BackendClient> m_backend;
};

// Which board in which scope.
struct LeaderboardKey {
    QString board = QStringLiteral("score");
    QString scope = leaderboard::kGlobal;

    friend bool operator==(const LeaderboardKey&, const LeaderboardKey&) = default;
};
[[nodiscard]] size_t qHash(const LeaderboardKey& key, size_t seed = 0);

extern const Provider<std::shared_ptr<LeaderboardRepository>> leaderboardRepositoryProvider;
// Each board and scope kept while the app runs; read again for another member.
extern const FutureProviderFamily<std::vector<LeaderboardEntry>, LeaderboardKey> leaderboardProvider;
// Keyed by the board alone: the standing does not depend on the scope.
extern const FutureProviderFamily<std::optional<LeaderboardStanding>, QString> leaderboardStandingProvider;

} // namespace dadav
