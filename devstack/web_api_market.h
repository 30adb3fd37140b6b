// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class ApiBody;
class Database;
struct Caller;

// The market's follows: "brands/follow" (POST and DELETE with {"brand"}, answering {"following"};
// one row per brand key, so following twice keeps one) and "products/follow" (POST {"url", "news",
// "checks_per_day"}: an http or https page checked 1, 3 or 6 times a day for 14 days, charged 2
// credits a check per day and 4 more with the news sweep through the one credit charge, answering
// {"spent", "checksPerDay", "windowDays"} or 402; DELETE {"id"} ends the caller's own watch, 404 for
// any other).
class WebApiMarket final {
public:
    static constexpr int kWindowDays = 14;
    static constexpr int kCreditsPerCheck = 2;
    static constexpr int kNewsCredits = 4;

    explicit WebApiMarket(Database& db)
        : m_db(db) {}

    // The answer for `subPath` (after "/api/"), or none when the path is not one of these.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply followBrand(const ApiBody& body, const Caller& caller, bool follow);
    HttpReply addWatch(const ApiBody& body, const Caller& caller);
    HttpReply removeWatch(const ApiBody& body, const Caller& caller);

    Database& m_db;
};

} // namespace dadav::devstack
