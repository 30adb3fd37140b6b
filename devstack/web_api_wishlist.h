// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class ApiBody;
class Database;
struct Caller;

// "wishlist/...": a wanted item's price alerts and a list's visibility and sharing, the caller's
// own items and lists only (another member's answer 404 and change nothing).
//   PATCH items/<id>/alerts       {"target_price": 0 or more, or null} and/or {"alerts_enabled": bool}
//   POST  lists/<id>/visibility   {"visibility": "private" | "public"}: a random share token the first
//                                 time the list goes public; answers "visibility" and "url"
//                                 (`shareBase` + "/w/" + token, null while private)
//   GET   lists/<id>/share        the members it is shared with ("recipients")
//   POST  lists/<id>/share        {"user_id"}: an existing member other than the owner; "recipient"
//   DELETE lists/<id>/share       {"user_id"} (JSON body)
class WebApiWishlist final {
public:
    WebApiWishlist(Database& db, QString shareBase)
        : m_db(db)
        , m_shareBase(std::move(shareBase)) {}

    // The answer for `subPath` (after "/api/"), or none when the path is not this one.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply alerts(const QByteArray& itemId, const ApiBody& body, const Caller& caller);
    HttpReply visibility(const QByteArray& listId, const ApiBody& body, const Caller& caller);
    HttpReply recipients(const QByteArray& listId, const Caller& caller);
    HttpReply addShare(const QByteArray& listId, const ApiBody& body, const Caller& caller);
    HttpReply removeShare(const QByteArray& listId, const ApiBody& body, const Caller& caller);

    Database& m_db;
    QString m_shareBase;
};

} // namespace dadav::devstack
