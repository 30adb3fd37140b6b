// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct Caller;

// Invite links and referrals. No mail is ever sent.
//   POST invites            {"email"?, "message"?}: {"url", "warning"}; "warning" is set for an
//                           address outside example.com, which this server cannot confirm
//   POST invites/accept     {"token"}: inviter and caller become friends; an unknown token 404, the
//                           inviter's own 400, a used one 409
//   POST referrals/visit    {"code"}, signed out too: {"ticket", "name"} for a member's code
//   POST referrals/claim    {"ticket"}: refusals 400/409 with `reason` ("invalid_link",
//                           "existing_account" for an account older than the ticket, "not_eligible",
//                           "self_referral", "already_attributed")
//   GET  referrals          the caller's summary; a referral is active once its member has an item
class WebApiInvites final {
public:
    WebApiInvites(Database& db, QString siteBase)
        : m_db(db)
        , m_siteBase(std::move(siteBase)) {}

    // The answer for `subPath` (after "/api/"), or none when the path is not this one's.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);
    // The visit of a referral link, for anyone.
    [[nodiscard]] HttpReply visit(const HttpRequest& request);

private:
    HttpReply create(const HttpRequest& request, const Caller& caller);
    HttpReply accept(const HttpRequest& request, const Caller& caller);
    HttpReply claim(const HttpRequest& request, const Caller& caller);
    HttpReply summary(const Caller& caller);

    Database& m_db;
    QString m_siteBase;
};

} // namespace dadav::devstack
