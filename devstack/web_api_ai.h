// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class ApiBody;
class Database;
struct Caller;

// The collection AI batch paths, on fixed rules: "vault/value-batch" values the caller's own
// active, unsold pieces among "knife_ids" (never one whose value the member entered; with "force"
// false only those never valued), 2 credits a piece, and stops with "insufficient_credits" when too
// few are left. "vault/draft-from-text" charges 1 credit (402 when none are left) and answers the
// draft of the seeded catalogue model whose brand and model the transcript names; otherwise
// "drafted" false with a reason, and the credit comes back.
class WebApiAi final {
public:
    explicit WebApiAi(Database& db)
        : m_db(db) {}

    // The answer for `subPath` (after "/api/"), or none when the path is not one of these.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply valueBatch(const ApiBody& body, const Caller& caller);
    HttpReply draftFromText(const ApiBody& body, const Caller& caller);

    Database& m_db;
};

} // namespace dadav::devstack
