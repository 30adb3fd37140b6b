// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QString>

#include <optional>

namespace dadav::devstack {

class Database;
struct Caller;

// The spreadsheet import's web-API paths ("import/sheet", "import/map", "import/photos",
// "import/photo-upload"), answered by fixed rules: fixture sheets instead of any outside fetch, a
// mapping by header names instead of a model, photos only from loopback addresses.
class WebApiImport final {
public:
    explicit WebApiImport(Database& db);

    // The reply for an import path, or none when `subPath` is not one of them.
    [[nodiscard]] std::optional<HttpReply> handle(const HttpRequest& request, const QString& subPath,
                                                  const Caller& caller);

private:
    HttpReply sheet(const HttpRequest& request);
    HttpReply map(const HttpRequest& request);
    HttpReply photos(const HttpRequest& request, const Caller& caller);
    HttpReply photoUpload(const HttpRequest& request, const Caller& caller);
    [[nodiscard]] bool ownsKnife(const Caller& caller, const QString& knifeId);

    Database& m_db;
};

} // namespace dadav::devstack
