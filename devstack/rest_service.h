// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

namespace dadav::devstack {

class Catalog;
class Database;
struct Caller;
struct CatalogTable;
struct RestQuery;
class SqlBuilder;

// "/rest/v1": tables, views and remote procedures in the hosted service's query language, each
// request one transaction under the caller's role so that row-level security applies.
class RestService final {
public:
    RestService(Database& db, const Catalog& catalog);

    // `subPath` is what follows "/rest/v1/" ("knives", "rpc/get_shared_knife").
    [[nodiscard]] HttpReply handle(const HttpRequest& request, const QString& subPath, const Caller& caller);

private:
    HttpReply read(const HttpRequest& request, const CatalogTable& table, const Caller& caller);
    HttpReply write(const HttpRequest& request, const CatalogTable& table, const Caller& caller);
    HttpReply call(const HttpRequest& request, const QString& name, const Caller& caller);

    Database& m_db;
    const Catalog& m_catalog;
};

} // namespace dadav::devstack
