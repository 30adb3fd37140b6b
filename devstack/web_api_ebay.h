// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class ApiBody;
class Database;
struct Caller;

// "/api/ebay/...": the member's eBay account as the maker's web API keeps it, by fixed rules and
// without any outside call. "policies" reads the connection (empty lists until setup has run),
// "list" runs setup, draft (blockers until setup has run) and publish on the caller's own item only,
// "disconnect" forgets the connection, "connect?next=" starts a sign-in answered with {"url": the
// dev consent page}, and "callback" (with the member's bearer and the sign-in's state) ends it with a
// redirect to the site's "/settings?ebay=<status>".
//
// Beside them, on the site (`site`): the dev consent page "/__dev/ebay/consent?state=" with "Agree"
// and "Decline", its answer "/__dev/ebay/answer", the live listing "/__dev/ebay/listing/<id>", the
// page "/settings" the sign-in ends on, the dev switch `POST /__dev/ebay/switch` {"mode":
// "not_configured" | "not_connected" | null} for the bearer's member, and `GET /__dev/ebay/requests`:
// every request to these paths so far, oldest first, as {"path", "bearer"}. Only in this server.
class WebApiEbay final {
public:
    explicit WebApiEbay(Database& db)
        : m_db(db) {}

    // The answer for `subPath` (after "/api/"), or none when the path is not this one.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);
    // Whether `path` is one of the eBay paths, on the web API or the site.
    [[nodiscard]] static bool covers(const QString& path);
    // Records an eBay request and answers the site's pages and the dev paths above; none for any
    // other path (an "/api/ebay/" request goes on to the web API).
    [[nodiscard]] std::optional<HttpReply> site(const HttpRequest& request, const Caller* caller);

private:
    HttpReply policies(const Caller& caller);
    HttpReply list(const HttpRequest& request, const Caller& caller);
    HttpReply setup(const ApiBody& body, const QByteArray& knifeId, const Caller& caller);
    HttpReply draft(const ApiBody& body, const QByteArray& knifeId, const Caller& caller);
    HttpReply publish(const ApiBody& body, const QByteArray& knifeId, const Caller& caller,
                      const QString& site);
    HttpReply disconnect(const Caller& caller);
    HttpReply connect(const HttpRequest& request, const Caller& caller);
    HttpReply callback(const HttpRequest& request, const Caller& caller);
    HttpReply consentPage(const HttpRequest& request);
    HttpReply consentAnswer(const HttpRequest& request);
    HttpReply switchMode(const HttpRequest& request, const Caller* caller);
    HttpReply requests();

    // The dev switch of the member, if one is set.
    [[nodiscard]] std::optional<QString> mode(const Caller& caller);
    [[nodiscard]] bool connected(const Caller& caller);

    Database& m_db;
};

} // namespace dadav::devstack
