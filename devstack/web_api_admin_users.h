// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct Caller;

// The console's member paths, reached only after the staff check: "admin/knives" (every member's
// items, newest first, with the count of all), "admin/reports" (the open reports; POST
// "admin/reports/<id>" closes one as "reviewed" or "dismiss", or bans the reported member with
// "action_ban"), "admin/appeals" (the pending appeals) and one member's "admin/users/<id>" (POST an
// account action), ".../comp" (a credit adjustment and its ledger entry), ".../credits" (the ledger),
// ".../email" and ".../message". Staff writes are logged in admin_actions.
class WebApiAdminUsers final {
public:
    explicit WebApiAdminUsers(Database& db)
        : m_db(db) {}

    // None when `subPath` (after "/api/") is not one of these paths.
    [[nodiscard]] std::optional<HttpReply> handleStaff(const HttpRequest& request, const QString& subPath,
                                                       const Caller& caller);

private:
    HttpReply knives();
    HttpReply reports();
    HttpReply resolveReport(const QString& reportId, const HttpRequest& request, const Caller& caller);
    HttpReply appeals();
    HttpReply member(const QString& memberId, const QString& tail, const HttpRequest& request,
                     const Caller& caller);

    Database& m_db;
};

} // namespace dadav::devstack
