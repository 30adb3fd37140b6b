// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct Caller;

// The Best in Show contest's actions (schema 049): "contest/enter" (POST {knife_id}, DELETE) and
// "contest/vote" (POST {entry_id}). Refusals answer {"error": code} without a message, with the
// codes "own_entry", "week_closed", "already_won", "not_eligible", "photo_not_eligible" and
// "rate_limited" (past twenty actions a minute).
class WebApiContest final {
public:
    explicit WebApiContest(Database& db)
        : m_db(db) {}

    // The answer for `subPath` (after "/api/"), or none when the path is not this one.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    Database& m_db;
};

// The Face-Offs' writes (schema 049): POST "fights" ({category, angle, side_a, side_b}, the sides as
// {kind, key, label}; answers {"id"}), "fights/<id>/vote" ({side}), "fights/<id>/arguments" ({body},
// for the side the member voted for), "fights/arguments/<id>/upvote" (answers {"upvoted"}) and
// "fights/arguments/<id>/flag". Refusals answer {error, message}.
class WebApiFights final {
public:
    explicit WebApiFights(Database& db)
        : m_db(db) {}

    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    Database& m_db;
};

} // namespace dadav::devstack
