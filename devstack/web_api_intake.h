// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
class StorageService;
struct Caller;

// The web-API paths of rapid intake with fixed rules: "vault/barcode" (a draft from a small table
// of codes, none otherwise), "catalog/upc-observation" (recorded for the caller) and
// "vault/identify": POST identifies a photo in the caller's own folder of this backend's public
// covers for 1 credit, from a table keyed by the photo's SHA-256 (refunded when nothing matches);
// PATCH records the member's verdict and refunds an "incorrect" identification once.
class WebApiIntake final {
public:
    WebApiIntake(Database& db, const StorageService& storage)
        : m_db(db)
        , m_storage(storage) {}

    // The answer for `subPath` (after "/api/"), or none when the path is not one of these.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply barcode(const HttpRequest& request);
    HttpReply upcObservation(const HttpRequest& request, const Caller& caller);
    HttpReply identify(const HttpRequest& request, const Caller& caller);
    HttpReply identifyFeedback(const HttpRequest& request, const Caller& caller);

    Database& m_db;
    const StorageService& m_storage;
};

} // namespace dadav::devstack
