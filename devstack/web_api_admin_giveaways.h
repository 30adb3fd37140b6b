// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct Caller;

// "admin/giveaways": the official giveaways as staff run them. GET pages a view (`view`, `page`) or
// lists a giveaway's `entrants`; POST creates; PATCH carries an `action`; DELETE removes a turned-off
// giveaway. Reached only past WebApiAdmin::refuseUnlessStaff.
class WebApiAdminGiveaways final {
public:
    // Small, so that tests cross pages with a handful of giveaways.
    static constexpr int kPageSize = 3;

    explicit WebApiAdminGiveaways(Database& db)
        : m_db(db) {}

    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply list(const HttpRequest& request, const Caller& caller);
    HttpReply entrants(const QString& giveawayId, const HttpRequest& request, const Caller& caller);
    HttpReply write(const HttpRequest& request, const Caller& caller);

    Database& m_db;
};

} // namespace dadav::devstack
