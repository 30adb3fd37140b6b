// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct Caller;

// The member's own account paths: "youtube/status" (the caller's row of `youtube_connections`,
// named by `viewer_id`).
class WebApiAccount final {
public:
    explicit WebApiAccount(Database& db)
        : m_db(db) {}

    // The answer for `subPath` (after "/api/"), or none when the path is not this one.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply youtubeStatus(const Caller& caller);

    Database& m_db;
};

} // namespace dadav::devstack
