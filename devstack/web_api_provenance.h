// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct DbError;
struct Caller;

// "provenance/transfer" (the owner's hand-off link for one item; refused while the item is out on
// an open loan) and "provenance/claim" (a buyer's claim: not the seller's own, not expired, not
// claimed before; the piece joins the claimer's vault). Both run as the service acting for the
// member, through the procedures of schema/021_provenance.sql.
class WebApiProvenance final {
public:
    explicit WebApiProvenance(Database& db)
        : m_db(db) {}

    // The answer for `subPath` (after "/api/"), or none when the path is not one of these.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply transfer(const HttpRequest& request, const Caller& caller);
    HttpReply claim(const HttpRequest& request, const Caller& caller);

    Database& m_db;
};

// The reply for a refusal that one of the provenance procedures raised ("<code>: ..."); a server
// error for anything else.
[[nodiscard]] HttpReply provenanceRefusal(const DbError& error);

} // namespace dadav::devstack
