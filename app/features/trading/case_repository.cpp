// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/trading/case_repository.h"

#include "core/api/api_client.h"

#include <nlohmann/json.hpp>

#include <QHashFunctions>
#include <QStringList>
#include <QUrl>

#include <utility>
#include <vector>

namespace dadav {

namespace {

// Carries out the board's requests against the API: browsing, posting and deleting wants, reading
// and writing comments, messaging a member and recording views. Each method is a coroutine that
// builds a request from a path constant or literal, awaits it through ApiCall and turns the answer
// into records, an id or nothing. Small helpers build queries and bodies that leave out absent
// values, and read ids from answers without throwing. The repository's only state is the shared
// API client.
const QString kBoardPath = QStringLiteral("/api/trading/case");
const QString kWantsPath = QStringLiteral("/api/case/wants");
const QString kCommentsPath = QStringLiteral("/api/case/comments");

using Parameters = std::vector<std::pair<QString, QString>>;

// Each value percent-encoded whole, so "&" or "+" in a search stays part of the text.
HttpRequest getWith(const QString& path, const Parameters& parameters) {
    HttpRequest request = ApiClient::request("GET", path);
    QStringList query;
    // Only the values are encoded, so names must be plain literals. A search for "a&b" becomes
    // q=a%26b.
    for (const auto& [name, value] : parameters)
        query << name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    // Strict mode takes the query as already encoded, so the escapes made above are kept.
    if (!query.isEmpty())
        request.url.setQuery(query.join(u'&'), QUrl::StrictMode);
    return request;
}

// None leaves the key out of the body instead of sending null.
void putText(Json& body, const char* key, const std::optional<QString>& value) {
    if (value)
        body[key] = value->toStdString();
}

// For a comment on a want this gives {"body":"hi","want_id":"w1"}, with no "knife_id" key at all.
Json entryBody(const QString& text, const std::optional<QString>& knifeId,
               const std::optional<QString>& wantId) {
    Json body = Json::object();
    putText(body, "knife_id", knifeId);
    putText(body, "want_id", wantId);
    body["body"] = text.toStdString();
    return body;
}

// Answers none for a wrong shape or type where the records would throw, so each caller decides
// whether a missing id is an error.
std::optional<QString> textAt(const Json& object, const char* key) {
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

size_t qHash(const CaseBrowseFilter& filter, size_t seed) {
    // The added one keeps a present text whose hash is 0 apart from an absent one, which counts as
    // 0.
    const auto text = [](const std::optional<QString>& t) { return t ? ::qHash(*t) + 1 : 0; };
    return qHashMulti(seed, text(filter.category), text(filter.kind), filter.q, filter.sort);
}

CaseRepository::CaseRepository(std::shared_ptr<ApiClient> api)
    : m_api(std::move(api)) {}

QCoro::Task<CaseFeed> CaseRepository::browse(CaseBrowseFilter filter, std::optional<QString> id) {
    // The coroutine holds its own share of the client, so the client outlives the await even if
    // the repository is destroyed meanwhile. The arguments are taken by value for the same reason.
    // The other methods follow this pattern.
    const auto api = m_api;
    Parameters parameters;
    // "newest" is left out as the sort that needs no parameter, and an empty search is dropped
    // too. A filter with sort "newest", q "karambit" and nothing else sends just q=karambit.
    if (filter.sort != QStringLiteral("newest"))
        parameters.emplace_back(QStringLiteral("sort"), filter.sort);
    if (!filter.q.isEmpty())
        parameters.emplace_back(QStringLiteral("q"), filter.q);
    if (filter.category)
        parameters.emplace_back(QStringLiteral("category"), *filter.category);
    if (filter.kind)
        parameters.emplace_back(QStringLiteral("kind"), *filter.kind);
    if (id)
        parameters.emplace_back(QStringLiteral("id"), *id);
    HttpRequest request = getWith(kBoardPath, parameters);
    // Asks for the raw body, not parsed JSON, because fromText does the parsing itself.
    const QByteArray answer = co_await ApiCall::body(*api, std::move(request));
    co_return CaseFeed::fromText(answer);
}

QCoro::Task<std::optional<QString>> CaseRepository::createWant(CaseWantDraft draft) {
    const auto api = m_api;
    // The title is sent even when empty, while the optional fields appear only when set. The
    // budget goes as a JSON number, not as text.
    Json body{{"title", draft.title.toStdString()}};
    putText(body, "body", draft.body);
    putText(body, "brand", draft.brand);
    putText(body, "model", draft.model);
    putText(body, "category", draft.category);
    if (draft.budget)
        body["budget"] = *draft.budget;
    putText(body, "currency", draft.currency);
    HttpRequest request = ApiClient::request(QByteArrayLiteral("POST"), kWantsPath, std::move(body));
    const Json answer = co_await ApiCall::json(*api, std::move(request));
    // Two answer shapes are accepted: {"id":"w1"} and {"want":{"id":"w1"}}. Any other yields none
    // instead of an exception, so the caller must handle a want whose id is unknown.
    if (std::optional<QString> id = textAt(answer, "id"))
        co_return id;
    if (answer.is_object() && answer.contains("want"))
        co_return textAt(answer["want"], "id");
    co_return std::nullopt;
}

HttpRequest deleteWantRequest(const QString& id) {
    HttpRequest request = ApiClient::request(QByteArrayLiteral("DELETE"), kWantsPath);
    // The id is encoded as a single path segment: "a/b" is appended as "a%2Fb" and cannot add a
    // level to the path. Strict mode keeps that escape.
    request.url.setPath(request.url.path() + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(id)),
                        QUrl::StrictMode);
    return request;
}

QCoro::Task<void> CaseRepository::deleteWant(QString id) {
    const auto api = m_api;
    HttpRequest request = deleteWantRequest(id);
    const Json answer = co_await ApiCall::json(*api, std::move(request));
    // The deletion counts only when the answer holds "ok" as JSON true and repeats the same id as
    // text; {"ok":1} or another id fails. contains() comes first because reading a missing key of
    // a const object with [] is not allowed.
    const bool confirmed = answer.is_object() && answer.contains("ok") && answer["ok"] == Json(true) &&
                           textAt(answer, "id") == id;
    if (!confirmed)
        throw ApiException(0, QStringLiteral("delete_failed"),
                           QStringLiteral("Could not confirm ISO deletion."));
}

QCoro::Task<std::vector<CaseComment>> CaseRepository::comments(std::optional<QString> knifeId,
                                                               std::optional<QString> wantId) {
    const auto api = m_api;
    Parameters parameters;
    if (knifeId)
        parameters.emplace_back(QStringLiteral("knife_id"), *knifeId);
    if (wantId)
        parameters.emplace_back(QStringLiteral("want_id"), *wantId);
    HttpRequest request = getWith(kCommentsPath, parameters);
    // Not const, so that the answer can be moved into the records instead of copied.
    Json answer = co_await ApiCall::json(*api, std::move(request));
    co_return caseCommentsFromJson(std::move(answer));
}

// The answer's content is ignored, so the new comment is not returned; a caller that wants to show
// it has to read the thread again.
QCoro::Task<void> CaseRepository::postComment(QString body, std::optional<QString> knifeId,
                                              std::optional<QString> wantId) {
    const auto api = m_api;
    HttpRequest request =
        ApiClient::request(QByteArrayLiteral("POST"), kCommentsPath, entryBody(body, knifeId, wantId));
    (void)co_await ApiCall::json(*api, std::move(request));
}

QCoro::Task<QString> CaseRepository::messageMember(QString body, std::optional<QString> knifeId,
                                                   std::optional<QString> wantId) {
    const auto api = m_api;
    HttpRequest request =
        ApiClient::request(QByteArrayLiteral("POST"), QStringLiteral("/api/conversations/from-listing"),
                           entryBody(body, knifeId, wantId));
    const Json answer = co_await ApiCall::json(*api, std::move(request));
    const std::optional<QString> id = textAt(answer, "id");
    // The id is this method's whole result, so its absence throws, unlike in createWant. The
    // request has already been answered by then, so this exception does not mean that nothing was
    // sent.
    if (!id)
        throw JsonFormatError("id", "expected the conversation's id as a text");
    co_return *id;
}

// `type` is passed on as given, without a check here, and the answer's content is ignored.
QCoro::Task<void> CaseRepository::recordView(QString id, QString type) {
    const auto api = m_api;
    HttpRequest request =
        ApiClient::request(QByteArrayLiteral("POST"), QStringLiteral("/api/trading/case/view"),
                           Json{{"id", id.toStdString()}, {"type", type.toStdString()}});
    (void)co_await ApiCall::json(*api, std::move(request));
}

} // namespace dadav
