// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/rest_service.h"

#include "devstack/catalog.h"
#include "devstack/database.h"
#include "devstack/rest_query.h"

#include "core/json/json_rows.h"

#include <QRegularExpression>
#include <QSet>

#include <set>
#include <string>

namespace dadav::devstack {

namespace {

// Answers REST requests on database tables and functions by turning each one into SQL whose result
// is already the JSON to send. handle() picks a read, a write or a function call; each checks its
// input, builds the text with one SqlBuilder, runs it in a Transaction for the caller and commits.
// Rows are wrapped by aggregate(), and readAggregate() takes the three columns back by position,
// so the two must change together. Refusals are returned as replies or thrown as RestFailure,
// which handle() turns into a reply. A write that returns before commit() is rolled back.
struct Preferences {
    bool representation = false;
    bool countExact = false;
    // missing=default: a row of a batch without one of the listed columns takes its default.
    bool missingDefault = false;
    QString resolution;
};

// Goes through every Prefer header and every comma-separated token, so "return=representation,
// count=exact" in one header equals the two sent apart. Flags are set and never cleared, a later
// resolution replaces an earlier one, and tokens not listed here are ignored.
Preferences preferences(const HttpRequest& request) {
    Preferences out;
    for (const auto& [key, value] : request.headers) {
        if (key.compare("prefer", Qt::CaseInsensitive) != 0) {
            continue;
        }
        for (const QByteArray& raw : value.split(',')) {
            const QByteArray token = raw.trimmed();
            if (token == "return=representation") {
                out.representation = true;
            } else if (token == "count=exact" || token == "count=planned" || token == "count=estimated") {
                // The planned and estimated counts are not told apart from the exact one: all
                // three lead to a real count.
                out.countExact = true;
            } else if (token == "missing=default") {
                out.missingDefault = true;
            } else if (token.startsWith("resolution=")) {
                // 11 is the length of "resolution=", so the rest of the token is kept as sent;
                // write() compares it with merge-duplicates.
                out.resolution = QString::fromLatin1(token.mid(11));
            }
        }
    }
    return out;
}

// A substring test, so the type is also found among other accepted types or with parameters after
// it.
bool wantsSingleObject(const HttpRequest& request) {
    return request.header("accept").contains("application/vnd.pgrst.object+json");
}

// Used for zero rows as well as for several: a single object can be answered from exactly one row.
RestError singleObjectError(qint64 rows) {
    return {406, QStringLiteral("PGRST116"),
            QStringLiteral("Cannot coerce the result to a single JSON object"),
            QStringLiteral("The result contains %1 rows").arg(rows), std::nullopt};
}

HttpReply errorReply(const RestError& error) {
    return HttpReply::json(error.status, error.toJson());
}

// The first column value of the rows to write that nests deeper than a stored value may: kept, it
// would make every list answer around it too deep for the app to read.
std::optional<std::string> memberNestedTooDeep(const Json& rows) {
    for (const Json& row : rows) {
        if (!row.is_object()) {
            continue;
        }
        for (auto it = row.begin(); it != row.end(); ++it) {
            if (json::nestsDeeperThan(*it, kMaxStoredJsonDepth)) {
                return it.key();
            }
        }
    }
    return std::nullopt;
}

// The refusal of a statement that reads rows. One past a limit of the database (the bound on
// embedded rows among them) is the request's doing, not the server's: 400.
HttpReply rowsErrorReply(const DbError& error, bool member) {
    RestError refusal = RestError::fromDb(error, member);
    if (error.code == "54000") {
        refusal.status = 400;
    }
    return errorReply(refusal);
}

// Naming the schema keeps the session's search path from deciding which table is meant.
QString tableSource(const CatalogTable& table) {
    return QStringLiteral("public.") + quoteIdentifier(table.name);
}

// Wraps a row query so that one round trip answers the JSON array, the row count and the first row.
QByteArray aggregate(const QString& rows) {
    // json_agg over no rows is NULL, hence the coalesce to an empty array. With no group by, the
    // outer select gives one row even then: "[]", 0 and NULL. The row query is aliased _r, so each
    // element is a whole row as a JSON object.
    return (QStringLiteral(
                "select coalesce(json_agg(_r), '[]'::json)::text, count(*), (json_agg(_r) -> 0)::text "
                "from (") +
            rows + QStringLiteral(") _r"))
        .toUtf8();
}

// The JSON texts are kept as the database wrote them and go into the reply without being parsed.
// For a scalar function, call() puts the value itself into the array column.
struct Aggregate {
    QByteArray array;
    qint64 count = 0;
    QByteArray first;
};

// The fallbacks cover NULL columns: for an empty result the third column is NULL and first becomes
// the JSON text null.
Aggregate readAggregate(const DbResult& result) {
    return {result.value(0, 0).value_or("[]"), result.value(0, 1).value_or("0").toLongLong(),
            result.value(0, 2).value_or("null")};
}

// Splits a comma-separated list and checks each name against the table, so "id, name,,kind" gives
// three names if all are columns. The first name that fails throws, which ends the request with a
// 400 through the catch in handle(). Order and duplicates are kept.
QStringList identifierList(const QString& text, const CatalogTable& table) {
    QStringList names;
    for (const QString& raw : text.split(u',', Qt::SkipEmptyParts)) {
        const QString name = raw.trimmed();
        if (!isPlainIdentifier(name) || table.column(name) == nullptr) {
            throw RestFailure({400, QStringLiteral("PGRST204"),
                               QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                                   .arg(name, table.name),
                               std::nullopt, std::nullopt});
        }
        names.append(name);
    }
    return names;
}

// A JSON value as the text form PostgreSQL reads for a parameter of the given type.
std::optional<QByteArray> parameterText(const Json& value, const QString& type) {
    // No value, as distinct from an empty string, stands for SQL NULL.
    if (value.is_null()) {
        return std::nullopt;
    }
    if (value.is_string()) {
        // A JSON string is passed without its quotes; dumpJson() would leave them in the value.
        return QByteArray::fromStdString(value.get<std::string>());
    }
    // PostgreSQL does not read JSON brackets as an array, so [1,"a"] for text[] becomes the
    // literal {"1","a"}. An array for any other type, such as json, falls through and stays JSON
    // text.
    if (value.is_array() && type.endsWith(QStringLiteral("[]"))) {
        QStringList items;
        for (const Json& item : value) {
            items.append(item.is_string() ? QString::fromStdString(item.get<std::string>())
                                          : QString::fromUtf8(dumpJson(item)));
        }
        return arrayLiteral(items);
    }
    return dumpJson(value);
}

} // namespace

RestService::RestService(Database& db, const Catalog& catalog, qint64 maxRows)
    : m_db(db)
    , m_catalog(catalog)
    , m_maxRows(maxRows) {}

HttpReply RestService::handle(const HttpRequest& request, const QString& subPath, const Caller& caller) {
    try {
        // The prefix is tested before the table lookup, and mid(4) drops its four characters:
        // "rpc/add_item" calls add_item.
        if (subPath.startsWith(QStringLiteral("rpc/"))) {
            const QString name = subPath.mid(4);
            if (request.method != "GET" && request.method != "POST") {
                return errorReply({405, QStringLiteral("PGRST117"), QStringLiteral("Unsupported HTTP method"),
                                   std::nullopt, std::nullopt});
            }
            return call(request, name, caller);
        }
        const CatalogTable* table = isPlainIdentifier(subPath) ? m_catalog.table(subPath) : nullptr;
        if (table == nullptr) {
            return errorReply(
                {404, QStringLiteral("PGRST205"),
                 QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(subPath),
                 std::nullopt, std::nullopt});
        }
        if (request.method == "GET" || request.method == "HEAD") {
            return read(request, *table, caller);
        }
        if (request.method == "POST" || request.method == "PATCH" || request.method == "DELETE") {
            return write(request, *table, caller);
        }
        return errorReply({405, QStringLiteral("PGRST117"), QStringLiteral("Unsupported HTTP method"),
                           std::nullopt, std::nullopt});
    } catch (const RestFailure& failure) {
        return errorReply(failure.error());
    }
}

HttpReply RestService::read(const HttpRequest& request, const CatalogTable& table, const Caller& caller) {
    RestQuery query = RestQuery::parse(request.query);
    static const QRegularExpression rangeRule(QStringLiteral("^(\\d+)-(\\d*)$"));
    // Applies when the query string sets no top-level limit; otherwise the header is left aside. A
    // header of another form, such as one with a unit in front, does not match and is ignored
    // rather than refused. When it applies, it also replaces an offset given in the query string.
    if (const auto range = rangeRule.match(QString::fromLatin1(request.header("range").trimmed()));
        range.hasMatch() && !query.limits.contains(QString())) {
        // Bounded so that no offset, count or answered end can overflow.
        constexpr qint64 kLargest = qint64(1) << 53;
        bool firstOk = false;
        bool lastOk = true;
        const qint64 first = range.captured(1).toLongLong(&firstOk);
        // -1 marks an open end such as "10-". The digits can still be too many for 64 bits, which
        // is why the conversion flags are checked as well as the order of the two ends.
        const qint64 last = range.captured(2).isEmpty() ? -1 : range.captured(2).toLongLong(&lastOk);
        if (!firstOk || !lastOk || first > kLargest || last > kLargest ||
            (!range.captured(2).isEmpty() && last < first)) {
            return errorReply(
                {416, QStringLiteral("PGRST103"), QStringLiteral("Requested range not satisfiable"),
                 QStringLiteral("The range must be \"first-last\" with first <= last <= %1").arg(kLargest),
                 std::nullopt});
        }
        query.offsets[QString()] = first;
        if (last >= 0) {
            // Both ends are inclusive: "10-19" gives offset 10 and limit 10. An open end sets no
            // limit here and gets the cap below.
            query.limits[QString()] = last - first + 1;
        }
    }
    // A token with an entry of its own uses that cap, the others m_maxRows. With a cap of 1000, a
    // missing limit and limit=5000 both become 1000, while limit=20 stays. This has to come after
    // the range is read, since that may set the limit.
    const qint64 cap = m_tokenCaps.value(request.bearerToken(), m_maxRows);
    if (const auto limit = query.limits.constFind(QString());
        limit == query.limits.constEnd() || *limit > cap) {
        query.limits[QString()] = cap;
    }
    const Preferences prefer = preferences(request);

    SqlBuilder rows(m_catalog);
    const QByteArray sql = aggregate(rows.selectRows(table, tableSource(table), query, true));
    Transaction tx(m_db, caller);
    if (tx.startError()) {
        return errorReply(RestError::fromDb(*tx.startError(), caller.isMember()));
    }
    const DbResult result = tx.exec(sql, rows.params());
    if (!result.ok()) {
        return rowsErrorReply(*result.error, caller.isMember());
    }
    const Aggregate answer = readAggregate(result);
    QByteArray total = "*";
    if (prefer.countExact) {
        // A second builder, because a builder gathers the parameters of one statement: reusing the
        // first would send the row query's values along with the count's own.
        SqlBuilder counter(m_catalog);
        // The condition carries no limit or offset, so the total covers all matching rows and not
        // just the page answered. It is the same filter set, !inner conditions included, that the
        // row query was built from.
        const QString where = counter.whereClause(table, query);
        const DbResult count = tx.exec((QStringLiteral("select count(*) from ") + tableSource(table) +
                                        QStringLiteral(" t0 where ") + where)
                                           .toUtf8(),
                                       counter.params());
        if (!count.ok()) {
            return rowsErrorReply(*count.error, caller.isMember());
        }
        total = count.value(0, 0).value_or("0");
    }
    tx.commit();

    // The count is that of the page, after the limit: a query matching many rows still passes with
    // limit=1.
    if (wantsSingleObject(request) && answer.count != 1) {
        return errorReply(singleObjectError(answer.count));
    }
    const qint64 offset = query.offsets.value(QString(), 0);
    const QByteArray contentRange =
        answer.count > 0 ? QByteArray(QByteArray::number(offset) + '-' +
                                      QByteArray::number(offset + answer.count - 1) + '/' + total)
                         : QByteArray("*/" + total);
    HttpReply reply = HttpReply::jsonText(200, wantsSingleObject(request) ? answer.first : answer.array);
    reply.with("Content-Range", contentRange);
    // HEAD runs the same queries as GET, so the Content-Range is the same; the body is dropped
    // last.
    if (request.method == "HEAD") {
        reply.body.clear();
    }
    return reply;
}

HttpReply RestService::write(const HttpRequest& request, const CatalogTable& table, const Caller& caller) {
    const RestQuery query = RestQuery::parse(request.query);
    const Preferences prefer = preferences(request);
    const bool single = wantsSingleObject(request);
    SqlBuilder builder(m_catalog);
    QString statement;

    if (request.method == "POST" || request.method == "PATCH") {
        const std::optional<Json> body = request.jsonBody();
        const bool insert = request.method == "POST";
        // A PATCH has one set of new values, so it takes an object; a POST may also bring an array
        // of rows.
        if (!body || !(body->is_object() || (insert && body->is_array()))) {
            return errorReply({400, QStringLiteral("PGRST102"),
                               QStringLiteral("Invalid body: expected a JSON object") +
                                   (insert ? QStringLiteral(" or array") : QString()),
                               std::nullopt, std::nullopt});
        }
        // A lone object becomes an array of one, so that the checks below serve both forms.
        Json rows = body->is_array() ? *body : Json::array({*body});
        if (const std::optional<std::string> member = memberNestedTooDeep(rows)) {
            return errorReply({400, QStringLiteral("PGRST102"),
                               QStringLiteral("Invalid body: \"%1\" nests deeper than %2 levels")
                                   .arg(QString::fromStdString(*member))
                                   .arg(kMaxStoredJsonDepth),
                               std::nullopt, std::nullopt});
        }
        QStringList columns;
        if (const auto listed = request.queryValue(QStringLiteral("columns"))) {
            // With listed columns the objects may differ. Keys outside the list are not written,
            // and a listed column that an object lacks becomes null, or its default under
            // missing=default.
            columns = identifierList(*listed, table);
        } else {
            // Without `columns` the hosted service takes the first object's keys and refuses a body
            // whose objects differ, rather than filling the gaps with nulls.
            const auto keysOf = [](const Json& row) {
                std::set<std::string> keys;
                for (auto it = row.begin(); it != row.end(); ++it) {
                    keys.insert(it.key());
                }
                return keys;
            };
            for (const Json& row : rows) {
                // The first pass compares the front row with itself, so is_object() has vouched
                // for it before any other row is compared with its keys. Key order does not
                // matter, but [{"a":1},{"a":1,"b":2}] is refused.
                if (!row.is_object() || keysOf(row) != keysOf(rows.front())) {
                    return errorReply({400, QStringLiteral("PGRST102"),
                                       QStringLiteral("All object keys must match"), std::nullopt,
                                       std::nullopt});
                }
            }
            if (!rows.empty()) {
                for (auto it = rows.front().begin(); it != rows.front().end(); ++it) {
                    columns.append(QString::fromStdString(it.key()));
                }
            }
            // Called for the refusal it throws; the list it returns is dropped and columns stays
            // as gathered.
            identifierList(columns.join(u','), table);
        }
        QStringList quoted;
        for (const QString& column : columns) {
            quoted.append(quoteIdentifier(column));
        }
        const QString typeName = tableSource(table);
        if (insert) {
            // An empty array has nothing to insert and is answered as a success without a
            // statement being run.
            if (rows.empty()) {
                return prefer.representation ? HttpReply::jsonText(201, "[]") : HttpReply::empty(201);
            }
            const QString payload = builder.bind(dumpJson(rows));
            if (columns.isEmpty()) {
                statement =
                    QStringLiteral("insert into %1 as t0 default values returning t0.*").arg(typeName);
            } else {
                if (prefer.missingDefault && request.queryValue(QStringLiteral("columns"))) {
                    // Per row and column: the row's value when it names the column (a null included),
                    // else the column's default, row by row in the batch's order.
                    QStringList values;
                    for (const QString& column : columns) {
                        const std::optional<QString>& fallback = table.column(column)->defaultExpression;
                        // The -> operator gives SQL NULL when the key is absent, but a JSON null
                        // when it is there with null. So for columns a and b, {"a":null} writes
                        // null to a and the default to b. The name sits inside a quoted SQL string
                        // here, which relies on identifierList() having let through plain
                        // identifiers.
                        values.append(QStringLiteral("case when _e.o -> '%1' is null then %2 else _j.%3 end")
                                          .arg(column, fallback.value_or(QStringLiteral("null")),
                                               quoteIdentifier(column)));
                    }
                    statement =
                        QStringLiteral("insert into %1 as t0 (%2) select %3 from json_array_elements("
                                       "%4::json) with ordinality _e(o, n) cross join lateral "
                                       "json_populate_record(null::%1, _e.o) _j order by _e.n")
                            .arg(typeName, quoted.join(u','), values.join(QStringLiteral(", ")), payload);
                } else {
                    // The null::table argument gives the row type that the JSON is converted to,
                    // and no base values: a listed column missing from a row is written as null,
                    // not as its default.
                    statement =
                        QStringLiteral(
                            "insert into %1 as t0 (%2) select %2 from json_populate_recordset(null::%1, "
                            "%3::json) _j")
                            .arg(typeName, quoted.join(u','), payload);
                }
                // A resolution makes the insert an upsert. The conflict target is the primary key
                // unless on_conflict names other columns, which must exist in the table.
                if (!prefer.resolution.isEmpty()) {
                    QStringList conflict = table.primaryKey;
                    if (const auto listed = request.queryValue(QStringLiteral("on_conflict"))) {
                        conflict = identifierList(*listed, table);
                    }
                    QStringList conflictQuoted;
                    for (const QString& column : conflict) {
                        conflictQuoted.append(quoteIdentifier(column));
                    }
                    statement += QStringLiteral(" on conflict (") + conflictQuoted.join(u',') + u')';
                    if (prefer.resolution == u"merge-duplicates") {
                        // excluded is the row that was to be inserted. For columns id and name
                        // this sets id = excluded.id, name = excluded.name; columns that were not
                        // sent keep their stored values.
                        QStringList sets;
                        for (const QString& column : quoted) {
                            sets.append(column + QStringLiteral(" = excluded.") + column);
                        }
                        statement += QStringLiteral(" do update set ") + sets.join(QStringLiteral(", "));
                    } else {
                        // Every resolution other than merge-duplicates lands here. Rows that
                        // conflict are skipped and do not come back from returning, so the answer
                        // and its count can be smaller than the batch.
                        statement += QStringLiteral(" do nothing");
                    }
                }
                statement += QStringLiteral(" returning t0.*");
            }
        } else {
            // Filters on embedded relations do not count: without one on the table itself the
            // update would reach every row.
            if (!query.hasTopFilters()) {
                return errorReply({400, QStringLiteral("21000"),
                                   QStringLiteral("UPDATE requires a WHERE clause"), std::nullopt,
                                   std::nullopt});
            }
            if (columns.isEmpty()) {
                return prefer.representation ? HttpReply::jsonText(200, single ? "null" : "[]")
                                             : HttpReply::empty(204);
            }
            const QString payload = builder.bind(dumpJson(rows.front()));
            QStringList sets;
            for (const QString& column : quoted) {
                sets.append(column + QStringLiteral(" = _j.") + column);
            }
            // The column types come from the table's row type, so the text in the payload needs no
            // casts. The where clause is appended after arg() has run, so a percent sign in it
            // cannot be taken for a placeholder.
            statement = QStringLiteral(
                            "update %1 as t0 set %2 from json_populate_record(null::%1, %3::json) _j where ")
                            .arg(typeName, sets.join(QStringLiteral(", ")), payload) +
                        builder.whereClause(table, query) + QStringLiteral(" returning t0.*");
        }
    } else {
        if (!query.hasTopFilters()) {
            return errorReply({400, QStringLiteral("21000"), QStringLiteral("DELETE requires a WHERE clause"),
                               std::nullopt, std::nullopt});
        }
        statement = QStringLiteral("delete from ") + tableSource(table) + QStringLiteral(" as t0 where ") +
                    builder.whereClause(table, query) + QStringLiteral(" returning t0.*");
    }

    // The filters are left out because the statement has already applied them to the old values. A
    // PATCH that sets status from open to done, filtered on open, would otherwise lose its own
    // rows from the answer.
    const QString rows = builder.selectRows(table, QStringLiteral("_w"), query, false);
    // Write and answer are one statement, which PostgreSQL runs on one snapshot. The outer select
    // sees the changes through _w alone; embedded tables are read as they were before the write.
    const QByteArray sql =
        QStringLiteral("with _w as (").toUtf8() + statement.toUtf8() + ") " + aggregate(rows);
    Transaction tx(m_db, caller);
    if (tx.startError()) {
        return errorReply(RestError::fromDb(*tx.startError(), caller.isMember()));
    }
    const DbResult result = tx.exec(sql, builder.params());
    if (!result.ok()) {
        return rowsErrorReply(*result.error, caller.isMember());
    }
    const Aggregate answer = readAggregate(result);
    // Must stay ahead of commit(): a PATCH that asks for one object but matches three rows gets a
    // 406 and changes nothing.
    if (single && answer.count != 1) {
        return errorReply(singleObjectError(answer.count)); // the transaction rolls back
    }
    if (const auto error = tx.commit()) {
        return errorReply(RestError::fromDb(*error, caller.isMember()));
    }
    // A POST is 201 even when an upsert updated or skipped rows. The others are 200 with a body
    // and 204 without.
    const int status = request.method == "POST" ? 201 : (prefer.representation ? 200 : 204);
    HttpReply reply = prefer.representation
                          ? HttpReply::jsonText(status, single ? answer.first : answer.array)
                          : HttpReply::empty(status);
    if (prefer.countExact) {
        reply.with("Content-Range", "*/" + QByteArray::number(answer.count));
    }
    if (!prefer.resolution.isEmpty()) {
        reply.with("Preference-Applied", "resolution=" + prefer.resolution.toLatin1());
    }
    return reply;
}

// Arguments are passed by name, so their order in the request has no effect. An unknown function
// and an unknown argument get the same 404, listing the names that were sent.
HttpReply RestService::call(const HttpRequest& request, const QString& name, const Caller& caller) {
    const CatalogFunction* function = isPlainIdentifier(name) ? m_catalog.function(name) : nullptr;
    Json args = Json::object();
    if (request.method == "POST") {
        const std::optional<Json> body = request.jsonBody();
        // A JSON null body counts as a call without arguments.
        if (!body || !(body->is_object() || body->is_null())) {
            return errorReply({400, QStringLiteral("PGRST102"),
                               QStringLiteral("Invalid body: expected a JSON object"), std::nullopt,
                               std::nullopt});
        }
        if (body->is_object()) {
            args = *body;
        }
    } else {
        for (const auto& [key, value] : request.query) {
            // Each value from the query string is a string at this point and gets its type from
            // the cast below. A repeated key keeps the last value.
            args[key.toStdString()] = value.toStdString();
        }
    }
    QStringList names;
    for (auto it = args.begin(); it != args.end(); ++it) {
        names.append(QString::fromStdString(it.key()));
    }
    const auto missing = [&] {
        return errorReply({404, QStringLiteral("PGRST202"),
                           QStringLiteral("Could not find the function public.%1(%2) in the schema cache")
                               .arg(name, names.join(QStringLiteral(", "))),
                           std::nullopt, std::nullopt});
    };
    // Checked after the arguments are gathered, because the refusal names them.
    if (function == nullptr) {
        return missing();
    }
    SqlBuilder builder(m_catalog);
    QStringList arguments;
    for (auto it = args.begin(); it != args.end(); ++it) {
        const QString arg = QString::fromStdString(it.key());
        const qsizetype index = function->argNames.indexOf(arg);
        if (index < 0 || !isPlainIdentifier(arg)) {
            return missing();
        }
        // argNames and argTypes are parallel lists, so the position of the name gives the type.
        // The type text goes into the SQL as it stands; it is taken from the catalog and not from
        // the request.
        const QString type = function->argTypes.value(index);
        arguments.append(quoteIdentifier(arg) + QStringLiteral(" => ") +
                         builder.bind(parameterText(*it, type)) + QStringLiteral("::") + type);
    }
    const QString invocation = QStringLiteral("public.") + quoteIdentifier(name) + u'(' +
                               arguments.join(QStringLiteral(", ")) + u')';
    QByteArray sql;
    if (function->returnsVoid) {
        sql = (QStringLiteral("select ") + invocation).toUtf8();
    } else if (function->returnsSet || function->returnsComposite) {
        sql = aggregate(QStringLiteral("select * from ") + invocation);
    } else {
        // A scalar NULL is the JSON null, as the hosted service answers it, not an empty list.
        sql = (QStringLiteral("select coalesce(to_json(") + invocation +
               QStringLiteral(")::text, 'null'), 1, null"))
                  .toUtf8();
    }
    Transaction tx(m_db, caller);
    if (tx.startError()) {
        return errorReply(RestError::fromDb(*tx.startError(), caller.isMember()));
    }
    const DbResult result = tx.exec(sql, builder.params());
    if (!result.ok()) {
        return errorReply(RestError::fromDb(*result.error, caller.isMember()));
    }
    if (const auto error = tx.commit()) {
        return errorReply(RestError::fromDb(*error, caller.isMember()));
    }
    if (function->returnsVoid) {
        return HttpReply::empty(204);
    }
    const Aggregate answer = readAggregate(result);
    // A function that returns one composite row is answered as an object without being asked; a
    // set needs the Accept header for that.
    const bool single = wantsSingleObject(request) || (!function->returnsSet && function->returnsComposite);
    if (wantsSingleObject(request) && function->returnsSet && answer.count != 1) {
        return errorReply(singleObjectError(answer.count));
    }
    // Has to come before the choice below: a scalar's value is in the array column and its first
    // column is empty, so asking for a single object would otherwise answer null.
    if (!function->returnsSet && !function->returnsComposite) {
        return HttpReply::jsonText(200, answer.array);
    }
    return HttpReply::jsonText(200, single ? answer.first : answer.array);
}

} // namespace dadav::devstack
