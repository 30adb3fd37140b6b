// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct Caller;

// The reference catalogue's paths. Staff ("admin/catalog", after the staff check): GET `q` lists
// matches (the empty text the recently updated), GET `id` one row, POST saves one with its version
// (`dev_reference_save`). Members: "vault/enrich" proposes specs by a fixed rule, the values of the
// catalogue entry of the same brand and model, for one credit (402 when none are left).
class WebApiReference final {
public:
    explicit WebApiReference(Database& db)
        : m_db(db) {}

    // The staff path's answer, or none when `subPath` (after "/api/") is not it.
    [[nodiscard]] std::optional<HttpReply> handleStaff(const HttpRequest& request, const QString& subPath,
                                                       const Caller& caller);
    // The member paths' answer, or none.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply search(const QString& query);
    HttpReply row(const QString& id);
    HttpReply save(const HttpRequest& request, const Caller& caller);
    HttpReply enrich(const HttpRequest& request, const Caller& caller);

    Database& m_db;
};

} // namespace dadav::devstack
