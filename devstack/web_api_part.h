// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct Caller;

// One group of the web API's paths over the database: the router asks each group in turn, and the
// first that owns the path answers it.
class WebApiPart {
public:
    explicit WebApiPart(Database& db)
        : m_db(db) {}
    virtual ~WebApiPart() = default;
    WebApiPart(const WebApiPart&) = delete;
    WebApiPart& operator=(const WebApiPart&) = delete;

    // The answer for `subPath` (after "/api/"), or none when the path is not one of this group's.
    [[nodiscard]] virtual std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                          const Caller& caller) = 0;

protected:
    Database& m_db;
};

} // namespace dadav::devstack
