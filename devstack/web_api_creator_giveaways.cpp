// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_creator_giveaways.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"
#include "devstack/web_api_giveaways.h"

#include <cstdint>
#include <limits>

namespace dadav::devstack {

// Posts and deletes hosted giveaways through two database procedures. A POST reads the draft's
// members for their types, bounds the claim window and hands over the whole draft as JSON; a
// DELETE passes on the id from the query. Both answers are built from the first cell of the
// procedure's result.
std::optional<HttpReply> WebApiCreatorGiveaways::handle(const HttpRequest& request, const QString& subPath,
                                                        const Caller& caller) {
    if (subPath != u"creator-giveaways")
        return std::nullopt;
    const auto answer = [](const std::optional<DbResult>& result) {
        return statusBodyReply(result && !result->rows.isEmpty() ? result->value(0, 0) : std::nullopt);
    };
    if (request.method == "POST") {
        const std::optional<ApiBody> body = ApiBody::of(request);
        if (!body)
            return apiError(400, "invalid_request", "A JSON body is required.");
        // Each member is read with its type first, so that a wrong one is refused naming it instead
        // of failing a cast in the procedure. A draft carries its optional members as nulls.
        for (const char* name : {"title", "prize", "draws_at", "entry_mode", "draw_mode"})
            (void)body->text(name);
        for (const char* name : {"accept_host_terms", "follow_to_enter"})
            (void)body->flag(name);
        // Null is accepted as "left out" for these, unlike the members read above.
        for (const char* name : {"image_url", "url", "ships_to", "channel_id"})
            (void)body->text(name, NullMember::Absent);
        (void)body->number("prize_value_usd", NullMember::Absent);
        // Keeps the window within a 32-bit integer: -1 and 2147483648 stop here, while 36 passes
        // on inside the draft.
        if (const std::optional<qint64> window = body->whole("claim_window_hours", NullMember::Absent);
            window && (*window < 0 || *window > std::numeric_limits<std::int32_t>::max()))
            return apiError(400, "invalid_request", "claim_window_hours must be 24, 48, 72 or 168.");
        // The body goes in whole, so members not read above reach the procedure too.
        return answer(runStatement(m_db, caller, "select public.creator_giveaway_post($1::jsonb)::text",
                                   {dumpJson(body->json())}));
    }
    if (request.method == "DELETE") {
        // A missing id is sent as an empty string.
        const QString id = request.queryValue(QStringLiteral("id")).value_or(QString());
        return answer(
            runStatement(m_db, caller, "select public.creator_giveaway_delete($1)::text", {id.toUtf8()}));
    }
    return apiError(405, "method_not_allowed", "Method not allowed.");
}

} // namespace dadav::devstack
