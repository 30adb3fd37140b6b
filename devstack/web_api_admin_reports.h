// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;

// The staff business reports past the staff check: "admin/creators" (GET `page`, `limit`; POST
// {action: add | set_default | unset_default | reorder, input?, channel_id?, direction?}) and
// "admin/creators/metrics" (`trafficPage`, `viewerPage`, `limit`, `video`); "admin/pnl" (`period`:
// mtd, last30 or YYYY-MM; `force`), whose providers follow fixed rules over the manual costs, and
// "admin/pnl/subscriptions" (GET; POST a cost; PATCH a cost with `id`; DELETE {id} ends it today);
// "admin/price-reports" (`page`, `limit`: the open reports with a digest of the newest 300) and POST
// "admin/price-reports/<id>", which resolves one.
class WebApiAdminReports final {
public:
    explicit WebApiAdminReports(Database& db)
        : m_db(db) {}

    // None when `subPath` (after "/api/") is not one of these paths.
    [[nodiscard]] std::optional<HttpReply> handleStaff(const HttpRequest& request, const QString& subPath);

private:
    HttpReply creators(const HttpRequest& request);
    HttpReply changeCreator(const HttpRequest& request);
    HttpReply creatorMetrics(const HttpRequest& request);
    HttpReply pnl(const HttpRequest& request);
    HttpReply saveCost(const HttpRequest& request, bool existing);
    HttpReply endCost(const HttpRequest& request);
    HttpReply priceReports(const HttpRequest& request);
    HttpReply resolvePriceReport(const QString& id);

    Database& m_db;
};

} // namespace dadav::devstack
