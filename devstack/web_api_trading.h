// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"
#include "devstack/web_api_ai.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class ApiBody;
class Database;
struct Caller;

// The trading board: "trading/case" (GET with `sort`, `q`, `category`, `kind`, `id`: {"items",
// "wants"} from the listed items and the wants), "trading/case/view" (POST {"id", "type"}: one view
// per signed-in viewer and entry, none for one's own), "case/wants" (POST a want, answering {"id"},
// or {"want": {"id"}} once a reply control armed for the path says {"nested_id": true}; DELETE
// "case/wants/<id>" by its author only, answering {"ok": true, "id"}), "case/comments" (GET by `knife_id` or
// `want_id`, POST {"knife_id" | "want_id", "body"} as the caller) and "conversations/from-listing" (POST
// {"knife_id" | "want_id", "body"}: the direct conversation with the entry's member, the body its first
// message, {"id"}; or {"giveaway_id", "body"} between a hosted giveaway's host and its winner).
class WebApiTrading final {
public:
    WebApiTrading(Database& db, AiReplyControls& controls)
        : m_db(db)
        , m_controls(controls) {}

    // The answer for `subPath` (after "/api/"), or none when the path is not one of these.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply board(const HttpRequest& request, const Caller& caller);
    HttpReply view(const ApiBody& body, const Caller& caller);
    HttpReply createWant(const HttpRequest& request, const ApiBody& body, const Caller& caller);
    HttpReply deleteWant(const QString& id, const Caller& caller);
    HttpReply thread(const HttpRequest& request, const Caller& caller);
    HttpReply comment(const ApiBody& body, const Caller& caller);
    HttpReply messageMember(const ApiBody& body, const Caller& caller);

    Database& m_db;
    AiReplyControls& m_controls;
};

// "/avatar/<hash>": a 96-pixel identicon PNG drawn from the hash, as the Gravatar service answers
// for an address it does not know; none for any other path.
[[nodiscard]] std::optional<HttpReply> identiconReply(const HttpRequest& request);

} // namespace dadav::devstack
