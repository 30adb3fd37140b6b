// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct Caller;

// The member's own account paths: "youtube/status" (the caller's row of `youtube_connections`,
// named by `viewer_id`), "account/newsletter" (GET, POST; 400 "email_unavailable" without an
// e-mail), DELETE "account", and the merge of two accounts of one person: "auth/merge/start"
// {"other"} sends a code to each identity, "auth/merge/confirm" {"request_id", "email_code",
// "phone_code"} moves the other account's rows to the caller and removes it ("not_found",
// "expired", "too_many", "bad_code" refuse). The codes are readable at "/__dev/merge-codes".
class WebApiAccount final {
public:
    explicit WebApiAccount(Database& db)
        : m_db(db) {}

    // The answer for `subPath` (after "/api/"), or none when the path is not this one.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);
    // The dev control "/__dev/merge-codes?request_id=…": both codes of a waiting merge.
    [[nodiscard]] HttpReply mergeCodes(const HttpRequest& request);

private:
    HttpReply youtubeStatus(const Caller& caller);
    HttpReply newsletter(const HttpRequest& request, const Caller& caller);
    HttpReply deleteAccount(const Caller& caller);
    HttpReply mergeStart(const HttpRequest& request, const Caller& caller);
    HttpReply mergeConfirm(const HttpRequest& request, const Caller& caller);

    Database& m_db;
};

} // namespace dadav::devstack
