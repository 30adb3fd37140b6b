// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct pg_conn;

namespace dadav::devstack {

// A failure as PostgreSQL reports it (SQLSTATE, message, detail, hint).
struct DbError {
    QByteArray code;
    QString message;
    std::optional<QString> details;
    std::optional<QString> hint;
};

// A statement's rows as text values (SQL NULL is nullopt), or its error.
struct DbResult {
    std::optional<DbError> error;
    QList<QByteArray> columns;
    QList<QList<std::optional<QByteArray>>> rows;

    [[nodiscard]] bool ok() const { return !error.has_value(); }
    [[nodiscard]] std::optional<QByteArray> value(int row, int column) const;
};

using SqlParams = QList<std::optional<QByteArray>>;

// Who a request runs as: the role switched to and the claims that auth.uid() and auth.role() read.
struct Caller {
    QByteArray role = "anon";
    Json claims = Json::object();
    [[nodiscard]] QString userId() const;
    [[nodiscard]] bool isMember() const { return role == "authenticated" && !userId().isEmpty(); }

    // The service itself: past row rules and the guards of the protected columns.
    [[nodiscard]] static Caller service();
    // The service acting for `member`: as service(), with auth.uid() still naming the member.
    [[nodiscard]] static Caller serviceFor(const Caller& member);
};

// One libpq connection, used from the server's thread only. Values always travel as bound parameters.
class Database final {
public:
    explicit Database(QByteArray conninfo);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    [[nodiscard]] bool open(QString* error);
    DbResult exec(const QByteArray& sql, const SqlParams& params = {});

private:
    QByteArray m_conninfo;
    pg_conn* m_conn = nullptr;
};

// A transaction under a caller's role and claims, so that row-level security decides what it sees.
// Rolled back unless commit() succeeds.
class Transaction final {
public:
    Transaction(Database& db, const Caller& caller);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    [[nodiscard]] const std::optional<DbError>& startError() const { return m_startError; }
    DbResult exec(const QByteArray& sql, const SqlParams& params = {});
    std::optional<DbError> commit();

private:
    Database& m_db;
    bool m_open = false;
    std::optional<DbError> m_startError;
};

} // namespace dadav::devstack
