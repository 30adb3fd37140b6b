// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct Caller;

// "admin/newsletter/..." and "admin/communications": dispatches are recorded with the recipients
// they would reach, never sent; "image" and "ai" answer by fixed rules. Reached only past
// WebApiAdmin::refuseUnlessStaff.
class WebApiAdminNewsletter final {
public:
    explicit WebApiAdminNewsletter(Database& db)
        : m_db(db) {}

    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply send(const HttpRequest& request, const Caller& caller);
    HttpReply stats(const Caller& caller);
    HttpReply history(const HttpRequest& request, const Caller& caller);

    Database& m_db;
};

// The fixed answers: an image address for any query of two or more characters, none for a query
// holding "nothing"; AI text by mode.
[[nodiscard]] HttpReply newsletterImageAnswer(const HttpRequest& request);
[[nodiscard]] HttpReply newsletterAiAnswer(const HttpRequest& request);

} // namespace dadav::devstack
