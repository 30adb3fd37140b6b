// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct Caller;

// The web API's moderation paths ("reports", "blocks") and the staff console's ("admin/..."). Every
// staff path first passes `refuseUnlessStaff`.
class WebApiAdmin final {
public:
    explicit WebApiAdmin(Database& db)
        : m_db(db) {}

    // None when `subPath` (after "/api/") is not one of these paths.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

    // 403 unless the caller's profile role is exactly "admin"; none lets the staff path run.
    [[nodiscard]] std::optional<HttpReply> refuseUnlessStaff(const Caller& caller);

private:
    HttpReply fileReport(const HttpRequest& request, const Caller& caller);
    HttpReply blockList(const Caller& caller);
    HttpReply block(const HttpRequest& request, const Caller& caller);
    HttpReply unblock(const QString& memberId, const Caller& caller);
    HttpReply overview();
    HttpReply actions(const HttpRequest& request);

    Database& m_db;
};

} // namespace dadav::devstack
