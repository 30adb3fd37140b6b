// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class ApiBody;
class Database;
struct Caller;

// "reminders": the member's care reminders. POST with an action creates one (or, for an action
// the item already has, sets its interval and restarts it from today, UTC); POST with "auto": true
// adds a fixed recommended set for the item's category and answers how many were new; PATCH sets
// the interval or the enabled flag; DELETE (JSON body) removes one. Intervals are 1 to 3650 days.
// Another member's item or reminder answers 404 and changes nothing (the member's row rules decide).
class WebApiMaintenance final {
public:
    explicit WebApiMaintenance(Database& db)
        : m_db(db) {}

    // The answer for `subPath` (after "/api/"), or none when the path is not this one.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply create(const ApiBody& body, const Caller& caller);
    HttpReply applyRecommended(const QByteArray& knifeId, const Caller& caller);
    HttpReply change(const ApiBody& body, const Caller& caller);
    HttpReply remove(const ApiBody& body, const Caller& caller);

    Database& m_db;
};

} // namespace dadav::devstack
