// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct Caller;

// The show directory's staff paths and the support form:
// - "admin/shows/<id>" PATCH (the draft's columns) answers {"show": row}; DELETE takes the show out
//   of the directory and answers {"ok": true}; 404 for no such show. Reached only past the staff
//   check of the admin paths.
// - "support" POST {"subject", "message"} keeps the message and answers {"ok": true}.
class WebApiShows final {
public:
    explicit WebApiShows(Database& db)
        : m_db(db) {}

    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);
    [[nodiscard]] std::optional<HttpReply> handleStaff(const HttpRequest& request, const QString& subPath,
                                                       const Caller& caller);

private:
    HttpReply editShow(const QString& id, const HttpRequest& request, const Caller& caller);
    HttpReply removeShow(const QString& id, const Caller& caller);
    HttpReply support(const HttpRequest& request, const Caller& caller);

    Database& m_db;
};

} // namespace dadav::devstack
