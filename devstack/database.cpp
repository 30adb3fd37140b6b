// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/database.h"

#include <libpq-fe.h>

#include <vector>

namespace dadav::devstack {

namespace {

// Runs SQL over a single libpq connection and copies each answer into a DbResult that owns its
// data. open() must come before exec(), which reports failures as a DbError instead of throwing. A
// Transaction works on that same connection: it begins, takes on the caller's role and claims for
// its own duration, and ends by commit() or by a rollback on destruction. Because the connection
// is shared, transactions must not overlap.
std::optional<QString> field(const PGresult* result, int code) {
    const char* text = PQresultErrorField(result, code);
    if (text == nullptr) {
        return std::nullopt;
    }
    return QString::fromUtf8(text);
}

} // namespace

// An SQL null and a position outside the result both come back as nullopt, so callers can't tell
// them apart here.
std::optional<QByteArray> DbResult::value(int row, int column) const {
    if (row < 0 || row >= rows.size() || column < 0 || column >= rows[row].size()) {
        return std::nullopt;
    }
    return rows[row][column];
}

// Empty when the claims have no "sub" or it is not a string, as for service().
QString Caller::userId() const {
    const auto it = claims.find("sub");
    if (it == claims.end() || !it->is_string()) {
        return {};
    }
    return QString::fromStdString(it->get<std::string>());
}

Caller Caller::service() {
    return Caller{.role = "service_role", .claims = Json{{"role", "service_role"}}};
}

// Runs with the service role while SQL that reads the "sub" claim still sees the member; the
// member's other claims are not carried over.
Caller Caller::serviceFor(const Caller& member) {
    return Caller{.role = "service_role",
                  .claims = Json{{"sub", member.userId().toStdString()}, {"role", "service_role"}}};
}

Database::Database(QByteArray conninfo)
    : m_conninfo(std::move(conninfo)) {}

Database::~Database() {
    if (m_conn != nullptr) {
        PQfinish(m_conn);
    }
}

bool Database::open(QString* error) {
    // libpq returns a handle even when connecting fails; it is kept so that its message can be
    // read and the destructor can release it.
    m_conn = PQconnectdb(m_conninfo.constData());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        *error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        return false;
    }
    // Timestamps leave the server in UTC, as the hosted backend answers them.
    const DbResult setup = exec("set time zone 'UTC'");
    if (!setup.ok()) {
        *error = setup.error->message;
        return false;
    }
    return true;
}

DbResult Database::exec(const QByteArray& sql, const SqlParams& params) {
    DbResult out;
    // PQreset reconnects with the same parameters. If that fails too, the statement below fails
    // and takes the ordinary error path.
    if (PQstatus(m_conn) != CONNECTION_OK) {
        PQreset(m_conn);
    }
    // These pointers borrow the bytes of `params`, which outlive the blocking call below. A null
    // pointer sends SQL null, while an empty array sends an empty string.
    std::vector<const char*> values;
    values.reserve(static_cast<size_t>(params.size()));
    for (const auto& param : params) {
        values.push_back(param ? param->constData() : nullptr);
    }
    // Without parameter types the server infers them, and the final 0 asks for results as text.
    // This call accepts one statement at a time.
    PGresult* result = PQexecParams(m_conn, sql.constData(), static_cast<int>(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        DbError error;
        const auto code = field(result, PG_DIAG_SQLSTATE);
        // Failures noticed by the client, such as a lost connection, carry no SQLSTATE; 08006 is
        // Postgres's code for a connection failure.
        error.code = code ? code->toLatin1() : QByteArray("08006");
        error.message =
            field(result, PG_DIAG_MESSAGE_PRIMARY).value_or(QString::fromUtf8(PQerrorMessage(m_conn)));
        error.details = field(result, PG_DIAG_MESSAGE_DETAIL);
        error.hint = field(result, PG_DIAG_MESSAGE_HINT);
        out.error = error;
        PQclear(result);
        return out;
    }
    const int columnCount = PQnfields(result);
    for (int c = 0; c < columnCount; ++c) {
        out.columns.append(QByteArray(PQfname(result, c)));
    }
    const int rowCount = PQntuples(result);
    out.rows.reserve(rowCount);
    for (int r = 0; r < rowCount; ++r) {
        QList<std::optional<QByteArray>> row;
        row.reserve(columnCount);
        for (int c = 0; c < columnCount; ++c) {
            // PQgetvalue gives an empty string for null, so null has to be tested separately.
            if (PQgetisnull(result, r, c)) {
                row.append(std::nullopt);
            } else {
                // Copies the bytes, because PQclear frees the originals.
                row.append(QByteArray(PQgetvalue(result, r, c), PQgetlength(result, r, c)));
            }
        }
        out.rows.append(std::move(row));
    }
    PQclear(result);
    return out;
}

Transaction::Transaction(Database& db, const Caller& caller)
    : m_db(db) {
    const DbResult begin = m_db.exec("begin");
    if (!begin.ok()) {
        m_startError = begin.error;
        return;
    }
    // Set before the role is changed, so that the destructor also rolls back when a later setup
    // step fails.
    m_open = true;
    // The role is one of three fixed names (checked by the caller's builder), never request text.
    QByteArray role = caller.role;
    // SET takes no bind parameters, so the name is joined into the SQL. Anything else, say
    // "postgres", falls back to "anon".
    if (role != "anon" && role != "authenticated" && role != "service_role") {
        role = "anon";
    }
    // "local" ends the role with the transaction, so the next user of the connection doesn't
    // inherit it; the `true` arguments to set_config do the same for the claims.
    const DbResult setRole = m_db.exec("set local role " + role);
    // After a failed role change the claims are not sent, and that first error is carried on.
    const DbResult claims = setRole.ok()
                                ? m_db.exec("select set_config('request.jwt.claims', $1, true), "
                                            "set_config('request.jwt.claim.sub', $2, true), "
                                            "set_config('request.jwt.claim.role', $3, true)",
                                            {dumpJson(caller.claims), caller.userId().toUtf8(), role})
                                : setRole;
    if (!claims.ok()) {
        m_startError = claims.error;
    }
}

Transaction::~Transaction() {
    if (m_open) {
        m_db.exec("rollback");
    }
}

DbResult Transaction::exec(const QByteArray& sql, const SqlParams& params) {
    return m_db.exec(sql, params);
}

std::optional<DbError> Transaction::commit() {
    if (!m_open) {
        return m_startError;
    }
    // Cleared before the statement is sent, so the destructor adds no rollback whatever the
    // outcome. Deferred constraints are checked at commit, so an error can first appear here.
    m_open = false;
    const DbResult result = m_db.exec("commit");
    return result.error;
}

} // namespace dadav::devstack
