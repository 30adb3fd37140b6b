// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;

// The staff business reports past the staff check: "admin/creators" (GET `page`, `limit`; POST
// {action: add | set_default | unset_default | reorder, input?, channel_id?, direction?}) and
// "admin/creators/metrics" (`trafficPage`, `viewerPage`, `limit`, `video`).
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

    Database& m_db;
};

} // namespace dadav::devstack
