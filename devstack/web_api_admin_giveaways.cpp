// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_admin_giveaways.h"

#include "devstack/database.h"
#include "devstack/web_api.h"

namespace dadav::devstack {

namespace {

// A statement whose one value is a JSON document.
std::optional<Json> jsonValue(Database& db, const Caller& caller, const QByteArray& sql,
                              const SqlParams& params) {
    // A failed statement, an answer without rows and an SQL null all come back as none, and the
    // methods below turn none into a server error.
    const std::optional<DbResult> result = runStatement(db, caller, sql, params);
    if (!result || result->rows.isEmpty() || !result->value(0, 0))
        return std::nullopt;
    // Text that does not parse also ends as none, so callers have one failure to test for and need
    // no handler of their own.
    try {
        return parseJson(*result->value(0, 0));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// None means the path is not this class's, so the caller can try elsewhere; once the path matches,
// a reply always comes back, with 405 for a method that has no branch.
std::optional<HttpReply> WebApiAdminGiveaways::handle(const HttpRequest& request, const QString& subPath,
                                                      const Caller& caller) {
    if (subPath != u"admin/giveaways")
        return std::nullopt;
    if (request.method == "GET") {
        // The presence of `entrants` picks the answer, so `view` and `page` are not read in that
        // case.
        if (const std::optional<QString> giveaway = request.queryValue(QStringLiteral("entrants")))
            return entrants(*giveaway, request, caller);
        return list(request, caller);
    }
    if (request.method == "POST" || request.method == "PATCH" || request.method == "DELETE")
        return write(request, caller);
    return apiError(405, "method_not_allowed", "Method not allowed.");
}

HttpReply WebApiAdminGiveaways::list(const HttpRequest& request, const Caller& caller) {
    const QString view = request.queryValue(QStringLiteral("view")).value_or(QStringLiteral("active"));
    if (view != u"active" && view != u"archived")
        return apiError(400, "invalid_view", "Unknown view.");
    bool ok = true;
    // Pages count from zero here: a missing `page` is page 0, while "-1" or "2x" is refused
    // instead of being read as 0.
    const int page = request.queryValue(QStringLiteral("page")).value_or(QStringLiteral("0")).toInt(&ok);
    if (!ok || page < 0)
        return apiError(400, "invalid_page", "Unknown page.");
    const std::optional<Json> answer = jsonValue(
        m_db, Caller::serviceFor(caller), "select public.admin_giveaways_page($1, $2::integer, $3::integer)",
        {view.toUtf8(), QByteArray::number(page), QByteArray::number(kPageSize)});
    return answer ? HttpReply::json(200, *answer) : apiServerError();
}

HttpReply WebApiAdminGiveaways::entrants(const QString& giveawayId, const HttpRequest& request,
                                         const Caller& caller) {
    if (!isUuidText(giveawayId))
        return apiError(404, "not_found", "Giveaway not found.");
    const bool includeStaff = request.queryValue(QStringLiteral("include_staff")) == u"1";
    const std::optional<Json> answer = jsonValue(
        m_db, Caller::serviceFor(caller), "select public.admin_giveaway_entrants($1::uuid, $2::boolean)",
        {giveawayId.toUtf8(), includeStaff ? QByteArray("true") : QByteArray("false")});
    return answer ? HttpReply::json(200, *answer) : apiServerError();
}

// Creating, changing and removing share this path: the HTTP method goes to the database function
// as its second parameter, so the function itself tells them apart.
HttpReply WebApiAdminGiveaways::write(const HttpRequest& request, const Caller& caller) {
    const std::optional<Json> body = request.jsonBody();
    if (!body || !body->is_object())
        return apiError(400, "invalid_request", "A JSON body is required.");
    // A POST needs no id because the giveaway does not exist yet. For the others the id is checked
    // here, though the whole body is still what gets passed on.
    if (request.method != "POST") {
        const auto id = body->find("id");
        if (id == body->end() || !id->is_string() ||
            !isUuidText(QString::fromStdString(id->get<std::string>())))
            return apiError(404, "not_found", "Giveaway not found.");
    }
    const std::optional<Json> answer = jsonValue(
        m_db, Caller::serviceFor(caller), "select public.admin_giveaway_write($1::uuid, $2, $3::jsonb)",
        {caller.userId().toUtf8(), request.method, dumpJson(*body)});
    // The function answers with an envelope: `status` becomes the HTTP status and `body` the
    // reply, so refusals decided in the database reach the client unchanged. An envelope lacking
    // either part is a server error.
    if (!answer || !answer->contains("status") || !answer->contains("body"))
        return apiServerError();
    return HttpReply::json(answer->at("status").get<int>(), answer->at("body"));
}

} // namespace dadav::devstack
