// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/best_in_show/best_in_show_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_providers.h"
#include "core/backend/backend_client.h"
#include "core/backend/member_read.h"
#include "core/backend/session_providers.h"

#include <QHashFunctions>

#include <utility>

namespace dadav {

namespace {

// Carries the contest's traffic over two clients: the reads call backend procedures and turn the
// reply into typed rows, while entering, withdrawing and voting go through the web API and report
// only success or an exception. The repository provider supplies both clients, and the two future
// providers run the read methods through memberRead. The actions touch no provider, so they do not
// by themselves cause the ballot to be read again.
const QString kContestEnterPath = QStringLiteral("/api/contest/enter");
const QString kContestVotePath = QStringLiteral("/api/contest/vote");

// The array check has to come first: nlohmann's loop would walk an object's values and treat null
// as empty, so a null reply would pass for an empty list. A row that throws takes the rows already
// built with it, so the caller gets the whole list or an exception.
template <typename Row>
std::vector<Row> contestRows(const Json& reply, const char* what) {
    if (!reply.is_array())
        throw JsonFormatError("", std::string(what) + " must be a list.");
    std::vector<Row> rows;
    rows.reserve(reply.size());
    for (const Json& row : reply)
        rows.emplace_back(row);
    return rows;
}

} // namespace

BestInShowRepository::BestInShowRepository(std::shared_ptr<BackendClient> backend,
                                           std::shared_ptr<ApiClient> api)
    : m_backend(std::move(backend))
    , m_api(std::move(api)) {}

QCoro::Task<std::vector<ContestEntry>> BestInShowRepository::current() {
    const PostgrestResponse response =
        co_await m_backend->rpc(QStringLiteral("photo_contest_current")).execute();
    co_return contestRows<ContestEntry>(response.data, "The ballot");
}

// `offset` counts rows, not pages: with 24 rows to a page, 48 asks for the third page.
QCoro::Task<std::vector<ContestWinner>> BestInShowRepository::winners(int offset) {
    const Json params = Json{{"p_limit", kContestWinnersPageSize}, {"p_offset", offset}};
    const PostgrestResponse response =
        co_await m_backend->rpc(QStringLiteral("photo_contest_winners_list"), params).execute();
    co_return contestRows<ContestWinner>(response.data, "The winners");
}

// Taken by value, so the coroutine owns the id instead of referring to the caller's string. The
// reply's content is dropped, yet it must still be a JSON object for the call to succeed.
QCoro::Task<void> BestInShowRepository::enter(QString knifeId) {
    HttpRequest request =
        ApiClient::request("POST", kContestEnterPath, Json{{"knife_id", toStdString(knifeId)}});
    (void)co_await ApiCall::object(*m_api, std::move(request));
}

// Shares its path with enter(); the method alone tells the two apart, and no id is sent.
QCoro::Task<void> BestInShowRepository::withdraw() {
    (void)co_await ApiCall::object(*m_api, ApiClient::request("DELETE", kContestEnterPath));
}

QCoro::Task<void> BestInShowRepository::vote(QString entryId) {
    HttpRequest request =
        ApiClient::request("POST", kContestVotePath, Json{{"entry_id", toStdString(entryId)}});
    (void)co_await ApiCall::object(*m_api, std::move(request));
}

// Has to agree with the defaulted ==: equal pages must give equal hashes, or a page already kept
// would not be found again. A field added to the struct belongs here too.
size_t qHash(const ContestWinnersPage& page, size_t seed) {
    return qHashMulti(seed, page.limit, page.offset);
}

const Provider<std::shared_ptr<BestInShowRepository>> bestInShowRepositoryProvider(
    [](Ref& ref) {
        return std::make_shared<BestInShowRepository>(ref.watch(supabaseProvider),
                                                      ref.watch(apiClientProvider));
    },
    {.name = "bestInShowRepositoryProvider"});

const FutureProvider<std::vector<ContestEntry>> contestCurrentProvider(
    [](Ref& ref) { return memberRead(ref, bestInShowRepositoryProvider, &BestInShowRepository::current); },
    {.name = "contestCurrentProvider"});

const FutureProviderFamily<std::vector<ContestWinner>, ContestWinnersPage> contestWinnersProvider(
    [](Ref& ref, const ContestWinnersPage& page) {
        // Only the offset is passed on, as winners() sends kContestWinnersPageSize itself. The
        // key's limit affects which kept page it names, not how many rows are requested.
        return memberRead(ref, bestInShowRepositoryProvider, &BestInShowRepository::winners, page.offset);
    },
    {.name = "contestWinnersProvider"});

} // namespace dadav
