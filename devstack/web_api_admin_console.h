// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;

// The console's review and list sections, reached only after the staff check: "admin/images" (the
// pooled photos: pending and approved rows, the rejected count) and POST "admin/images/review"
// {id, action: approve | reject | primary}; "admin/comparisons"; "admin/users/unconfirmed" (accounts
// with neither address confirmed); "admin/support" (GET, `status=` filters; POST {id, status});
// "admin/theme" (GET; POST {season}); "admin/invites" (the list and the pending count); and
// "admin/sponsors" (GET; POST creates without `id` and edits with it; DELETE `?id=`).
class WebApiAdminConsole final {
public:
    explicit WebApiAdminConsole(Database& db)
        : m_db(db) {}

    // None when `subPath` (after "/api/") is not one of these paths.
    [[nodiscard]] std::optional<HttpReply> handleStaff(const HttpRequest& request, const QString& subPath);

private:
    HttpReply images();
    HttpReply reviewImage(const HttpRequest& request);
    HttpReply support(const HttpRequest& request);
    HttpReply setSupportStatus(const HttpRequest& request);
    HttpReply setTheme(const HttpRequest& request);
    HttpReply saveSponsor(const HttpRequest& request);
    HttpReply deleteSponsor(const HttpRequest& request);

    Database& m_db;
};

} // namespace dadav::devstack
