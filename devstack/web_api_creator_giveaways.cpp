// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_creator_giveaways.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_giveaways.h"

namespace dadav::devstack {

std::optional<HttpReply> WebApiCreatorGiveaways::handle(const HttpRequest& request, const QString& subPath,
                                                        const Caller& caller) {
    if (subPath != u"creator-giveaways")
        return std::nullopt;
    const auto answer = [](const std::optional<DbResult>& result) {
        return statusBodyReply(result && !result->rows.isEmpty() ? result->value(0, 0) : std::nullopt);
    };
    if (request.method == "POST") {
        const std::optional<Json> body = request.jsonBody();
        if (!body || !body->is_object())
            return apiError(400, "invalid_request", "A JSON body is required.");
        return answer(runStatement(m_db, caller, "select public.creator_giveaway_post($1::jsonb)::text",
                                   {dumpJson(*body)}));
    }
    if (request.method == "DELETE") {
        const QString id = request.queryValue(QStringLiteral("id")).value_or(QString());
        return answer(
            runStatement(m_db, caller, "select public.creator_giveaway_delete($1)::text", {id.toUtf8()}));
    }
    return apiError(405, "method_not_allowed", "Method not allowed.");
}

} // namespace dadav::devstack
