// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct Caller;

// Friend requests and answers, and a member's public showcase.
//   POST friends/request       {"addressee_id"}: never to oneself (400), one row per pair (409)
//   POST friends/respond       {"friendship_id", "accept"}: only the addressee of a pending request
//                              (404 for anyone else)
//   GET  u/<handle>/showcase   the showcase of a public member; 404 without one
class WebApiSocial final {
public:
    explicit WebApiSocial(Database& db)
        : m_db(db) {}

    // The answer for `subPath` (after "/api/"), or none when the path is not this one.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply request(const HttpRequest& request, const Caller& caller);
    HttpReply respond(const HttpRequest& request, const Caller& caller);
    HttpReply showcase(const QString& handle, const Caller& caller);

    Database& m_db;
};

} // namespace dadav::devstack
