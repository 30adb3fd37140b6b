// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_account.h"

#include "devstack/database.h"
#include "devstack/web_api.h"

namespace dadav::devstack {

std::optional<HttpReply> WebApiAccount::handle(const HttpRequest& request, const QString& subPath,
                                               const Caller& caller) {
    const QByteArray& method = request.method;
    if (subPath == u"youtube/status") {
        return method == "GET" ? youtubeStatus(caller)
                               : apiError(405, "method_not_allowed", "Method not allowed.");
    }
    return std::nullopt;
}

HttpReply WebApiAccount::youtubeStatus(const Caller& caller) {
    // The connections table is the service's own; the member reads only their row through here.
    const std::optional<DbResult> row =
        runStatement(m_db, Caller::serviceFor(caller),
                     "select channel_title, connected_at is not null from public.youtube_connections "
                     "where user_id = auth.uid()",
                     {});
    if (!row) {
        return apiServerError();
    }
    const bool connected = !row->rows.isEmpty() && row->value(0, 1) == "t";
    Json answer{{"viewer_id", caller.userId().toStdString()},
                {"connected", connected},
                {"actions_allowed", connected},
                {"configured", true}};
    const std::optional<QByteArray> title = row->rows.isEmpty() ? std::nullopt : row->value(0, 0);
    answer["channel_title"] = title ? Json(title->toStdString()) : Json(nullptr);
    return HttpReply::json(200, answer);
}

} // namespace dadav::devstack
