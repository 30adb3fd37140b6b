// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_tiers.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"

namespace dadav::devstack {

// Publishes a member's tier board as a separate copy under its own slug. handle accepts only a
// POST to the one path, and publish checks the body and then does the work in a single insert fed
// by a select. That select reads the board, checks its owner and builds the slug together, so the
// copy holds the board as it stood at that moment.
std::optional<HttpReply> WebApiTiers::handle(const HttpRequest& request, const QString& subPath,
                                             const Caller& caller) {
    if (subPath != u"tiers/publish")
        return std::nullopt;
    if (request.method != "POST")
        return apiError(405, "method_not_allowed", "Method not allowed.");
    return publish(request, caller);
}

// The title "My Top Knives!" gives a slug like "my-top-knives-1a2b3c4d". The title part is cut to
// 48 characters, and a title without any a-z or 0-9 becomes null, which concat_ws skips, leaving
// the eight digits alone.
HttpReply WebApiTiers::publish(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "A JSON body is required.");
    // A missing id becomes empty text, which is no uuid and so gets the 404 below.
    const QString id = body->text("id").value_or(QString());
    const bool roomPicks = body->flag("includeRoomPicks").value_or(false);
    if (!isUuidText(id))
        return apiError(404, "not_found", "That board was not found.");
    // The slug: the title's letters and digits in lower case, joined by dashes, and eight random
    // hexadecimal digits so that every publication has its own page.
    const std::optional<DbResult> saved = runStatement(
        m_db, Caller::serviceFor(caller),
        "insert into public.live_tier_published (slug, list_id, user_id, board, include_room_picks) "
        "select concat_ws('-', nullif(left(trim(both '-' from regexp_replace(lower(l.title), '[^a-z0-9]+', "
        "'-', 'g')), "
        "48), ''), left(replace(gen_random_uuid()::text, '-', ''), 8)), l.id, l.user_id, "
        "jsonb_build_object('title', l.title, 'tiers', l.tiers, 'items', l.items, 'config', l.config), "
        "$3::boolean "
        "from public.live_tier_lists l where l.id = $1::uuid and l.user_id = $2::uuid returning slug",
        {id.toUtf8(), caller.userId().toUtf8(), roomPicks ? QByteArray("true") : QByteArray("false")});
    if (!saved)
        return apiServerError();
    // No row means the select found no board with this id and this owner, so nothing was inserted.
    // Another member's board is thus answered like one that does not exist.
    const std::optional<QByteArray> slug = saved->rows.isEmpty() ? std::nullopt : saved->value(0, 0);
    if (!slug)
        return apiError(404, "not_found", "That board was not found.");
    return HttpReply::json(200, Json{{"slug", slug->toStdString()}});
}

} // namespace dadav::devstack
