// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;

// The business reports, reached only after the staff check: "admin/activity", "admin/vazez" and
// "admin/credits" (`page`, `limit`, `win`), and POST "admin/credits/grant-all" {amount, subject?,
// message?, dryRun}: a dry run counts the accounts that are not banned; the grant adds the credits
// to each with a ledger entry.
class WebApiAdminBusiness final {
public:
    explicit WebApiAdminBusiness(Database& db)
        : m_db(db) {}

    // None when `subPath` (after "/api/") is not one of these paths.
    [[nodiscard]] std::optional<HttpReply> handleStaff(const HttpRequest& request, const QString& subPath);

private:
    HttpReply report(const HttpRequest& request, const QString& kind);
    HttpReply grantAll(const HttpRequest& request);

    Database& m_db;
};

} // namespace dadav::devstack
