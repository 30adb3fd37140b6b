// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/fights/fights_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_providers.h"
#include "core/backend/backend_client.h"
#include "core/backend/member_read.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "data/record_reads.h"

#include <QHashFunctions>

#include <utility>

namespace dadav {

namespace {

// Sends the face-off calls and offers the reads to the screens as providers. A read names a
// database procedure, awaits its reply and passes the rows through fightRows, which builds the
// records; a write builds a path under this root and posts JSON to the web API. The provider
// families go through memberRead, which is handed the repository's provider and the method to call
// with the key's values.
const QString kFightsPath = QStringLiteral("/api/fights");

// Each row's constructor checks its own keys and throws, so one malformed row fails the whole read
// instead of being skipped. An empty list is fine here and gives an empty vector.
template <typename Row>
std::vector<Row> fightRows(const Json& reply, const char* what) {
    if (!reply.is_array())
        throw JsonFormatError("", std::string(what) + " must be a list.");
    std::vector<Row> rows;
    rows.reserve(reply.size());
    for (const Json& row : reply)
        rows.emplace_back(row);
    return rows;
}

// Ids used by the writes pass through here before they join a path; the reads send theirs as a
// procedure parameter instead.
QString fightSegment(const QString& id) {
    return apiPathSegment(id, "That face-off can't be opened.");
}

QString argumentSegment(const QString& id) {
    return apiPathSegment(id, "That argument can't be changed.");
}

} // namespace

FightsRepository::FightsRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api)
    : m_backend(std::move(backend))
    , m_api(std::move(api)) {}

// The parameters are taken by value because a coroutine keeps its own copies across co_await,
// where references to a caller's temporaries would dangle. The repository itself is not kept alive
// by the task and must outlast it.
QCoro::Task<std::vector<FightSummary>> FightsRepository::list(QString category, QString sort, QString state) {
    const Json params = Json{{"p_sort", toStdString(sort)},
                             {"p_category", toStdString(category)},
                             {"p_limit", kFightsPageSize},
                             {"p_offset", 0},
                             {"p_state", toStdString(state)}};
    const PostgrestResponse response =
        co_await m_backend->rpc(QStringLiteral("fights_list"), params).execute();
    co_return fightRows<FightSummary>(response.data, "The face-offs");
}

QCoro::Task<FightDetail> FightsRepository::detail(QString fightId) {
    const Json params = Json{{"p_fight_id", toStdString(fightId)}};
    const PostgrestResponse response =
        co_await m_backend->rpc(QStringLiteral("fight_detail"), params).execute();
    // The procedure answers with a list even for a single face-off, so an unknown id shows up as
    // an empty list, not as a failed call.
    std::vector<FightDetail> rows = fightRows<FightDetail>(response.data, "The face-off");
    if (rows.empty())
        throw StateError("This face-off could not be found.");
    // front() yields a reference, so without the move the row's JSON would be copied.
    co_return std::move(rows.front());
}

QCoro::Task<std::vector<FightArgument>> FightsRepository::arguments(QString fightId) {
    const Json params = Json{{"p_fight_id", toStdString(fightId)}};
    const PostgrestResponse response =
        co_await m_backend->rpc(QStringLiteral("list_fight_arguments"), params).execute();
    co_return fightRows<FightArgument>(response.data, "The arguments");
}

// Hands back the reply object; create reads the id from it, while the callers that need nothing
// from it discard it.
QCoro::Task<Json> FightsRepository::post(QString path, Json body) {
    HttpRequest request = ApiClient::request("POST", path, std::move(body));
    co_return co_await ApiCall::object(*m_api, std::move(request));
}

QCoro::Task<QString> FightsRepository::create(std::optional<QString> angle, QString category, QString sideA,
                                              QString sideB) {
    // The category travels three times, once by itself and once as the kind of each side. With
    // "steel" and " M390 ", side_a is {"kind":"steel","key":"M390","label":"M390"}.
    Json body = Json{{"category", toStdString(category)},
                     {"angle", json::fromText(angle)},
                     {"side_a", fightSideObject(category, sideA)},
                     {"side_b", fightSideObject(category, sideB)}};
    const Json reply = co_await post(kFightsPath, std::move(body));
    co_return json::text(reply, "id");
}

QCoro::Task<void> FightsRepository::vote(QString fightId, QString side) {
    const QString path = kFightsPath + u'/' + fightSegment(fightId) + QStringLiteral("/vote");
    Json body = Json{{"side", toStdString(side)}};
    (void)co_await post(path, std::move(body));
}

QCoro::Task<void> FightsRepository::postArgument(QString fightId, QString text) {
    const QString path = kFightsPath + u'/' + fightSegment(fightId) + QStringLiteral("/arguments");
    // The text goes out as typed, untrimmed, unlike the side labels in create.
    Json body = Json{{"body", toStdString(text)}};
    (void)co_await post(path, std::move(body));
}

QCoro::Task<bool> FightsRepository::toggleUpvote(QString argumentId) {
    // Built here instead of through post because this request carries no body.
    HttpRequest request =
        ApiClient::request("POST", kFightsPath + QStringLiteral("/arguments/") + argumentSegment(argumentId) +
                                       QStringLiteral("/upvote"));
    const Json reply = co_await ApiCall::object(*m_api, std::move(request));
    // The new state comes from the server's reply, not from a guess based on the last known one.
    co_return records::flagOrNull(reply, "upvoted").value_or(false);
}

QCoro::Task<void> FightsRepository::flagArgument(QString argumentId) {
    const QString path =
        kFightsPath + QStringLiteral("/arguments/") + argumentSegment(argumentId) + QStringLiteral("/flag");
    // There is nothing to tell beyond the path, so the body is an empty object.
    Json body = Json::object();
    (void)co_await post(path, std::move(body));
}

// Hashes the same three fields that operator== compares, so equal keys hash alike. A field added
// to the key belongs here too, or keys that differ only in it would all collide.
size_t qHash(const FightsListKey& key, size_t seed) {
    return qHashMulti(seed, key.category, key.sort, key.state);
}

const Provider<std::shared_ptr<FightsRepository>> fightsRepositoryProvider(
    [](Ref& ref) {
        // Watching both clients, instead of reading them once, is what ties the repository's
        // rebuild to them.
        return std::make_shared<FightsRepository>(ref.watch(supabaseProvider), ref.watch(apiClientProvider));
    },
    {.name = "fightsRepositoryProvider"});

const FutureProviderFamily<std::vector<FightSummary>, FightsListKey> fightsListProvider(
    [](Ref& ref, const FightsListKey& key) {
        // The fields follow the order of list's parameters. All three are QStrings, so a swapped
        // pair would still compile and ask for the wrong list.
        return memberRead(ref, fightsRepositoryProvider, &FightsRepository::list, key.category, key.sort,
                          key.state);
    },
    {.name = "fightsListProvider"});

const FutureProviderFamily<FightDetail, QString> fightDetailProvider(
    [](Ref& ref, const QString& id) {
        return memberRead(ref, fightsRepositoryProvider, &FightsRepository::detail, id);
    },
    {.name = "fightDetailProvider"});

// Keyed by the face-off's id, not an argument's, and read apart from fightDetailProvider, so
// refreshing one does not refresh the other.
const FutureProviderFamily<std::vector<FightArgument>, QString> fightArgumentsProvider(
    [](Ref& ref, const QString& id) {
        return memberRead(ref, fightsRepositoryProvider, &FightsRepository::arguments, id);
    },
    {.name = "fightArgumentsProvider"});

} // namespace dadav
