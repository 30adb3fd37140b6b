// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/compare/compare_repository.h"

#include "core/api/api_client.h"
#include "core/backend/backend_client.h"
#include "core/backend/postgrest_query.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "core/http/http_request.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

namespace dadav {

namespace {

// Carries the compare feature's reads and writes to two services: creating and assessing are POSTs
// through the web API, and the rest are PostgREST queries on the backend. The web calls share
// postCompare, which insists on a JSON object, while respond and end share updateOwnRow, which
// turns an update that touched no row into a StateError. The methods are coroutines that take
// their arguments by value, so the strings survive each suspension. They still reach the clients
// through `this`, so the repository must outlive a running task.
const QString kComparisons = QStringLiteral("vault_comparisons");
const QString kAssessments = QStringLiteral("comparison_assessments");
const QString kSharedKnives = QStringLiteral("shared_knives_v");
const QString kPrefs = QStringLiteral("comparison_prefs");
const QString kSharedKnifeColumns =
    QStringLiteral("id, user_id, brand, model, blade_steel, handle_material, blade_length_mm, current_value, "
                   "cover_image_url, is_favorite");

// Ids go into a filter group only in the form the backend gives them.
void requireMemberIdForm(const QString& id) {
    // Length and characters are checked, not where the hyphens stand. That shuts out commas, dots
    // and parentheses, which are syntax inside a PostgREST filter group.
    static const QRegularExpression form(QStringLiteral("^[a-fA-F0-9-]{36}$"));
    if (!form.match(id).hasMatch())
        throw ArgumentError(compare_text::kInvalidMember);
}

// Returns a reference into the caller's shared_ptr, so it holds only while that pointer does.
// Without an API client the call ends here, before a request is built.
ApiClient& requireCompareApi(const std::shared_ptr<ApiClient>& api) {
    if (!api)
        throw StateError(QStringLiteral("The web API is not configured."));
    return *api;
}

// Takes the time from the backend's clock rather than the system's, so a scripted clock fixes the
// stamps, as in "2026-01-01T12:00:00.000000Z".
std::string nowText(BackendClient& backend) {
    return backend.clock().nowUtc().toIso(Timestamp::Precision::Micros);
}

// `api` is the only parameter held by reference and must stay alive until the answer arrives. The
// others are moved into the request.
QCoro::Task<Json> postCompare(ApiClient& api, QString path, std::optional<QString> member, HttpBody body) {
    Json answer =
        co_await ApiCall::json(api, ApiClient::request("POST", path, std::move(body), std::move(member)));
    // Callers look fields up by key, so a list or a bare string is refused here once for both of
    // them.
    if (!answer.is_object())
        throw JsonFormatError("", "expected an object");
    co_return answer;
}

// A write that names its row by the member's role reads the row back: none means the member had
// no such row to change.
QCoro::Task<void> updateOwnRow(PostgrestQuery query, QString refusal) {
    // A filter that matches nothing is no error to PostgREST: it answers with an empty list. The
    // query must therefore end in a select, as in respond and end, or a successful update would
    // return no rows and be taken for a refusal.
    const PostgrestResponse response = co_await query.execute();
    if (!response.data.is_array() || response.data.empty())
        throw StateError(refusal);
}

} // namespace

// `api` may be null: only create and assess need it, and they refuse through requireCompareApi
// when called.
CompareRepository::CompareRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api)
    : m_backend(std::move(backend))
    , m_api(std::move(api)) {}

QCoro::Task<QString> CompareRepository::create(QString partnerId) {
    ApiClient& api = requireCompareApi(m_api);
    // Being signed out does not stop the call at this point; the request is then built with no
    // member.
    const std::optional<QString> member = m_backend ? signedInUserId(*m_backend) : std::nullopt;
    Json body = Json::object();
    body["partner_id"] = toStdString(partnerId);
    const Json answer = co_await postCompare(api, QStringLiteral("/api/compare"), member, std::move(body));
    // The id has to be a string: an answer of {"id":7} ends in JsonFormatError.
    co_return json::text(answer, "id");
}

QCoro::Task<std::optional<Comparison>> CompareRepository::latest(QString partnerId) {
    const QString me = requireSignedInUserId(*m_backend);
    // Both ids are written into the nested filter below, so both are checked before the query
    // exists. A bad one throws ArgumentError and nothing is sent.
    requireMemberIdForm(me);
    requireMemberIdForm(partnerId);
    PostgrestQuery query = m_backend->from(kComparisons);
    query.select(QStringLiteral("id, status, initiator_id, partner_id, expires_at"))
        .anyOf({PostgrestFilter::allOf({PostgrestFilter::eq(QStringLiteral("initiator_id"), me),
                                        PostgrestFilter::eq(QStringLiteral("partner_id"), partnerId)}),
                PostgrestFilter::allOf({PostgrestFilter::eq(QStringLiteral("initiator_id"), partnerId),
                                        PostgrestFilter::eq(QStringLiteral("partner_id"), me)})})
        .order(QStringLiteral("created_at"), {.ascending = false})
        .limit(1);
    const PostgrestResponse response = co_await query.execute();
    // No row means the two have never been compared as far as this member can read, which is an
    // ordinary result and not a failure.
    if (!response.data.is_array() || response.data.empty())
        co_return std::nullopt;
    co_return Comparison(response.data.at(0));
}

QCoro::Task<void> CompareRepository::respond(QString comparisonId, bool accept) {
    const QString me = requireSignedInUserId(*m_backend);
    PostgrestQuery query = m_backend->from(kComparisons);
    // The filters make the change conditional in one step. Only the partner's id matches, so an
    // initiator cannot accept their own request, and only a pending row matches, so a second
    // answer finds nothing and fails with kNotAnswerable.
    query.update(Json{{"status", accept ? "active" : "declined"}, {"responded_at", nowText(*m_backend)}})
        .eq(QStringLiteral("id"), comparisonId)
        .eq(QStringLiteral("partner_id"), me)
        .eq(QStringLiteral("status"), QStringLiteral("pending"))
        .select(QStringLiteral("id"));
    co_await updateOwnRow(std::move(query), compare_text::kNotAnswerable);
}

QCoro::Task<void> CompareRepository::end(QString comparisonId) {
    const QString me = requireSignedInUserId(*m_backend);
    PostgrestQuery query = m_backend->from(kComparisons);
    // Either role may end it, so the member's id is tried in both columns. The selected id is what
    // updateOwnRow counts.
    query.update(Json{{"status", "ended"}, {"ended_at", nowText(*m_backend)}})
        .eq(QStringLiteral("id"), comparisonId)
        .anyOf({PostgrestFilter::eq(QStringLiteral("initiator_id"), me),
                PostgrestFilter::eq(QStringLiteral("partner_id"), me)})
        .select(QStringLiteral("id"));
    co_await updateOwnRow(std::move(query), compare_text::kNotEndable);
}

QCoro::Task<ComparisonAssessment> CompareRepository::assess(QString comparisonId) {
    ApiClient& api = requireCompareApi(m_api);
    const std::optional<QString> member = m_backend ? signedInUserId(*m_backend) : std::nullopt;
    // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb" instead of adding a
    // level to the path.
    const QString path = QStringLiteral("/api/compare/") +
                         QString::fromUtf8(QUrl::toPercentEncoding(comparisonId)) + QStringLiteral("/assess");
    const Json answer = co_await postCompare(api, path, member, HttpBody());
    const Json* assessment = json::member(answer, "assessment");
    // A missing assessment and one of another type, such as the string "soon", fail alike, with
    // the field named in the error.
    if (!assessment || !assessment->is_object())
        throw JsonFormatError("assessment", "expected an object");
    co_return ComparisonAssessment(*assessment);
}

QCoro::Task<std::optional<ComparisonAssessment>> CompareRepository::latestAssessment(QString comparisonId) {
    PostgrestQuery query = m_backend->from(kAssessments);
    // Assessing again can leave several rows for one comparison, so the newest is taken; no row
    // gives nullopt.
    query.select()
        .eq(QStringLiteral("comparison_id"), comparisonId)
        .order(QStringLiteral("created_at"), {.ascending = false})
        .limit(1);
    const PostgrestResponse response = co_await query.execute();
    if (!response.data.is_array() || response.data.empty())
        co_return std::nullopt;
    co_return ComparisonAssessment(response.data.at(0));
}

QCoro::Task<std::vector<SharedKnife>> CompareRepository::sharedKnives(QString viewerId, QString partnerId) {
    PostgrestQuery query = m_backend->from(kSharedKnives);
    // One query fetches both members' items, and they come back in a single list with no set
    // order. The caller tells the sides apart by each row's user_id.
    query.select(kSharedKnifeColumns).in(QStringLiteral("user_id"), {viewerId, partnerId});
    const PostgrestResponse response = co_await query.execute();
    // Unlike the single-row reads, a wrong shape throws here, so that it is not mistaken for two
    // empty collections.
    if (!response.data.is_array())
        throw JsonFormatError("", "expected a list");
    std::vector<SharedKnife> items;
    items.reserve(response.data.size());
    for (const Json& row : response.data)
        items.emplace_back(row);
    co_return items;
}

QCoro::Task<ComparisonPrefs> CompareRepository::preferences(QString memberId) {
    PostgrestQuery query = m_backend->from(kPrefs);
    // A member who has never saved has no row, which maybeSingle allows; comparisonPrefsFrom then
    // supplies the defaults.
    query.select().eq(QStringLiteral("user_id"), memberId).maybeSingle();
    const PostgrestResponse response = co_await query.execute();
    co_return comparisonPrefsFrom(response.data);
}

QCoro::Task<void> CompareRepository::savePreferences(QString memberId, ComparisonPrefs values) {
    // The account may have changed since the values were loaded, so the id is compared again at
    // the moment of saving. A null backend falls into the same refusal, which is why the code
    // below can use m_backend freely.
    const std::optional<QString> signedIn = m_backend ? signedInUserId(*m_backend) : std::nullopt;
    if (!signedIn || *signedIn != memberId)
        throw StateError(compare_text::kSignInToSave);
    Json row = Json::object();
    row["user_id"] = toStdString(memberId);
    // Looping over the field table rather than over `values` fixes the set of columns: a stray key
    // such as "show_everything" never reaches the row, and a key left out is written with its
    // default.
    for (const ComparisonPrefField& field : comparisonPrefFields()) {
        const auto it = values.find(field.key);
        row[toStdString(field.key)] = it == values.end() ? field.defaultOn : it->second;
    }
    row["updated_at"] = nowText(*m_backend);
    PostgrestQuery query = m_backend->from(kPrefs);
    // The conflict target is user_id, so a first save inserts the member's row and later saves
    // overwrite it.
    query.upsert(Json::array({row}), {.onConflict = {QStringLiteral("user_id")}});
    co_await query.execute();
}

} // namespace dadav
