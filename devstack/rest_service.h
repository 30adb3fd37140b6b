// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QHash>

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
    // Like the hosted service, no read answers more than `maxRows` rows, whatever it asks for.
    RestService(Database& db, const Catalog& catalog, qint64 maxRows = kDefaultMaxRows);
    static constexpr qint64 kDefaultMaxRows = 1000;
    // Test equipment: reads made with `token` answer at most `rows` rows, so that a test shows a
    // client that trusts one read to hold everything without filling a table to the real cap.
    void capRowsFor(const QByteArray& token, qint64 rows) { m_tokenCaps.insert(token, rows); }

    // `subPath` is what follows "/rest/v1/" ("knives", "rpc/get_shared_knife").
    [[nodiscard]] HttpReply handle(const HttpRequest& request, const QString& subPath, const Caller& caller);

private:
    HttpReply read(const HttpRequest& request, const CatalogTable& table, const Caller& caller);
    HttpReply write(const HttpRequest& request, const CatalogTable& table, const Caller& caller);
    HttpReply call(const HttpRequest& request, const QString& name, const Caller& caller);

    Database& m_db;
    const Catalog& m_catalog;
    qint64 m_maxRows;
    QHash<QByteArray, qint64> m_tokenCaps;
};

} // namespace dadav::devstack
