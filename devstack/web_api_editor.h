// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct Caller;

// The web-API paths of the item editor's save: "catalog/spec-votes" (recorded, answered {ok}) and
// "vault/contribute-image" (the only way the cover permission is granted).
class WebApiEditor final {
public:
    explicit WebApiEditor(Database& db)
        : m_db(db) {}

    // The answer for `subPath` (after "/api/"), or none when the path is not one of these.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply specVotes(const HttpRequest& request, const Caller& caller);
    HttpReply contributeImage(const HttpRequest& request, const Caller& caller);

    Database& m_db;
};

} // namespace dadav::devstack
