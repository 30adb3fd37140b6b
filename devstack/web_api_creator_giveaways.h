// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct Caller;

// Hosted giveaways (schema 047): "creator-giveaways" POST (the draft as JSON; {"giveaway": row}, 403 for
// a member choosing in-app entry, a channel or a claim window) and DELETE with the query `id` (the host
// or an admin; {"ok": true}).
class WebApiCreatorGiveaways final {
public:
    explicit WebApiCreatorGiveaways(Database& db)
        : m_db(db) {}

    // The answer for `subPath` (after "/api/"), or none when the path is not this one.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    Database& m_db;
};

} // namespace dadav::devstack
