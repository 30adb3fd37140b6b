// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/catalog/reference_catalog_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_providers.h"

#include <QStringList>
#include <QUrl>

namespace dadav {

namespace {

// Each value percent-encoded whole, so that "&" or "+" in a model name stays part of the text.
HttpRequest getWith(const QString& path, const QList<std::pair<QString, QString>>& parameters) {
    HttpRequest request = ApiClient::request("GET", path);
    QStringList query;
    for (const auto& [name, value] : parameters)
        query << name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    // The values are encoded already, so the query is handed over as encoded text.
    // QUrl::DecodedMode would encode the percent sign of "a%26b" a second time.
    request.url.setQuery(query.join(u'&'), QUrl::TolerantMode);
    return request;
}

const Json& member(const Json& reply, const char* key, bool list) {
    // The object and key checks come first because operator[] on a const Json must not be used
    // with a key that is absent. The returned reference points into reply, so the caller has to
    // keep reply alive while using it.
    if (!reply.is_object() || !reply.contains(key) ||
        (list ? !reply[key].is_array() : !reply[key].is_object()))
        throw JsonFormatError(key, list ? "must be a list" : "must be an object");
    return reply[key];
}

std::vector<Json> rowsOf(const Json& reply, const char* key) {
    std::vector<Json> rows;
    // One entry that is not an object fails the whole reply; no shortened list is returned. The
    // rows are copied, so they outlast reply.
    for (const Json& row : member(reply, key, true)) {
        if (!row.is_object())
            throw JsonFormatError(key, "must hold objects");
        rows.push_back(row);
    }
    return rows;
}

const QString kAdminCatalog = QStringLiteral("/api/admin/catalog");

HttpRequest adminCatalog(const char* name, const QString& value) {
    return getWith(kAdminCatalog, {{QString::fromLatin1(name), value}});
}

HttpRequest memberSearch(const QString& query) {
    return getWith(QStringLiteral("/api/catalog/search"),
                   {{QStringLiteral("q"), query}, {QStringLiteral("category"), QStringLiteral("knife")}});
}

} // namespace

ReferenceCatalogRepository::ReferenceCatalogRepository(std::shared_ptr<ApiClient> api)
    : m_api(std::move(api)) {}

QCoro::Task<std::vector<Json>> ReferenceCatalogRepository::search(QString text, bool staff) const {
    // The coroutine takes its own pointer to the client, since the repository may be gone when a
    // suspended call resumes. No member is used after this line; the other calls do the same.
    const auto api = m_api;
    const QString query = text.trimmed();
    if (staff) {
        const Json reply = co_await ApiCall::json(*api, adminCatalog("q", query));
        co_return rowsOf(reply, "rows");
    }
    // Counted after trimming, so " a " has length 1 and gives an empty result. The staff branch
    // stands above this test because staff may send the empty text.
    if (query.size() < 2)
        co_return std::vector<Json>{};
    const Json reply = co_await ApiCall::json(*api, memberSearch(query));
    co_return rowsOf(reply, "results");
}

QCoro::Task<Json> ReferenceCatalogRepository::get(QString id) const {
    const auto api = m_api;
    const Json reply = co_await ApiCall::json(*api, adminCatalog("id", id));
    co_return member(reply, "row", false);
}

QCoro::Task<Json> ReferenceCatalogRepository::save(ReferenceValues values, std::optional<QString> id,
                                                   std::optional<QString> lastSeen) const {
    const auto api = m_api;
    // Text that is no number in a numeric field makes referencePayload throw a FormatError here,
    // before any request is sent.
    Json body = referencePayload(values, id, lastSeen);
    const Json reply =
        co_await ApiCall::json(*api, ApiClient::request("POST", kAdminCatalog, std::move(body)));
    co_return member(reply, "row", false);
}

QCoro::Task<Json> ReferenceCatalogRepository::enrich(ReferenceValues values) const {
    const auto api = m_api;
    Json body = Json::object();
    // Just the naming fields go out. A key absent from values is sent as "", unlike in a save,
    // where empty text becomes null.
    for (const char* key : {"brand", "model", "variant"})
        body[key] = values.value(QString::fromLatin1(key)).trimmed().toStdString();
    body["high"] = false;
    const Json reply = co_await ApiCall::json(
        *api, ApiClient::request("POST", QStringLiteral("/api/vault/enrich"), std::move(body)));
    // A reply without proposals, or with null for them, means that nothing was found and gives an
    // empty object. A "proposed" of another type is a malformed answer and throws below.
    if (!reply.is_object() || !reply.contains("proposed") || reply["proposed"].is_null())
        co_return Json::object();
    if (!reply["proposed"].is_object())
        throw JsonFormatError("proposed", "must be an object");
    co_return reply["proposed"];
}

const Provider<std::shared_ptr<ReferenceCatalogRepository>> referenceCatalogRepositoryProvider(
    [](Ref& ref) { return std::make_shared<ReferenceCatalogRepository>(ref.watch(apiClientProvider)); },
    {.name = "referenceCatalogRepositoryProvider"});

} // namespace dadav
