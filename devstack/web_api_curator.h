// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
class Transaction;
struct Caller;

// Takes `cost` credits inside `tx` (opened as `Caller::serviceFor`), the allowance first; the balance
// left, or none when too few were left or the database failed (`*failed` tells which).
std::optional<long long> chargeCredits(Transaction& tx, const QString& member, int cost, bool* failed);

// The curator's and the hardness lookup's web-API paths: "vault/ask" (the answer streamed in
// pieces, ending with the credit trailer), "vault/assess" (stores an assessment), "knives/<id>/value"
// (the caller's own item) and "hardness". Answers follow fixed rules; each metered path charges the
// member's credits first and answers 402 when too few are left.
class WebApiCurator final {
public:
    explicit WebApiCurator(Database& db)
        : m_db(db) {}

    // None when `subPath` (after "/api/") is not one of these paths.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply ask(const HttpRequest& request, const Caller& caller);
    HttpReply assess(const Caller& caller);
    HttpReply value(const QString& knifeId, const Caller& caller);
    HttpReply hardness(const HttpRequest& request);

    Database& m_db;
};

} // namespace dadav::devstack
