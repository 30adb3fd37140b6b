// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"
#include "features/best_in_show/best_in_show_records.h"
#include "util/contest_week.h"

#include <QCoroTask>
#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

namespace dadav {

class ApiClient;
class BackendClient;

// Winner pages are always asked for this many rows.
inline constexpr int kContestWinnersPageSize = 24;

// The weekly Best in Show contest: the ballot and past winners through two procedures, entry,
// withdrawal and votes through the web API. The server owns every rule; this holds no state, and its
// calls act for whoever is signed in when they run.
class BestInShowRepository final {
public:
    BestInShowRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api);

    // This week's ballot in the server's order. An answer that is not a list of objects, or a row
    // that does not read, fails the whole read.
    [[nodiscard]] QCoro::Task<std::vector<ContestEntry>> current();
    // One page of past winners, kContestWinnersPageSize rows from `offset`.
    [[nodiscard]] QCoro::Task<std::vector<ContestWinner>> winners(int offset);
    // Enters the item for the current week, replacing the member's entry (which starts over at no
    // votes). Failures are ApiException; a 2xx answer that is no JSON object is a JsonFormatError.
    [[nodiscard]] QCoro::Task<void> enter(QString knifeId);
    // Takes the member's entry off this week's ballot, with its votes.
    [[nodiscard]] QCoro::Task<void> withdraw();
    // Places the member's one vote of the week on the entry, or moves it there.
    [[nodiscard]] QCoro::Task<void> vote(QString entryId);

private:
    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<ApiClient> m_api;
};

// Which page of winners: callers always ask for kContestWinnersPageSize rows.
struct ContestWinnersPage {
    int limit = kContestWinnersPageSize;
    int offset = 0;

    friend bool operator==(const ContestWinnersPage&, const ContestWinnersPage&) = default;
};
[[nodiscard]] size_t qHash(const ContestWinnersPage& page, size_t seed = 0);

// Rebuilt when the backend or web-API client changes.
extern const Provider<std::shared_ptr<BestInShowRepository>> bestInShowRepositoryProvider;
// This week's ballot; read again for another member and after every invalidation.
extern const FutureProvider<std::vector<ContestEntry>> contestCurrentProvider;
// Every page kept under its key while the app runs; read again for another member.
extern const FutureProviderFamily<std::vector<ContestWinner>, ContestWinnersPage> contestWinnersProvider;

} // namespace dadav
