// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct Caller;

// The item editor's assists: "vault/import-url" answers a draft from a small fixed table of product
// pages keyed by host and path (the page itself is never fetched, so no member-supplied address is
// ever requested) for 2 credits, and "catalog/search" searches the seeded catalogue.
// Fixed rules for tests: a link that is not http(s), has no host or names a loopback or private
// host answers 400 before any charge; a link to "ratelimited.example" answers 429; too few credits
// answer 402.
// A query for a like pattern: its wildcards and the escape character taken literally.
[[nodiscard]] QString escapedLike(const QString& text);

class WebApiCatalog final {
public:
    explicit WebApiCatalog(Database& db)
        : m_db(db) {}

    // The answer for `subPath` (after "/api/"), or none when the path is not one of these.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply importUrl(const HttpRequest& request, const Caller& caller);
    HttpReply search(const HttpRequest& request, const Caller& caller);

    Database& m_db;
};

} // namespace dadav::devstack
