// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct Caller;

// The vault comparison's paths, answered by fixed rules:
// - "compare" (POST {"partner_id"}): 403 "not_friends" unless the two members' friendship is
//   accepted; otherwise a new pending row that expires in seven days, answered as {"id", "status",
//   "expires_at"}.
// - "compare/<id>/assess" (POST, 3 credits): only a side of an active, unexpired comparison. Each
//   side scores from its count and worth of items (the more, the higher); the higher overall wins
//   (equal: a tie). The verdict is stored as a `comparison_assessments` row that both sides read,
//   and answered as {"assessment": that row}.
class WebApiCompare final {
public:
    explicit WebApiCompare(Database& db)
        : m_db(db) {}

    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply request(const HttpRequest& request, const Caller& caller);
    HttpReply assess(const QString& comparisonId, const Caller& caller);

    Database& m_db;
};

} // namespace dadav::devstack
