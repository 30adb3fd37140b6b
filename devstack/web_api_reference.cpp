// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_reference.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"
#include "devstack/web_api_catalog.h"
#include "devstack/web_api_curator.h"

namespace dadav::devstack {

namespace {

// Gives staff search, lookup and saving over the reference catalogue, and gives members a paid
// lookup that proposes an item's specs from it. handleStaff and handle each own one path and
// return none for other paths, so a caller can try them in turn. Searching, reading and saving are
// single statements, while enrich charges the credit and reads the entry in one transaction. The
// database functions shape the rows as JSON, which is parsed here and wrapped in the reply.
constexpr int kEnrichCost = 1;
constexpr int kStaffRows = 50;
// Compared with the query after its blanks are collapsed and before the LIKE escapes are added, so
// escaping cannot push a permitted search over the limit.
constexpr int kMaxQuery = 200;

} // namespace

std::optional<HttpReply> WebApiReference::handleStaff(const HttpRequest& request, const QString& subPath,
                                                      const Caller& caller) {
    if (subPath != u"admin/catalog")
        return std::nullopt;
    if (request.method == "GET") {
        // When both parameters are sent, `id` wins and `q` is ignored.
        if (const std::optional<QString> id = request.queryValue(QStringLiteral("id")))
            return row(*id);
        // The SQL splits the text at single spaces, so tabs and runs of blanks must become one
        // space first: "  big   knife " arrives as "big knife".
        return search(request.queryValue(QStringLiteral("q")).value_or(QString()).simplified());
    }
    if (request.method == "POST")
        return save(request, caller);
    return apiError(405, "method_not_allowed", "Method not allowed.");
}

std::optional<HttpReply> WebApiReference::handle(const HttpRequest& request, const QString& subPath,
                                                 const Caller& caller) {
    if (subPath != u"vault/enrich")
        return std::nullopt;
    return request.method == "POST" ? enrich(request, caller)
                                    : apiError(405, "method_not_allowed", "Method not allowed.");
}

// A row is kept when no word fails to match, so "big 3v" drops a row that contains only "big". The
// coalesce calls matter: one null column would make the joined text null, no word would then count
// as failing, and the row would match every search. The inner order picks the newest 50 rows, and
// the outer one fixes their order in the array.
HttpReply WebApiReference::search(const QString& query) {
    if (query.size() > kMaxQuery)
        return apiError(400, "invalid_request", "The search is too long.");
    // Every word must appear in the brand, model, variant, MPN or barcode; words are bound.
    const std::optional<DbResult> found = runStatement(
        m_db, Caller::service(),
        "select coalesce(json_agg(public.dev_reference_row(m) order by m.updated_at desc), '[]'::json) "
        "from (select * from public.catalog_models c where $1 = '' or not exists ("
        "select 1 from unnest(string_to_array($1, ' ')) w where (c.brand || ' ' || c.model || ' ' || "
        "coalesce(c.variant, '') || ' ' || coalesce(c.mpn, '') || ' ' || coalesce(c.upc, '')) "
        "not ilike '%' || w || '%' escape '\\') order by c.updated_at desc limit $2) m",
        {escapedLike(query).toUtf8(), QByteArray::number(kStaffRows)});
    if (!found)
        return apiServerError();
    // The aggregate yields a row even without matches, and its coalesce makes that an empty array,
    // so a search that finds nothing is a 200 with no rows.
    return HttpReply::json(200, Json{{"rows", parseJson(found->value(0, 0).value_or("[]"))}});
}

HttpReply WebApiReference::row(const QString& id) {
    // Text that is not a uuid would fail the cast and look like a server error, so it is answered
    // as an unknown row.
    if (!isUuidText(id))
        return apiError(404, "not_found", "Reference not found.");
    const std::optional<DbResult> found =
        runStatement(m_db, Caller::service(),
                     "select public.dev_reference_row(c) from public.catalog_models c where c.id = $1::uuid",
                     {id.toUtf8()});
    if (!found)
        return apiServerError();
    if (found->rows.isEmpty())
        return apiError(404, "not_found", "Reference not found.");
    return HttpReply::json(200, Json{{"row", parseJson(*found->value(0, 0))}});
}

HttpReply WebApiReference::save(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_reference", "Brand and model are required.");
    // The body goes to the procedure whole and unchecked beyond being readable, so the rules for a
    // valid reference, such as a missing brand, have to be applied there.
    const std::optional<DbResult> saved = runStatement(
        m_db, Caller::serviceFor(caller), "select public.dev_reference_save($1::uuid, $2::jsonb)",
        {caller.userId().toUtf8(), dumpJson(body->json())});
    if (!saved || saved->rows.isEmpty() || !saved->value(0, 0))
        return apiServerError();
    // A refusal by the procedure is still a successful statement: its JSON carries an integer
    // "status" and a "body", which become the reply unchanged.
    const Json answer = parseJson(*saved->value(0, 0));
    return HttpReply::json(answer["status"].get<int>(), answer["body"]);
}

HttpReply WebApiReference::enrich(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const QString brand =
        body ? body->text("brand", NullMember::Absent).value_or(QString()).trimmed() : QString();
    const QString model =
        body ? body->text("model", NullMember::Absent).value_or(QString()).trimmed() : QString();
    if (brand.isEmpty() || model.isEmpty())
        return apiError(400, "invalid_request", "A brand and model are required.");
    Transaction tx(m_db, Caller::serviceFor(caller));
    bool failed = false;
    // The charge comes first and shares the transaction with the lookup, so both are covered by
    // the one commit below.
    const std::optional<long long> left = chargeCredits(tx, caller.userId(), kEnrichCost, &failed);
    // No balance has two causes, and `failed` separates them: set, the database failed (500);
    // unset, the credits do not cover the cost (402).
    if (!left)
        return failed ? apiServerError() : apiError(402, "insufficient_credits", "You're out of AI credits.");
    const DbResult found = tx.exec(
        "select public.dev_reference_row(c) - 'id' - 'last_seen' - 'category' - 'sources' from "
        "public.catalog_models c "
        "where lower(c.brand) = lower($1) and lower(c.model) = lower($2) order by c.updated_at desc limit 1",
        {brand.toUtf8(), model.toUtf8()});
    // The commit is tried only if the lookup succeeded; a failed lookup returns before it.
    if (!found.ok() || tx.commit())
        return apiServerError();
    // Stays an empty object when no entry has this brand and model. The reply is still 200 and the
    // credit is still spent.
    Json proposed = Json::object();
    if (!found.rows.isEmpty() && found.value(0, 0)) {
        const Json entry = parseJson(*found.value(0, 0));
        // Null columns are left out, so the proposal names only known values: {"model": "X",
        // "steel": null} proposes the model alone.
        for (const auto& [key, value] : entry.items())
            if (!value.is_null())
                proposed[key] = value;
    }
    return HttpReply::json(200, Json{{"proposed", proposed}, {"credits_remaining", *left}});
}

} // namespace dadav::devstack
