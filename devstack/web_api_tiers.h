// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct Caller;

// "tiers/publish" (POST {"id", "includeRoomPicks"}): a snapshot of the caller's own board under a
// new slug made from its title, answered as {"slug"}; 404 for a board that is not the caller's.
class WebApiTiers final {
public:
    explicit WebApiTiers(Database& db)
        : m_db(db) {}

    // The answer for `subPath` (after "/api/"), or none when the path is not one of these.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply publish(const HttpRequest& request, const Caller& caller);

    Database& m_db;
};

} // namespace dadav::devstack
