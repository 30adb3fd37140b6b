// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class ApiBody;
class Database;
struct Caller;

// "loans": the caller's loans. POST carries an "op"; each op is a method of its own, so the
// loans screens and the hand-off's "cancel_transfer" grow side by side in one handler. An op
// not served here answers 400 "unknown_op".
class WebApiLoans final {
public:
    explicit WebApiLoans(Database& db)
        : m_db(db) {}

    // The answer for `subPath` (after "/api/"), or none when the path is not this one.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply post(const ApiBody& body, const Caller& caller);
    // Expires the caller's unclaimed hand-off links of `knife_id` (schema/021_provenance.sql).
    HttpReply cancelTransfer(const ApiBody& body, const Caller& caller);

    Database& m_db;
};

} // namespace dadav::devstack
