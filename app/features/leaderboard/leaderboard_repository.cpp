// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/leaderboard/leaderboard_repository.h"

#include "core/backend/backend_client.h"
#include "core/backend/member_read.h"
#include "core/backend/session_providers.h"

#include <QHashFunctions>
#include <QLocale>

#include <cmath>
#include <limits>
#include <utility>

namespace dadav {

namespace {

// Asks the backend's procedures for board rows and the member's standing, and turns metrics and
// places into short display texts. A provider goes through memberRead to a repository method,
// which picks the procedure and parameters from the board key, awaits the reply, checks that it is
// a list and builds records from it. The "score" board has procedures of its own; any other key is
// sent along as p_category. The text functions need no backend and depend on their arguments
// alone.
const QString kScoreBoard = QStringLiteral("score");

// Halves away from zero, held within what a whole number can show.
qint64 roundedMetric(double metric) {
    const double rounded = std::round(metric);
    // NaN compares false with both limits below, so without this test it would reach the cast,
    // whose result is then undefined.
    if (std::isnan(rounded))
        return 0;
    // The limit lies a little under the largest qint64, about 9.22e18, so the cast below only sees
    // values that fit.
    if (rounded >= 9.0e18)
        return std::numeric_limits<qint64>::max();
    if (rounded <= -9.0e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(rounded);
}

// "#,##0" in US English.
QString thousands(qint64 value) {
    // A fixed locale keeps the comma grouping the same whatever the system's language: 12346 gives
    // "12,346".
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    return us.toString(value);
}

const Json& leaderboardRows(const Json& reply) {
    if (!reply.is_array())
        throw JsonFormatError("", "The leaderboard must be a list.");
    return reply;
}

} // namespace

const LeaderboardBoard& boardDef(const QString& key) {
    // The match is exact, case included, so "Score" finds nothing and gets the table's first
    // board. That entry must therefore stay the score board.
    for (const LeaderboardBoard& board : kLeaderboardBoards) {
        if (key == QLatin1StringView(board.key))
            return board;
    }
    return kLeaderboardBoards.front();
}

QString formatMetric(const QString& key, double metric) {
    if (key == u"hottest")
        return u'+' + QString::number(roundedMetric(metric));
    // The fraction is scaled before it is rounded: 0.237 becomes 23.7, then 24. Rounding first
    // would leave 0.
    if (key == u"fastest")
        return u'+' + QString::number(roundedMetric(metric * 100)) + u'%';
    if (key == u"streak")
        return QString::number(roundedMetric(metric)) + QStringLiteral(" wks");
    if (key == u"value" || key == u"avgprice")
        return u'$' + thousands(roundedMetric(metric));
    return QString::number(roundedMetric(metric));
}

QString leaderboardTierLabel(std::int64_t rank, std::optional<std::int64_t> total) {
    if (!total || *total <= 0)
        return QStringLiteral("Ranked");
    const double x = static_cast<double>(rank) / static_cast<double>(*total);
    // The bands run from narrowest to widest and the first match wins: 6 of 100 is 0.06, misses
    // 0.05 and lands in "Top 10%".
    if (x <= 0.01)
        return QStringLiteral("Top 1%");
    if (x <= 0.05)
        return QStringLiteral("Top 5%");
    if (x <= 0.10)
        return QStringLiteral("Top 10%");
    if (x <= 0.25)
        return QStringLiteral("Top 25%");
    return QStringLiteral("Ranked");
}

LeaderboardRepository::LeaderboardRepository(std::shared_ptr<BackendClient> backend)
    : m_backend(std::move(backend)) {}

QCoro::Task<std::vector<LeaderboardEntry>> LeaderboardRepository::board(QString boardKey, QString scope) {
    const bool score = boardKey == kScoreBoard;
    Json params = Json{{"p_scope", toStdString(scope)}, {"p_limit", kLeaderboardRows}};
    if (!score)
        params["p_category"] = toStdString(boardKey);
    const QString procedure = score ? QStringLiteral("leaderboard") : QStringLiteral("leaderboard_board");
    const PostgrestResponse response = co_await m_backend->rpc(procedure, params).execute();
    std::vector<LeaderboardEntry> rows;
    // The rows are a reference into the response, which must outlive the loop. One malformed row
    // throws and fails the whole board.
    for (const Json& row : leaderboardRows(response.data))
        rows.emplace_back(row);
    co_return rows;
}

QCoro::Task<std::optional<LeaderboardStanding>> LeaderboardRepository::standing(QString boardKey) {
    const bool score = boardKey == kScoreBoard;
    const Json params = score ? Json::object() : Json{{"p_category", toStdString(boardKey)}};
    const QString procedure = score ? QStringLiteral("my_collection_rank") : QStringLiteral("my_board_rank");
    const PostgrestResponse response = co_await m_backend->rpc(procedure, params).execute();
    const Json& rows = leaderboardRows(response.data);
    // An empty list means the member has no place; a reply that is not a list has already thrown.
    if (rows.empty())
        co_return std::nullopt;
    co_return LeaderboardStanding(rows.front());
}

// Mixes in both fields that equality compares, so equal keys hash alike.
size_t qHash(const LeaderboardKey& key, size_t seed) {
    return qHashMulti(seed, key.board, key.scope);
}

const Provider<std::shared_ptr<LeaderboardRepository>> leaderboardRepositoryProvider(
    [](Ref& ref) { return std::make_shared<LeaderboardRepository>(ref.watch(supabaseProvider)); },
    {.name = "leaderboardRepositoryProvider"});

const FutureProviderFamily<std::vector<LeaderboardEntry>, LeaderboardKey> leaderboardProvider(
    [](Ref& ref, const LeaderboardKey& key) {
        return memberRead(ref, leaderboardRepositoryProvider, &LeaderboardRepository::board, key.board,
                          key.scope);
    },
    {.name = "leaderboardProvider"});

const FutureProviderFamily<std::optional<LeaderboardStanding>, QString> leaderboardStandingProvider(
    [](Ref& ref, const QString& board) {
        return memberRead(ref, leaderboardRepositoryProvider, &LeaderboardRepository::standing, board);
    },
    {.name = "leaderboardStandingProvider"});

} // namespace dadav
