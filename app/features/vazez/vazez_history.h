// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/state/provider.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace dadav {

class BackendClient;

namespace vazez_history_text {
inline const QString kTitle = QStringLiteral("Vazez history");
inline const QString kSignIn = QStringLiteral("Sign in to view your history.");
inline const QString kSearchLabel = QStringLiteral("Search brand, model or title");
inline const QString kSearch = QStringLiteral("Search");
inline const QString kFailed = QStringLiteral("Could not load Vazez history.");
inline const QString kIntro =
    QStringLiteral("Past price checks. Values reflect the estimate at the time of each check.");
inline const QString kEmpty = QStringLiteral("No snipes match this view. Try another search or platform.");
inline const QString kLoadOlder = QStringLiteral("Load older");
inline const QString kBackToNewest = QStringLiteral("Back to newest");
inline const QString kPriceCheck = QStringLiteral("Price check");
} // namespace vazez_history_text

// The view of the history being shown; the key of vazezHistoryProvider.
struct VazezHistoryQuery {
    std::optional<QString> before;   // created_at of the last row of the previous page
    std::optional<QString> beforeId; // that row's id
    QString platform;                // empty: all platforms
    QString query;                   // the search words as typed

    friend bool operator==(const VazezHistoryQuery&, const VazezHistoryQuery&) = default;
};
[[nodiscard]] size_t qHash(const VazezHistoryQuery& query, size_t seed = 0) noexcept;

inline constexpr int kVazezHistoryPage = 50;
inline constexpr int kVazezSearchLimit = 40;
inline constexpr int kVazezSearchFieldLimit = 80;

// The platform chips in order: label and value ("" for all).
[[nodiscard]] const std::vector<std::pair<QString, QString>>& vazezHistoryPlatforms();

// The search words as sent: trimmed, cut to their first 40 code points.
[[nodiscard]] QString vazezSearchWords(const QString& query);
// The page boundary in UTC ISO 8601 with microseconds, or none when `before` does not read as a
// date-time or `beforeId` is not of the UUID form.
[[nodiscard]] std::optional<QString> vazezHistoryBoundary(const VazezHistoryQuery& query);
// The view after "Load older": before and beforeId from the 50th row, platform and query kept.
[[nodiscard]] VazezHistoryQuery vazezOlderPage(const VazezHistoryQuery& current, const Json& rows);

// One card's texts, from a row as it came.
[[nodiscard]] QString vazezHistoryTitle(const Json& row);
[[nodiscard]] QString vazezHistorySubtitle(const Json& row);
[[nodiscard]] QStringList vazezHistoryValues(const Json& row);

// The member's checks for one view, newest first, at most 51 rows (the 51st only tells that an
// older page exists).
[[nodiscard]] QCoro::Task<Json> fetchVazezHistory(std::shared_ptr<BackendClient> backend, QString memberId,
                                                  VazezHistoryQuery query);

// The rows of one view for the signed-in member (an empty list when signed out); dropped as soon as
// no screen watches it.
extern const FutureProviderFamily<Json, VazezHistoryQuery> vazezHistoryProvider;
// Whose history the screen shows: the signed-in member's id, none while signed out.
extern const Provider<std::optional<QString>> vazezHistoryMemberProvider;

} // namespace dadav
