// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct Caller;

// The member side of the official giveaways (schema 041): "giveaways/enter" (refusals with an error
// status and {"ok": false, "reason"}; "app_required" until the caller has a "windows" row in
// `app_presence`), "giveaways/claim" ({"claims": [...]}) and "giveaways/presence" (GET for any
// viewer, signed in or not: `server_now` and the attempts of the last half hour; POST "claim" or
// "verify" by the selected member only, refusing another `viewer_id` or another member's attempt
// with a status of 400 or more and a JSON `message`; "verify" passes for "@dadav-winner").
class WebApiGiveaways final {
public:
    explicit WebApiGiveaways(Database& db)
        : m_db(db) {}

    // The answer for `subPath` (after "/api/"), or none when the path is not this one.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);
    // The presence read for a viewer without a session.
    [[nodiscard]] HttpReply presenceState(const Caller& caller);

private:
    Database& m_db;
};

// The creators' paths (schema 041): "creators" (POST {input}: follows the channel an id, "@handle",
// channel address or video link names, else 404 {"error": "channel_not_found"}; DELETE
// {channel_id}), "creators/alerts" and "creators/order" (PATCH, `viewer_id` must be the caller),
// "creators/open" and "creators/playback" (kept in `creator_reports`, which each member reads), and
// "youtube/action" (POST {action, id, viewer_id}: the code of the member's `dev_youtube_switches`
// row while one is set, else "not_connected" without a connection, else {"ok": true}).
class WebApiCreators final {
public:
    explicit WebApiCreators(Database& db)
        : m_db(db) {}

    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    Database& m_db;
};

// A {"status", "body"} answer of one of schema 041's functions as the reply it describes.
[[nodiscard]] HttpReply statusBodyReply(const std::optional<QByteArray>& text);

} // namespace dadav::devstack
