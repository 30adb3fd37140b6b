// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/backend/postgrest_filter.h"
#include "core/http/http_response.h"
#include "core/json/json.h"
#include "core/json/json_rows.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace dadav {

class BackendClient;

struct PostgrestResponse {
    // Rows (an array), one row (an object) for single, null for maybe-single without a row and for
    // writes that return nothing; whatever a procedure answers.
    Json data;
    // With an exact count: the number of matching rows.
    std::optional<std::int64_t> count;
    int status = 0;
    // Rows of a list read left out of `data` because they nest too deep for anyone to read (each is
    // logged); the rest of the list is read as usual.
    std::vector<SkippedJsonRow> skipped;
};

struct OrderOptions {
    // A column named without a direction sorts descending, nulls last.
    bool ascending = false;
    bool nullsFirst = false;
    // The embedded relation whose rows are sorted ("knife_labels"); empty for the table itself.
    QString referencedTable;
};

// What a row of a batch gets for a column that only other rows of the batch name.
enum class MissingColumns {
    Null,    // the service's own rule
    Default, // the column's default, as a single-row insert without that column would
};

struct InsertOptions {
    MissingColumns missing = MissingColumns::Null;
};

struct UpsertOptions {
    QStringList onConflict; // the unique columns that decide a duplicate
    bool ignoreDuplicates = false;
    MissingColumns missing = MissingColumns::Null;
};

// One request to the tables and procedures endpoint, built step by step and sent by execute().
// Every value is encoded by the builder; callers never write query text.
class PostgrestQuery {
public:
    // Columns, aliases ("label:name") and embedded relations ("*, knife_labels(labels(id,name,color))",
    // "owner:profiles!inner(id)"). After insert, upsert, update or delete it asks for the
    // representation of the written rows.
    PostgrestQuery& select(const QString& columns = QStringLiteral("*"));

    // A batch (an array) whose rows name different columns is sent with the union of their
    // columns, in first-seen order: the service refuses a batch whose keys differ otherwise.
    PostgrestQuery& insert(Json rows, InsertOptions options = {});
    PostgrestQuery& upsert(Json rows, UpsertOptions options = {});
    PostgrestQuery& update(Json values);
    PostgrestQuery& remove();

    PostgrestQuery& filter(const PostgrestFilter& filter);
    PostgrestQuery& eq(const QString& column, const QueryValue& value) {
        return filter(PostgrestFilter::eq(column, value));
    }
    PostgrestQuery& neq(const QString& column, const QueryValue& value) {
        return filter(PostgrestFilter::neq(column, value));
    }
    PostgrestQuery& gt(const QString& column, const QueryValue& value) {
        return filter(PostgrestFilter::gt(column, value));
    }
    PostgrestQuery& gte(const QString& column, const QueryValue& value) {
        return filter(PostgrestFilter::gte(column, value));
    }
    PostgrestQuery& lt(const QString& column, const QueryValue& value) {
        return filter(PostgrestFilter::lt(column, value));
    }
    PostgrestQuery& lte(const QString& column, const QueryValue& value) {
        return filter(PostgrestFilter::lte(column, value));
    }
    PostgrestQuery& like(const QString& column, const QString& pattern) {
        return filter(PostgrestFilter::like(column, pattern));
    }
    PostgrestQuery& ilike(const QString& column, const QString& pattern) {
        return filter(PostgrestFilter::ilike(column, pattern));
    }
    PostgrestQuery& is(const QString& column, IsValue value) {
        return filter(PostgrestFilter::is(column, value));
    }
    PostgrestQuery& isNull(const QString& column) { return is(column, IsValue::Null); }
    PostgrestQuery& isNotNull(const QString& column) {
        return filter(PostgrestFilter::negate(PostgrestFilter::is(column, IsValue::Null)));
    }
    PostgrestQuery& in(const QString& column, const QList<QueryValue>& values) {
        return filter(PostgrestFilter::in(column, values));
    }
    PostgrestQuery& contains(const QString& column, const QList<QueryValue>& values) {
        return filter(PostgrestFilter::contains(column, values));
    }
    PostgrestQuery& anyOf(QList<PostgrestFilter> filters) {
        return filter(PostgrestFilter::anyOf(std::move(filters)));
    }
    PostgrestQuery& negate(const PostgrestFilter& f) { return filter(PostgrestFilter::negate(f)); }

    PostgrestQuery& order(const QString& column, OrderOptions options = {});
    PostgrestQuery& limit(int count, const QString& referencedTable = {});
    // Rows `from` to `to`, both included, counted from 0.
    PostgrestQuery& range(std::int64_t from, std::int64_t to);
    // Exactly one row; none or several fail with the service's 406 / PGRST116.
    PostgrestQuery& single();
    // None or one row; several fail as single does.
    PostgrestQuery& maybeSingle();
    PostgrestQuery& countExact();

    [[nodiscard]] QCoro::Task<PostgrestResponse> execute() const;
    // The rows of a query of many rows as the service sent them, unread, for list reads that go from
    // text to records off the event loop. Refusals fail as with execute().
    [[nodiscard]] QCoro::Task<QByteArray> executeText() const;

    // What execute() sends, for tests and logs.
    [[nodiscard]] QByteArray method() const;
    [[nodiscard]] QString path() const { return m_path; }
    [[nodiscard]] QString queryText() const;
    [[nodiscard]] QList<QPair<QByteArray, QByteArray>> headers() const;
    [[nodiscard]] const std::optional<Json>& body() const { return m_body; }

private:
    friend class BackendClient;
    enum class Verb { Select, Insert, Upsert, Update, Delete, RpcPost, RpcGet };
    enum class Cardinality { Many, Single, MaybeSingle };
    PostgrestQuery(BackendClient* client, QString path, Verb verb);
    void setParam(const QString& name, const QString& value);
    void appendToParam(const QString& name, const QString& value);
    void setWriteBody(Json rows, MissingColumns missing);
    static QCoro::Task<PostgrestResponse> run(PostgrestQuery query);
    static QCoro::Task<HttpResponse> send(PostgrestQuery query);

    BackendClient* m_client;
    QString m_path; // "/rest/v1/knives", "/rest/v1/rpc/get_shared_knife"
    Verb m_verb;
    QList<QPair<QString, QString>> m_params; // unencoded, in order
    std::optional<Json> m_body;
    std::optional<QString> m_select;
    UpsertOptions m_upsert;
    bool m_missingDefault = false;
    Cardinality m_cardinality = Cardinality::Many;
    bool m_countExact = false;
};

// Hosted backends answer at most this many rows per read unless configured otherwise.
inline constexpr int kBackendPageRows = 1000;

// Every row `query` matches (at most `most`), read `pageRows` at a time until a page comes back
// short, so that a backend's row cap cannot cut the answer.
[[nodiscard]] QCoro::Task<Json> allPages(PostgrestQuery query, int pageRows = kBackendPageRows,
                                         std::optional<int> most = std::nullopt);

} // namespace dadav
