// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class ApiBody;
class Database;
struct Caller;

// "loans": the caller's loans. GET lists them (state "live", "history" or "all"; direction "all",
// "out" or "in"; offset; id) in pages of 50 with "has_more", each with only the caller's own note.
// POST carries an "op"; each op is a method of its own, so the loans screens and the hand-off's
// "cancel_transfer" grow side by side in one handler. An op not served here answers 400
// "unknown_op". "friends": the caller's accepted friends, by display name, else handle.
// The rules themselves are the schema's functions (schema/024_loans.sql).
class WebApiLoans final {
public:
    explicit WebApiLoans(Database& db)
        : m_db(db) {}

    // The answer for `subPath` (after "/api/"), or none when the path is not this one.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply post(const ApiBody& body, const Caller& caller);
    HttpReply list(const HttpRequest& request, const Caller& caller);
    HttpReply open(const ApiBody& body, const Caller& caller);
    HttpReply change(const ApiBody& body, const Caller& caller);
    HttpReply friends(const Caller& caller);
    // Expires the caller's unclaimed hand-off links of `knife_id` (schema/021_provenance.sql).
    HttpReply cancelTransfer(const ApiBody& body, const Caller& caller);

    Database& m_db;
};

} // namespace dadav::devstack
